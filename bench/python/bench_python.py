#!/usr/bin/python3
"""Benchmark of the Python module (not a test): cam.read(out=...) against the C++ client library
reading the same live images from the same server in the same run, in alternating batches, for
1280 x 1024 at 8 and 16 bits in datagrams of 1488 and 8988 bytes at delay 0. Prints images per
second, MB/s and the ratio Python / C++ of each case (target: at least 0.9), beside the ratio of a
second C++ reader to the first, which shows how far the machine's noise alone moves a ratio.

    unshare --net sh -c 'ip link set lo up; /usr/bin/python3 bench/python/bench_python.py'
    options: --build DIR (default build), --rounds N (20), --images N a batch (20)
"""

from __future__ import annotations

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

# Ports: 38900.. (the Python tests use 38000..38899).
PORT_SEED = 38900
WIDTH, HEIGHT = 1280, 1024
CASES = [(bits, packet) for bits in (8, 16) for packet in (1488, 8988)]
TARGET = 0.9


def port_free(port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def start_server(remote: Path, folder: Path):
    for base in range(PORT_SEED, PORT_SEED + 80, 2):
        if not (port_free(base) and port_free(base + 1)):
            continue
        server = subprocess.Popen(
            [str(remote), "--headless", "--listen", "127.0.0.1", "--port-base", str(base),
             "--download-folder", str(folder), "--net-performance", "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        assert server.stderr is not None
        for line in server.stderr:  # ends when the server exits
            if "serving on" in line:
                return server, base
        server.wait()
    sys.exit("bench_python: no server started")


class Peer:
    """bench_python_peer, reading batches on request."""

    def __init__(self, program: Path, base: int) -> None:
        self.process = subprocess.Popen([str(program), "127.0.0.1", str(base)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def read(self, packet: int, count: int):
        assert self.process.stdin is not None and self.process.stdout is not None
        self.process.stdin.write(f"read {packet} {count}\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split(maxsplit=2)
        if not answer or answer[0] != "ok":
            sys.exit(f"bench_python: the C++ reader failed: {' '.join(answer)}")
        return float(answer[1]), int(answer[2])

    def close(self) -> None:
        assert self.process.stdin is not None
        self.process.stdin.write("quit\n")
        self.process.stdin.close()
        self.process.wait()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", type=Path)
    parser.add_argument("--rounds", default=20, type=int)
    parser.add_argument("--images", default=20, type=int)
    args = parser.parse_args()
    build = args.build.resolve()
    sys.path.insert(0, str(build / "python"))
    os.environ["ARVEX_CLIENT_LOOPBACK_ONLY"] = "1"
    import arvex
    import numpy as np

    folder = Path(os.environ.get("TMPDIR", "/tmp")) / f"arvex-bench-python-{os.getpid()}"
    folder.mkdir(parents=True, exist_ok=True)
    server, base = start_server(build / "app" / "arvex-remote", folder)
    peer = Peer(build / "bench" / "python" / "bench_python_peer", base)
    control = Peer(build / "bench" / "python" / "bench_python_peer", base)
    print(f"bench_python: {args.rounds} rounds of {args.images} images a side, alternating, "
          f"server on 127.0.0.1:{base}, delay 0")
    print("images/s and MB/s over the whole run; ratio = Python / C++ images/s: the median of "
          "the rounds' ratios (each round's batches side by side) and that of the totals; "
          "control = a second C++ reader / the first, the same way")
    print(f"{'bits':>4} {'packet':>6} | {'Python img/s':>12} {'MB/s':>8} | "
          f"{'C++ img/s':>10} {'MB/s':>8} | ratio median  total | control median")
    worst = None
    try:
        with arvex.Camera("127.0.0.1", port_base=base, memory_mb=64, loopback_only=True) as cam:
            for bits, packet in CASES:
                cam.set(bits=bits, width=WIDTH, height=HEIGHT)
                cam.packet_size = packet
                image = cam.read()  # the array every Python read lands in
                peer.read(packet, 2)  # warm both sides
                py_times, cpp_times, control_times = [], [], []
                cpp_bytes = 0
                for round_ in range(args.rounds):
                    # Who goes first alternates too, so that a drift of the
                    # machine's load falls on both sides alike.
                    for side in ((0, 1, 2) if round_ % 2 == 0 else (2, 1, 0)):
                        if side == 0:
                            start = time.perf_counter()
                            for _ in range(args.images):
                                cam.read(out=image)
                            py_times.append(time.perf_counter() - start)
                        elif side == 1:
                            seconds, nbytes = peer.read(packet, args.images)
                            cpp_times.append(seconds)
                            cpp_bytes += nbytes
                        else:
                            control_times.append(control.read(packet, args.images)[0])
                n = args.rounds * args.images
                py_rate, cpp_rate = n / sum(py_times), n / sum(cpp_times)
                # Python's rate over C++'s is C++'s time over Python's.
                ratio = statistics.median(c / p for p, c in zip(py_times, cpp_times))
                noise = statistics.median(c / o for o, c in zip(control_times, cpp_times))
                worst = ratio if worst is None else min(worst, ratio)
                print(f"{bits:>4} {packet:>6} | {py_rate:>12.1f} "
                      f"{n * image.nbytes / sum(py_times) / 1e6:>8.1f} | {cpp_rate:>10.1f} "
                      f"{cpp_bytes / sum(cpp_times) / 1e6:>8.1f} | {ratio:>12.3f} "
                      f"{py_rate / cpp_rate:>6.3f} | {noise:>14.3f}", flush=True)
                assert image.dtype == (np.uint8 if bits == 8 else np.uint16)
    finally:
        peer.close()
        control.close()
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    verdict = "met" if worst is not None and worst >= TARGET else "NOT met"
    print(f"bench_python: worst median ratio {worst:.3f}, target Python >= {TARGET} x C++: {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
