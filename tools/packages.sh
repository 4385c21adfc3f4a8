# Debian 12 packages, sourced by the build scripts.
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
test_packages=(
    libgtest-dev clang-format git  # git lists the sources for the formatting check
    tzdata  # the history tests' time zones
    clang libclang-rt-14-dev  # libFuzzer for the fuzz targets (tools/fuzz.sh)
    desktop-file-utils
    dbus-daemon dbus-bin xvfb dunst systemd  # systemd: busctl, which `dunstctl history` runs
    at-spi2-core  # the accessibility bus the screen reader test reads the app through
    trayer lxqt-panel xdotool imagemagick  # tray hosts, clicks and screenshots of the tray tests
    "${package_packages[@]}" lintian appstream debootstrap  # the package test: check it, install it in a clean root
    bash-completion fish  # the completions run through the shells
    # The desktops of the end-to-end tests (about 1.3 GB): GNOME Shell with the AppIndicator extension (Wayland with
    # XWayland, and Xorg), KDE Plasma, Xfce's panel, sway with waybar, and gtk-sni-tray; gdbus, grim and python3 drive
    # and photograph them.
    gnome-shell gnome-shell-extension-appindicator xwayland libglib2.0-bin
    plasma-desktop plasma-workspace kwin-x11
    xfce4-panel
    sway waybar grim python3
    x11-utils  # xmessage: another application's window to press on under XWayland
    haskell-gtk-sni-tray-utils
)
