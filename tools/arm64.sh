#!/usr/bin/env bash
# The core and gaugewell-cli cross-built for arm64 with Debian's cross toolchain, and the core and CLI tests run
# under qemu-user, in a Debian 13 root of their own: build/arm64/root, a copy of the minimal root in
# build/debian13/base that tools/debian13.sh uses as well (both kept between runs). Run as root; needs Debian's
# package mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/debian-root.sh
bash tools/deps.sh debootstrap
base=build/debian13/base root=build/arm64/root
step() { echo "== arm64: $* (${SECONDS}s)"; }
in_root() { debian_root_run "$root" bash -c "cd /src && $1"; }

step "the root"
debian_root_base "$base" trixie
debian_root_copy "$base" "$root"
debian_root_sources "$root"
step "packages"
in_root 'dpkg --add-architecture arm64 && source tools/packages.sh && bash tools/deps.sh "${cross_packages[@]}"'
# The host's test build without debug information, which nothing here reads.
step "build"
in_root 'cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DGAUGEWELL_WERROR=ON -DGAUGEWELL_DESKTOP=OFF -DGAUGEWELL_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-arm64 -j "$(nproc)" && file -L build-arm64/src/cli/gaugewell-cli'
step "tests under qemu-user"
in_root 'ctest --test-dir build-arm64 --output-on-failure --timeout 600 --no-tests=error'
step "passed"
