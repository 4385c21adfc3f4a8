#!/usr/bin/env bash
# Debian 13 (trixie) from scratch, in a root of its own: build/debian13/root, a copy of the minimal root that
# debootstrap makes in build/debian13/base (both kept between runs). Installs the packages tools/packages.sh lists
# for Debian 13; builds the package's programs (tools/package.sh) with warnings as errors; builds and runs the tests
# of the core, the engine, the CLI, the settings, the views (offscreen), the desktop services and the tray
# application in the same build folder (those that need a desktop host skip themselves: none is installed); runs the
# decode's fuzz targets for a while (tools/fuzz.sh); then the package test: the Debian 13 package checked with
# lintian and appstreamcli, installed into a fresh Debian 13 root, run there and purged. Run as root; needs
# Debian's package mirror. The package is left in build/debian13/root/src/build/.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-root.sh
bash tools/deps.sh debootstrap
base=build/debian13/base root=build/debian13/root
step() { echo "== debian13: $* (${SECONDS}s)"; }
in_root() { debian_root_run "$root" bash -c "cd /src && $1"; }

step "the root"
debian_root_base "$base" trixie
debian_root_copy "$base" "$root"
debian_root_sources "$root"
# The package test's fresh root is a copy of the same minimal root.
debian_root_copy "$base" "$root/src/build/tests/install/package/trixie-base"
step "packages"
in_root 'source tools/packages.sh && bash tools/deps.sh "${build_packages[@]}" "${unit_test_packages[@]}" \
    "${package_test_packages[@]}"'
# The tests are built with the package's flags in its build folder, so the package test rebuilds nothing.
step "build"
in_root 'bash tools/package.sh build -DGAUGEWELL_WERROR=ON >build/package.log 2>&1 ||
    { tail -n 40 build/package.log; false; }'
step "tests"
in_root 'cmake -S . -B build -DGAUGEWELL_BUILD_TESTS=ON >/dev/null &&
    cmake --build build -j "$(nproc)" --target core_tests engine_tests cli_tests prefs_tests views_tests \
        platform_tests app_tests &&
    ctest --test-dir build --output-on-failure --timeout 300 --no-tests=error \
        -L "^(core|engine|cli|prefs|views|platform|app)\$"'
# The decode against Debian 13's simdjson from the fuzz targets' side too: the two that compare it with the DOM
# parser, half a minute each from the seeds.
step "fuzz"
in_root 'for target in line_decode reply_reader; do bash tools/fuzz.sh $target 30 >build/fuzz-$target.log 2>&1 ||
    { tail -n 40 build/fuzz-$target.log; exit 1; }; grep -h "^Done" build/fuzz-$target.log; done'
step "package"
in_root 'bash tests/install/package-test.sh /src build build/tests/install/package build/src/cli/gaugewell-cli'
step "passed"
