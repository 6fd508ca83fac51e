#!/usr/bin/python3
"""Example of the Python module arvex: records 50 frames into camera memory, reads them back into
one 3-D numpy array, saves frame 0 as a PNG and (with matplotlib) a histogram of the recording.

    PYTHONPATH=build/python /usr/bin/python3 examples/record_frames.py 127.0.0.1 --port-base 1030
"""

from __future__ import annotations

import argparse
import struct
import sys
import zlib
from pathlib import Path

import numpy as np

import arvex


def write_png(path: Path, image: np.ndarray, bits: int) -> None:
    """A gray or RGB PNG of 8 or 16 bits; depths 9..15 scaled to 16 bits with an sBIT chunk."""
    channels = 1 if image.ndim == 2 else 3
    depth = 8 * image.dtype.itemsize
    data = image.astype(">u2") if depth == 16 else image
    if depth == 16 and bits % 16:
        sample_bits = bits if channels == 1 else bits // 3
        data = (data.astype(np.uint32) * 65535 // ((1 << sample_bits) - 1)).astype(">u2")
    height, width = image.shape[:2]
    rows = b"".join(b"\0" + data[y].tobytes() for y in range(height))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    color = 0 if channels == 1 else 2
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth,
                                                             color, 0, 0, 0))
    if depth == 16 and bits % 16:
        png += chunk(b"sBIT", bytes([bits if channels == 1 else bits // 3] * channels))
    path.write_bytes(png + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("host", nargs="?", default="127.0.0.1")
    parser.add_argument("--port-base", type=int, default=arvex.DEFAULT_PORT_BASE)
    parser.add_argument("--bits", type=int, default=12)
    parser.add_argument("--frames", type=int, default=50)
    parser.add_argument("--out", type=Path, default=Path("."), help="folder of the files written")
    args = parser.parse_args()

    try:
        with arvex.Camera(args.host, port_base=args.port_base, memory_mb=256) as cam:
            cam.set(bits=args.bits, width=640, height=480)
            cam.grab(frames=args.frames)
            recorded = cam.wait_grab().frames_recorded
            frames = cam.read_frames(recorded)  # (frames, height, width[, 3])
            counters = cam.total_counters
    except arvex.Error as e:
        print(f"record_frames: {e}", file=sys.stderr)
        return 1
    print(f"{len(frames)} frames of {frames.shape[1:]} {frames.dtype}, "
          f"{counters.received} segments, {counters.resent} resent")

    args.out.mkdir(parents=True, exist_ok=True)
    write_png(args.out / "frame0.png", frames[0], args.bits)
    print(f"wrote {args.out / 'frame0.png'}")
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no matplotlib: histogram left out")
        return 0
    figure, axes = plt.subplots()
    axes.hist(frames.ravel(), bins=256)
    axes.set(title=f"{len(frames)} frames at {args.bits} bits", xlabel="value", ylabel="pixels")
    figure.savefig(args.out / "histogram.png")
    print(f"wrote {args.out / 'histogram.png'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
