#!/bin/bash
# cpack -G DEB of the build, then the package read back: it holds every
# expected file, its dependencies were computed (Qt, libjpeg-turbo) beside
# the listed ones, /etc/default/arvex-remote is a conffile, the maintainer
# scripts are there and parse, the library's shlibs entry exists, the unit
# runs /usr/bin/arvex-remote with /etc/default/arvex-remote (install_tree
# runs systemd-analyze verify on the same unit).
#   package.sh BUILD_DIR EXPECTED_LIST
set -uo pipefail
build=$1 expected=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$work/out" -maxdepth 1 -name 'arvex_*.deb')
[ -f "$deb" ] || fail "no arvex_*.deb in $(ls "$work/out")"

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt"
while read -r path; do
    [ -z "$path" ] || grep -qxF "$path" "$work/contents.txt" || fail "not in the package: $path"
done <"$expected"
! grep -E '^\./(usr/)?(include|lib)/.*(tst_|bench_|fake|testdriver)' "$work/contents.txt" \
    || fail "test or benchmark files in the package"

depends=$(dpkg-deb -f "$deb" Depends)
for package in adduser libqt5core5a libqt5network5 libturbojpeg0 libstdc++6 libc6; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] \
        || fail "Depends lacks $package: $depends"
done

dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/default/arvex-remote "$work/control/conffiles" || fail "no conffile /etc/default/arvex-remote"
grep -q "^libarvex-client 1 arvex " "$work/control/shlibs" || fail "no shlibs line for libarvex-client"
grep -q "ldconfig" "$work/control/triggers" || fail "no ldconfig trigger"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "$script missing or not executable"
    sh -n "$work/control/$script" || fail "$script does not parse"
done
grep -q "adduser --system" "$work/control/postinst" || fail "postinst creates no user"

dpkg-deb -x "$deb" "$work/root"
unit=$work/root/usr/lib/systemd/system/arvex-remote.service
grep -qx "ExecStart=/usr/bin/arvex-remote --headless --log --config /etc/default/arvex-remote" "$unit" \
    || fail "unit's ExecStart: $(grep ExecStart= "$unit")"
echo "package: $(basename "$deb") holds $(wc -l <"$work/contents.txt") entries; Depends: $depends"
