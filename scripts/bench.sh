#!/usr/bin/env bash
# Builds the benchmarks in a release build of their own, runs every one and prints their tables
# with the machine they ran on. Each benchmark's full output goes to build-release/bench/<name>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

benchmarks=(grid_load_benchmark scale_benchmark desk_stock_benchmark grid_export_benchmark round_trip_benchmark)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j2 --target "${benchmarks[@]}" >/dev/null

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
memory=$(free -g | awk '/^Mem:/ {print $2}')
echo "Machine: ${cpu:-unknown processor}, $(nproc) cores, ${memory} GiB memory; $(date -u '+%Y-%m-%d %H:%M UTC')"
for benchmark in "${benchmarks[@]}"; do
    log="build-release/bench/${benchmark}.log"
    "build-release/bench/${benchmark}" --benchmark_color=false >"$log" 2>&1
    echo
    if grep -q '^\(Grid\|Scale\|Export\|Round trip\) benchmark:' "$log"; then
        sed -n '/^\(Grid\|Scale\|Export\|Round trip\) benchmark:/,$p' "$log"
    else # Google Benchmark's own table: its medians
        echo "${benchmark}: medians"
        echo
        echo "| benchmark | time | CPU | counters |"
        echo "|---|---|---|---|"
        awk '/_median/ {counters = ""; for (i = 7; i <= NF; i++) counters = counters " " $i;
                        print "| " $1 " | " $2 " " $3 " | " $4 " " $5 " |" counters " |"}' "$log"
    fi
done
