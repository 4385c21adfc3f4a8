#!/usr/bin/env bash
# Builds the Debian package gaugewell_<version>_<arch>.deb in build/deb (or the folder given) and prints its path.
# The binaries are built with Debian's hardening flags, for the prefix /usr, without tests or benchmarks.
# Usage: bash tools/package.sh [BUILD_DIR [CMAKE_OPTION...]]; the options (-DGAUGEWELL_WERROR=ON, say) are added
# to the configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
bash tools/deps.sh "${build_packages[@]}" "${package_packages[@]}"
build_dir=${1:-build/deb}
shift $(($# > 0))

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads no CPPFLAGS: the preprocessor flags (fortify) go with the compiler's. Debug information would be
# stripped from the package anyway.
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DGAUGEWELL_BUILD_TESTS=OFF -DGAUGEWELL_BUILD_BENCH=OFF "$@"
# cpack builds what it packs. Its staging folder is not emptied between runs, and whatever is left there
# (the last run's control files) would be packed.
rm -rf "$build_dir/_CPack_Packages"
(cd "$build_dir" && CMAKE_BUILD_PARALLEL_LEVEL=$(nproc) cpack -G DEB)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
echo "$build_dir/gaugewell_${version}_$(dpkg --print-architecture).deb"
