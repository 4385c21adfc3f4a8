# Sourced by the scripts that work in Debian roots of their own (tools/debian13.sh, tools/arm64.sh,
# tests/install/package-test.sh): minimal roots made once with debootstrap and kept, copies of them, the sources
# copied in, commands run inside.
debian_mirror=http://deb.debian.org/debian

# debian_root_base DIR RELEASE: a minimal root of RELEASE (bookworm, trixie) in DIR, made unless DIR holds a
# complete one. The log of debootstrap is DIR.log.
debian_root_base() {
    local dir=$1 release=$2
    [[ -f $dir/.complete ]] && return 0
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    debootstrap --variant=minbase "$release" "$dir" "$debian_mirror" >"$dir.log" 2>&1 ||
        { tail -n 20 "$dir.log" >&2; return 1; }
    echo "deb $debian_mirror $release main" >"$dir/etc/apt/sources.list"
    # Roots that live for one run: dpkg need not sync every file it writes, nor man-db index the manual pages.
    echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/unsafe-io"
    echo "man-db man-db/auto-update boolean false" | chroot "$dir" debconf-set-selections
    touch "$dir/.complete"
}

# debian_root_run ROOT [NAME=VALUE...] COMMAND...: runs COMMAND in ROOT with a clean environment. It gets a /proc
# of its own in mount and PID namespaces of its own: nothing it mounts or starts outlives it. ROOT is bound onto
# itself so that it is a mount point, as unshare needs of a root made and run the same way inside this one.
debian_root_run() {
    local root=$1
    shift
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    unshare --mount --pid --fork bash -c 'mount --bind "$1" "$1" && mount -t proc proc "$1/proc" && exec chroot "$@"' \
        bash "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive \
        LC_ALL=C.UTF-8 "$@"
}

# debian_root_copy BASE DIR: DIR made a copy of the root BASE, unless DIR holds one already.
debian_root_copy() {
    [[ -f $2/.complete ]] && return 0
    rm -rf "$2" "$2.partial"
    mkdir -p "$(dirname "$2")"
    cp -a "$1" "$2.partial"
    mv "$2.partial" "$2"
}

# debian_root_sources ROOT: the worktree's sources as they are, committed or not, copied to ROOT/src. Build folders
# there (build*) are kept and files keep their times, so a build there redoes only what changed.
debian_root_sources() {
    local root=$1
    mkdir -p "$root/src"
    find "$root/src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' path; do [[ ! -e $path ]] || printf '%s\0' "$path"; done |
        tar --create --null --files-from=- | tar --extract --directory="$root/src"
}
