# Debian packages, sourced by the build scripts: the lists of the release this system runs, Debian 12 (bookworm)
# or Debian 13 (trixie), as /etc/os-release names it.
debian_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [[ $debian_release != bookworm && $debian_release != trixie ]]; then
    echo "tools/packages.sh: Debian 12 (bookworm) or 13 (trixie) expected, not '$debian_release'" >&2
    return 1
fi

build_packages=(
    cmake g++ make pkg-config ca-certificates
    libsimdjson-dev
    qt6-base-dev
    libx11-dev libxi-dev  # the panel's outside-press watch (XInput 2 raw events)
    qt6-declarative-dev qt6-svg-dev  # the views' QML module and their SVG icons
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
    qml6-module-qtquick-templates qml6-module-qtqml-workerscript  # QML imports of the views, needed to run
    fonts-dejavu-core fonts-quicksand  # a default face, and a rounded one for the large numbers (optional)
    scdoc  # the manual pages
)
package_packages=(
    dpkg-dev file  # dpkg-buildflags, and dpkg-shlibdeps with file, which cpack runs on the binaries
)
# The package test: check the package, install it in a clean root.
package_test_packages=("${package_packages[@]}" lintian appstream desktop-file-utils debootstrap)
# The tests of the core, the engine, the CLI, the settings and the views.
unit_test_packages=(
    libgtest-dev dbus-daemon dbus-bin
    tzdata  # the history tests' time zones
    dunst systemd xvfb  # notifications on a real service and display; systemd: busctl, for `dunstctl history`
)
test_packages=(
    "${unit_test_packages[@]}" "${package_test_packages[@]}"
    clang-format git  # git lists the sources for the formatting check
    clang libclang-rt-dev  # libFuzzer for the fuzz targets (tools/fuzz.sh)
    bash-completion fish  # the completions run through the shells
)
# The cross build of the core and gaugewell-cli for arm64 and its tests under qemu-user (tools/arm64.sh): the
# cross compiler, the arm64 libraries beside this machine's, and this machine's Qt for its code generators.
cross_packages=(
    cmake make pkg-config ca-certificates file crossbuild-essential-arm64 qemu-user
    qt6-base-dev qt6-base-dev:arm64 libsimdjson-dev:arm64 libgtest-dev:arm64
)
# The end-to-end tests on tray hosts and desktops, and the screen reader's, are made for the versions of Debian 12
# (GNOME 43, Plasma 5.27, ...); where these packages are missing those tests skip themselves.
if [[ $debian_release == bookworm ]]; then
    test_packages+=(
        at-spi2-core  # the accessibility bus the screen reader test reads the app through
        trayer lxqt-panel xdotool imagemagick  # tray hosts, clicks and screenshots of the tray tests
        # The desktops (about 1.3 GB): GNOME Shell with the AppIndicator extension (Wayland with XWayland, and
        # Xorg), KDE Plasma, Xfce's panel, sway with waybar, and gtk-sni-tray; gdbus, grim and python3 drive and
        # photograph them.
        gnome-shell gnome-shell-extension-appindicator xwayland libglib2.0-bin
        plasma-desktop plasma-workspace kwin-x11
        xfce4-panel
        sway waybar grim python3
        x11-utils  # xmessage: another application's window to press on under XWayland
        haskell-gtk-sni-tray-utils
    )
fi
