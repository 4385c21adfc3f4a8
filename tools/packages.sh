# Debian 12 packages, sourced by the build scripts.
build_packages=(
    cmake g++ make pkg-config ca-certificates
    libsimdjson-dev
    qt6-base-dev
    libx11-dev libxi-dev  # the panel's outside-press watch (XInput 2 raw events)
)
test_packages=(
    libgtest-dev libbenchmark-dev
    desktop-file-utils
    dbus-daemon dbus-bin xvfb dunst systemd  # systemd: busctl, which `dunstctl history` runs
    trayer lxqt-panel openbox xdotool x11-utils imagemagick  # tray hosts, clicks and screenshots of the tray tests
)
