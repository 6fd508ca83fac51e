#!/bin/bash
# cmake --install into a temporary prefix, then used from there: every
# expected file is in place, the programs find the installed library (never
# the build tree), a headless server on 127.0.0.1 serves the installed client
# an image, the shipped defaults file (its commented-out examples too) and a
# bad config file are read as they should be (exit status 2 naming the file
# and line), a project builds against the prefix with find_package(Arvex)
# and pkg-config, the unit passes systemd-analyze verify and the desktop
# entries desktop-file-validate, and the Python package imports from the
# prefix and reads an image.
#   install_tree.sh BUILD_DIR EXPECTED_LIST CONSUMER_SOURCE [consumer cmake flags...]
set -uo pipefail
build=$1 expected=$2 consumer=$3
shift 3
work=$(mktemp -d)
prefix=$work/prefix
port=43800
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" \
    || { cat "$work/install.log"; fail "cmake --install"; }

while read -r path; do
    [ -z "$path" ] || [ -e "$prefix/$path" ] || fail "not installed: $path"
done <"$expected"
# The build tree's RUNPATH is gone; the installed one points at the prefix.
for program in "$prefix"/bin/*; do
    ! readelf -d "$program" | grep -F "$build" || fail "$program still names the build tree"
    ! ldd "$program" | grep "not found" || fail "$program misses a library"
    if ldd "$program" | grep libarvex-client >/dev/null; then
        ldd "$program" | grep "=> $prefix/.*libarvex-client" >/dev/null \
            || fail "$program does not use the installed libarvex-client"
    fi
done

for program in "$prefix"/bin/*; do
    QT_QPA_PLATFORM=offscreen "$program" --help >"$work/help.txt" || fail "$program --help"
    grep -q -- "--port-base" "$work/help.txt" || fail "$program --help lacks --port-base"
done

# The unit runs the installed program with the installed defaults file, which
# that program reads without complaint.
unit=$prefix/lib/systemd/system/arvex-remote.service
grep -qx "ExecStart=$prefix/bin/arvex-remote --headless --log --config $prefix/etc/default/arvex-remote" \
    "$unit" || fail "unit's ExecStart: $(grep ExecStart= "$unit")"
"$prefix/bin/arvex-remote" --config "$prefix/etc/default/arvex-remote" --version >/dev/null \
    || fail "the installed defaults file is refused"
# Its commented-out examples (listen, allow, volume, ...) read as well.
sed -nE 's/^#([a-z-]+ = )/\1/p' "$prefix/etc/default/arvex-remote" >"$work/examples.conf"
grep -q "^allow = " "$work/examples.conf" || fail "the defaults file shows no allow example"
"$prefix/bin/arvex-remote" --config "$work/examples.conf" --version >/dev/null \
    || fail "the defaults file's examples are refused"
if command -v systemd-analyze >/dev/null; then
    MANPATH=$prefix/share/man: systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 \
        || { cat "$work/verify.log"; fail "systemd-analyze verify"; }
fi

if command -v desktop-file-validate >/dev/null && [ -d "$prefix/share/applications" ]; then
    desktop-file-validate "$prefix"/share/applications/*.desktop || fail "desktop-file-validate"
fi

printf '# bad\nport-base = 1030\nprot-base = 1031\n' >"$work/bad.conf"
"$prefix/bin/arvex-remote" --headless --config "$work/bad.conf" 2>"$work/bad.log"
status=$?
[ $status -eq 2 ] || fail "a bad config key: exit status $status, not 2"
grep -q "$work/bad.conf:3: unknown key \"prot-base\"" "$work/bad.log" \
    || fail "a bad config key: $(cat "$work/bad.log")"

# An installed driver library is found by its name in PREFIX/lib/arvex: the
# start gets past the driver and stops at the address no adapter has.
# Aravis discovers by broadcast, so only inside a loopback-only namespace.
if [ -e "$prefix/lib/arvex/libarvex-aravis.so" ]; then
    "$ARVEX_NETNS_RUN" "$prefix/bin/arvex-remote" --headless --driver aravis --listen 127.0.0.2 \
        --port-base "$port" --download-folder "$work/recordings" 2>"$work/driver.log"
    status=$?
    if [ $status -ne 77 ]; then
        [ $status -eq 2 ] && grep -q "no network adapter has the address 127.0.0.2" "$work/driver.log" \
            || fail "--driver aravis from the prefix: exit status $status, $(cat "$work/driver.log")"
    fi
fi

# A headless server of the prefix, configured by a file; the installed
# client reads a live image from it.
printf 'listen = 127.0.0.1\nport-base = %s\ndownload-folder = %s\nlog = yes\n' \
    "$port" "$work/recordings" >"$work/server.conf"
"$prefix/bin/arvex-remote" --headless --config "$work/server.conf" 2>"$work/server.log" &
server=$!
for _ in $(seq 600); do
    grep -q "serving on 127.0.0.1" "$work/server.log" && break
    kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; fail "the server ended"; }
    sleep 0.05
done
grep -q "serving on 127.0.0.1" "$work/server.log" || fail "the server did not start"
client=("$prefix/bin/arvex-client")
"${client[@]}" open 127.0.0.1 --port-base "$port" >"$work/client.log" 2>&1 \
    && "${client[@]}" read 127.0.0.1 --port-base "$port" --out "$work/live.png" >>"$work/client.log" 2>&1 \
    || { cat "$work/client.log"; fail "the installed client"; }
[ "$(head -c 8 "$work/live.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] \
    || fail "live.png is not a PNG"

# A project of someone else's, against the prefix alone.
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name arvex-client.pc)")
export PKG_CONFIG_PATH
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "$@" \
    >"$work/consumer.log" 2>&1 \
    && cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log"; fail "the consumer project"; }
for program in consumer consumer_pc; do
    "$work/consumer/$program" 127.0.0.1 "$port" >"$work/consumer.out" \
        || fail "$program: $(cat "$work/consumer.out")"
    grep -q "^library [0-9.]*, camera " "$work/consumer.out" || fail "$program: $(cat "$work/consumer.out")"
done

# The Python package, found by Debian's python3 in the prefix alone, on the
# installed library, reads an image (a sanitized build's module needs its
# runtime, and libstdc++ with it, preloaded into the interpreter).
python_dir=$(find "$prefix" -type d -path "*/dist-packages/arvex" | head -n 1)
if [ -n "$python_dir" ]; then
    module=$(echo "$python_dir"/_arvex*.so)
    ! readelf -d "$module" | grep -F "$build" || fail "$module still names the build tree"
    ldd "$module" | grep "=> $prefix/.*libarvex-client" >/dev/null \
        || fail "$module does not use the installed libarvex-client"
    preload=
    if ldd "$module" | grep libasan >/dev/null; then
        preload="$(ldd "$module" | awk '/libasan|libstdc\+\+/ {print $3}' | tr '\n' ' ')"
    fi
    LD_PRELOAD=$preload PYTHONPATH=$(dirname "$python_dir") PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, arvex
assert arvex.__file__.startswith(sys.argv[1]), arvex.__file__
with arvex.Camera("127.0.0.1", port_base=int(sys.argv[2])) as cam:
    assert cam.read().ndim >= 2
' "$prefix" "$port" >"$work/python.log" 2>&1 || fail "the installed Python package: $(cat "$work/python.log")"
fi

kill -TERM "$server"
wait "$server"
status=$?
server=
[ $status -eq 0 ] || fail "the server's exit status after SIGTERM: $status"
grep -q "arvex-remote: stopped" "$work/server.log" || fail "no clean stop: $(tail -3 "$work/server.log")"
echo "install_tree: all checks passed"
