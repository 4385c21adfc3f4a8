#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them from the seeds in tests/fuzz/corpus/.
# Usage: bash tools/fuzz.sh [reply_reader|line_decode|timestamp|log_state|all] [SECONDS]
# SECONDS per target, 60 by default; 0 runs until interrupted. Inputs that find something land in
# build-fuzz/findings/<target>/; the inputs found along the way in build-fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-60}
targets=(reply_reader line_decode timestamp log_state)
[[ "$target" == all ]] || targets=("$target")

source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}" "${test_packages[@]}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DGAUGEWELL_FUZZ=ON \
    -DGAUGEWELL_BUILD_TESTS=OFF -DGAUGEWELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/gaugewell-fuzz-}"

for name in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
    echo "fuzzing $name for ${seconds}s"
    "build-fuzz/tests/fuzz/gaugewell-fuzz-$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name/" \
        "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name"
done
