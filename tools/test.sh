#!/usr/bin/env bash
# Builds Gaugewell with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}" "${test_packages[@]}"
# The tests and benchmarks named: tools/run.sh may have configured the same folder without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGEWELL_WERROR=ON -DGAUGEWELL_BUILD_TESTS=ON \
    -DGAUGEWELL_BUILD_BENCH=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure --timeout 300 --no-tests=error
