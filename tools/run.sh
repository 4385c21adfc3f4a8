#!/usr/bin/env bash
# Builds Gaugewell and starts the tray application. Without a graphical session it says so and exits 1;
# `build/src/cli/gaugewell-cli status` shows the same figures in a terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGEWELL_BUILD_TESTS=OFF -DGAUGEWELL_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
exec build/src/app/gaugewell
