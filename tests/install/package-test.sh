#!/usr/bin/env bash
# The Debian package from end to end: made by tools/package.sh, its fields and files checked, lintian and
# appstreamcli run on it, then installed with apt-get into a fresh root of the Debian release this runs on (12 or
# 13), both programs run there, and purged again without leftovers.
# Usage: package-test.sh SOURCE_DIR PACKAGE_BUILD_DIR WORK_DIR GAUGEWELL_CLI
# WORK_DIR keeps the bootstrapped root between runs (in the build tree); GAUGEWELL_CLI is the tested build's
# program, whose --version and report the installed one must match.
set -euo pipefail
source_dir=$1 package_build_dir=$2 work_dir=$3 built_cli=$4
source "$source_dir/tools/packages.sh"
source "$source_dir/tools/debian-root.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

mkdir -p "$work_dir"
step "make the package"
bash "$source_dir/tools/package.sh" "$package_build_dir" >"$work_dir/package.log" 2>&1 ||
    { tail -n 40 "$work_dir/package.log"; fail "tools/package.sh"; }
deb=$(tail -n 1 "$work_dir/package.log")
version=$("$built_cli" --version | sed 's/^gaugewell-cli //')
arch=$(dpkg --print-architecture)
[[ $deb == */gaugewell_${version}_$arch.deb && -f $deb ]] || fail "expected gaugewell_${version}_$arch.deb, got '$deb'"

step "control fields"
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == gaugewell && $(field Version) == "$version" && $(field Architecture) == "$arch" ]] ||
    fail "Package, Version or Architecture wrong: $(field Package) $(field Version) $(field Architecture)"
depends=$(field Depends)
echo "Depends: $depends"
depends_list=$(tr ',' '\n' <<<"$depends" | sed 's/[[:space:]]*(.*//; s/^[[:space:]]*//')
# The libraries the binaries link (found by dpkg-shlibdeps), and nothing only the build needs.
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb --extract "$deb" "$contents"
# dpkg knows a library by the path its package ships: under /usr, or (Debian 12) under the / merged into it.
package_of() { dpkg-query --search "$1" 2>/dev/null || dpkg-query --search "${1#/usr}"; }
mapfile -t libraries < <(ldd "$contents/usr/bin/gaugewell" "$contents/usr/bin/gaugewell-cli" |
    sed -n 's/^[[:space:]]*\([^ ]*\) => \([^ ]*\) .*/\1 \2/p' | sort -u)
needed=$(objdump -p "$contents/usr/bin/gaugewell" "$contents/usr/bin/gaugewell-cli" | awk '$1 == "NEEDED" { print $2 }')
for library in "${libraries[@]}"; do
    read -r name path <<<"$library"
    grep -qx "$name" <<<"$needed" || continue
    package=$(package_of "$(realpath "$path")" | cut -d: -f1) || fail "no package holds $path"
    grep -qx "$package" <<<"$depends_list" || fail "Depends lacks $package, which holds $name"
done
for package in libc6 'libstdc\+\+6' 'libqt6core6.*' 'libqt6quick6.*' 'libsimdjson[0-9]+' libxi6; do
    grep -Eqx "$package" <<<"$depends_list" || fail "Depends lacks $package"
done
if grep -E -- '-dev$|^(cmake|g\+\+|gcc|make|scdoc|pkg-config|qt6-.*-tools?|libgtest.*)$' <<<"$depends_list"; then
    fail "Depends names build-only packages"
fi
# Every module the views import is loaded at run time: the package holding it must be a dependency.
qml_dir=/usr/lib/$(dpkg-architecture --query DEB_HOST_MULTIARCH)/qt6/qml
mapfile -t imports < <(sed -n 's/^import \(Qt[A-Za-z.]*\).*/\1/p' "$source_dir"/src/views/*.qml | sort -u)
[[ ${#imports[@]} -gt 0 ]] || fail "no QML imports found in src/views"
qmldirs=()
for module in "${imports[@]}"; do
    qmldir=$qml_dir/${module//.//}/qmldir
    owner=$(dpkg-query --search "$qmldir" | cut -d: -f1) || fail "no package holds $qmldir"
    grep -qx "$owner" <<<"$depends_list" || fail "Depends lacks $owner, which holds the QML module $module"
    qmldirs+=("$qmldir")
done

step "file list"
expected_files="./usr/bin/gaugewell
./usr/bin/gaugewell-cli
./usr/share/applications/io.github.gaugewell.Gaugewell.desktop
./usr/share/bash-completion/completions/gaugewell-cli
./usr/share/doc/gaugewell/changelog.gz
./usr/share/doc/gaugewell/copyright
./usr/share/fish/vendor_completions.d/gaugewell-cli.fish
./usr/share/icons/hicolor/scalable/apps/gaugewell.svg
./usr/share/man/man1/gaugewell-cli.1.gz
./usr/share/man/man1/gaugewell.1.gz
./usr/share/metainfo/io.github.gaugewell.Gaugewell.metainfo.xml
./usr/share/zsh/vendor-completions/_gaugewell-cli"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
diff -u <(echo "$expected_files") <(echo "$files") || fail "the package's files differ from the expected list"
if dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$2 != "root/root"' | grep .; then
    fail "files not owned by root"
fi

step "lintian"
lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings that are not overridden"

step "appstreamcli and desktop-file-validate"
appstreamcli validate --no-net --explain "$contents/usr/share/metainfo/io.github.gaugewell.Gaugewell.metainfo.xml" ||
    fail "appstreamcli validate"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$contents"/usr/share/metainfo/*.xml ||
    fail "the AppStream release is not $version"
desktop-file-validate "$contents/usr/share/applications/io.github.gaugewell.Gaugewell.desktop" ||
    fail "desktop-file-validate"

step "a clean $debian_release root"
base=$work_dir/$debian_release-base
debian_root_base "$base" "$debian_release" || fail "debootstrap"
root=$work_dir/root
rm -rf "$root"
cp -a "$base" "$root"
in_root() { debian_root_run "$root" "$@"; }
in_root apt-get update -qq

# Everything but the records of apt and dpkg, the logs and scratch space.
snapshot() {
    in_root find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /var/lib/dpkg \
        -o -path /var/lib/apt -o -path /var/cache/apt -o -path /var/cache/debconf -o -path /var/log \) -prune \
        -o -print | sort
}
snapshot >"$work_dir/before.txt"

# Without the recommended packages: the dependencies alone must make both programs work.
step "apt-get install --no-install-recommends ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root sh -c "cd /tmp && apt-get install -y -q --no-install-recommends ./$(basename "$deb")" >"$work_dir/install.log" 2>&1 ||
    { tail -n 30 "$work_dir/install.log"; fail "apt-get install"; }
grep -E '^(Need to get|After this operation)' "$work_dir/install.log" || true

step "the installed programs"
installed_version=$(in_root /usr/bin/gaugewell-cli --version)
[[ $installed_version == "gaugewell-cli $version" ]] || fail "installed --version: $installed_version"
home=/tmp/home
mkdir -p "$root$home/.claude/projects/demo"
cat >"$root$home/.claude/projects/demo/session.jsonl" <<'LOG'
{"type":"user","timestamp":"2025-06-01T11:59:00Z","message":{"role":"user","content":"hello"}}
{"type":"assistant","timestamp":"2025-06-01T12:00:00Z","message":{"role":"assistant","model":"claude-sonnet-4-6","usage":{"output_tokens":1000000}}}
LOG
arguments=(status --json --at 2025-06-01T14:00:00Z --cap 20)
report=$(in_root HOME=$home /usr/bin/gaugewell-cli "${arguments[@]}")
echo "$report"
[[ $report == *'"percentUsed":0.75,"costUSD":15,"costCapUSD":20,'* ]] || fail "unexpected report"
[[ $report == "$(HOME=$root$home "$built_cli" "${arguments[@]}")" ]] || fail "the installed program reports otherwise"
in_root HOME=$home /usr/bin/gaugewell >"$work_dir/gaugewell.out" 2>&1 && fail "gaugewell ran without a display"
grep -q "needs a graphical session" "$work_dir/gaugewell.out" || { cat "$work_dir/gaugewell.out"; fail "gaugewell"; }
# The card's QML (with the modules the engine imports on its own) is loaded at start: run offscreen for a while
# and look for load errors. Still running when stopped is the good end.
status=0
in_root HOME=$home QT_QPA_PLATFORM=offscreen timeout 20 /usr/bin/gaugewell >"$work_dir/offscreen.out" 2>&1 ||
    status=$?
if [[ $status -ne 124 ]] || grep -E 'is not installed|qrc:/qt/qml' "$work_dir/offscreen.out"; then
    cat "$work_dir/offscreen.out"
    fail "gaugewell offscreen ended with status $status or could not load its QML"
fi
if in_root ldd /usr/bin/gaugewell /usr/bin/gaugewell-cli | grep 'not found'; then
    fail "libraries missing"
fi
for qmldir in "${qmldirs[@]}"; do
    [[ -f $root$qmldir ]] || fail "QML module missing after install: $qmldir"
done
rm -rf "${root:?}$home"

step "apt-get purge --autoremove gaugewell"
mapfile -t owned < <(in_root dpkg-query --listfiles gaugewell)
# Everything the install brought goes, also what the root's own packages merely recommend or suggest, which
# autoremove would otherwise keep (on Debian 13 libc6 recommends libidn2-0, which a dependency brings in).
in_root apt-get purge -y -q --autoremove -o APT::AutoRemove::RecommendsImportant=false \
    -o APT::AutoRemove::SuggestsImportant=false gaugewell >"$work_dir/purge.log" 2>&1 ||
    { tail -n 30 "$work_dir/purge.log"; fail "apt-get purge"; }
in_root dpkg-query --show gaugewell 2>/dev/null && fail "gaugewell still known to dpkg"
for path in "${owned[@]}"; do
    [[ -f $root$path ]] && fail "left behind: $path"
done
snapshot >"$work_dir/after.txt"
diff -u "$work_dir/before.txt" "$work_dir/after.txt" || fail "the root differs after the purge"
rm -rf "$root"
echo "package: every check passed"
