#!/usr/bin/env bash
# Builds Gaugewell and starts the tray application; without a graphical session, shows the usage window in the
# terminal instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAUGEWELL_BUILD_TESTS=OFF -DGAUGEWELL_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec build/src/app/gaugewell
fi
exec build/src/cli/gaugewell-cli status
