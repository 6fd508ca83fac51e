"""The simulated camera's test pattern as a numpy computation (frame n, every pixel)."""

from __future__ import annotations

import numpy as np


def expected(n: int, height: int, width: int, bits: int) -> np.ndarray:
    """Mono b bits: (x + 2y + 3n) mod 2^b; RGB 24/48: R = x + n, G = y + n,
    B = x + y + n, mod 256 or 65536."""
    y, x = np.mgrid[0:height, 0:width].astype(np.int64)
    if bits <= 16:
        return ((x + 2 * y + 3 * n) % (1 << bits)).astype(np.uint8 if bits <= 8 else np.uint16)
    modulus, dtype = (256, np.uint8) if bits == 24 else (65536, np.uint16)
    return (np.stack([x + n, y + n, x + y + n], axis=-1) % modulus).astype(dtype)


def live_frame(camera) -> int:
    """The frame number the next live image carries (status word 3, the live counter)."""
    return camera.status()[3]
