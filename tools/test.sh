#!/usr/bin/env bash
# Builds Gaugewell with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}" "${test_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGEWELL_WERROR=ON
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure --timeout 300
