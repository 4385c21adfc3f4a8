#!/usr/bin/env bash
# Builds the core, engine and CLI tests (and gaugewell-cli, which the CLI tests run) with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs them; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}" "${test_packages[@]}"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGAUGEWELL_SANITIZE=ON -DGAUGEWELL_WERROR=ON \
    -DGAUGEWELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$(nproc)" --target core_tests engine_tests cli_tests gaugewell-cli
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Only those three test programs are built here; ctest lists the others as not built.
ctest --test-dir build-asan --output-on-failure --timeout 600 -E '_NOT_BUILT$'
