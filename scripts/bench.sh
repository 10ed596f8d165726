#!/usr/bin/env bash
# Builds the benchmarks in a release build of their own, runs every one and prints their tables
# with the machine they ran on. Each benchmark's full output goes to build-release/bench/<name>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j2 --target grid_load_benchmark scale_benchmark >/dev/null

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
memory=$(free -g | awk '/^Mem:/ {print $2}')
echo "Machine: ${cpu:-unknown processor}, $(nproc) cores, ${memory} GiB memory; $(date -u '+%Y-%m-%d %H:%M UTC')"
for benchmark in grid_load_benchmark scale_benchmark; do
    log="build-release/bench/${benchmark}.log"
    "build-release/bench/${benchmark}" --benchmark_color=false >"$log" 2>&1
    echo
    sed -n '/^\(Grid\|Scale\) benchmark:/,$p' "$log"
done
