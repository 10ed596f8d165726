#!/usr/bin/env bash
# Builds the program and starts it (on the embedded demo database unless a server is configured).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug
cmake --build build -j"$(nproc)" --target pellmark-dealer
exec build/pellmark-dealer "$@"
