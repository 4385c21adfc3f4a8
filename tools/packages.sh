# Debian 12 packages, sourced by the build scripts.
build_packages=(
    cmake g++ make pkg-config ca-certificates
    libsimdjson-dev
    qt6-base-dev
)
test_packages=(
    libgtest-dev libbenchmark-dev
    desktop-file-utils
    dbus-daemon dbus-bin xvfb dunst systemd  # systemd: busctl, which `dunstctl history` runs
)
