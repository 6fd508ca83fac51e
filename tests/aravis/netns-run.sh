#!/bin/sh
# Runs a test program inside a private network namespace that holds loopback
# alone, so that Aravis' discovery broadcasts reach nothing else. Exits 77
# (CTest's skip code here) with the reason when the namespace cannot be made.
if ! command -v unshare >/dev/null 2>&1; then
  echo "SKIP: unshare is not installed (util-linux): no private network namespace" >&2
  exit 77
fi
if ! reason=$(unshare --net --ipc true 2>&1); then
  echo "SKIP: cannot create a private network namespace (needs root or user namespaces): $reason" >&2
  exit 77
fi
exec unshare --net --ipc sh -c 'ip link set lo up || exit 77; exec "$0" "$@"' "$@"
