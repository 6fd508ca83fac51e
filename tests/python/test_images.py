"""Images as numpy arrays: every depth pixel for pixel, live and from memory, into out=, JPEG."""

from __future__ import annotations

import numpy as np
import pytest

import arvex
from pattern import expected, live_frame

# bits, width, height: every depth of the simulated camera, full and odd sizes.
FORMATS = [
    (8, 1280, 1024),
    (10, 640, 480),
    (12, 333, 217),
    (16, 1280, 1024),
    (24, 320, 240),
    (48, 101, 77),
]


@pytest.mark.parametrize("bits,width,height", FORMATS)
def test_every_depth_pixel_for_pixel(camera, bits, width, height):
    assert camera.set(bits=bits, width=width, height=height) == dict(bits=bits, width=width,
                                                                     height=height)
    assert (camera.bits, camera.width, camera.height) == (bits, width, height)

    n = live_frame(camera)
    image = camera.read()
    want = expected(n, height, width, bits)
    assert image.dtype == want.dtype and image.shape == want.shape
    np.testing.assert_array_equal(image, want)
    info = camera.last_image
    assert (info.width, info.height, info.bits, info.encoding) == (width, height, bits, "raw")
    assert camera.counters.received == info.segments > 0

    # The same array again: the next live frame lands in it, nothing else changes.
    again = camera.read(out=image)
    assert again is image
    np.testing.assert_array_equal(image, expected(n + 1, height, width, bits))

    # Memory frames by index, both sources, and all of them at once.
    camera.grab(frames=4, trigger=1)
    assert camera.wait_grab().frames_recorded == 4
    for source, index in ((arvex.Source.MEMORY, 3), (2, 1)):
        np.testing.assert_array_equal(camera.read(source=source, index=index),
                                      expected(index, height, width, bits))
    frames = camera.read_frames()
    assert frames.shape == (4,) + want.shape
    for k in range(4):
        np.testing.assert_array_equal(frames[k], expected(k, height, width, bits))


@pytest.mark.parametrize("packet_size", [100, 1488, 8988, 65507])
def test_packet_sizes(server, packet_size):
    with arvex.Camera("127.0.0.1", port_base=server.port_base, memory_mb=64,
                      packet_size=packet_size) as cam:
        cam.set(bits=16, width=1000, height=300)
        n = live_frame(cam)
        np.testing.assert_array_equal(cam.read(), expected(n, 300, 1000, 16))
        assert cam.last_image.segments == -(-1000 * 300 * 2 // (packet_size - 16))


def test_out_holds_frames_of_a_stack(camera):
    camera.set(bits=12, width=64, height=48)
    camera.grab(frames=3)
    camera.wait_grab()
    stack = np.zeros((3, 48, 64), np.uint16)
    assert camera.read_frames(out=stack) is stack
    for k in range(3):
        np.testing.assert_array_equal(stack[k], expected(k, 48, 64, 12))


def test_progress_reports_every_segment(camera):
    camera.set(bits=8, width=640, height=480)
    seen = []
    camera.read(progress=lambda received, total: seen.append((received, total)))
    total = camera.last_image.segments
    assert seen[-1] == (total, total)
    assert [r for r, _ in seen] == sorted(r for r, _ in seen)


# image format of the server, bits: a decoded JPEG transfer has the raw shape in uint8.
JPEG_CASES = [(fmt, bits) for fmt in (1, 2) for bits in (8, 12, 24)]


@pytest.mark.parametrize("image_format,bits", JPEG_CASES)
def test_jpeg_transfers_decode_to_the_same_shape(jpeg_server, image_format, bits):
    server = jpeg_server(image_format)
    with arvex.Camera("127.0.0.1", port_base=server.port_base, memory_mb=64) as cam:
        cam.set(bits=bits, width=320, height=240)
        n = live_frame(cam)
        image = cam.read()
        want = expected(n, 240, 320, bits)
        if bits == 12:
            want = (want >> 4).astype(np.uint8)  # the top 8 bits
        assert image.dtype == np.uint8 and image.shape == want.shape
        assert cam.last_image.encoding == ("jpeg-parts" if image_format == 1 else "jpeg")
        # Lossy: close on average, not bit for bit.
        error = np.abs(image.astype(np.int32) - want.astype(np.int32))
        assert error.mean() < 8, error.mean()
        # Into the same array again.
        assert cam.read(out=image) is image



@pytest.fixture(scope="session")
def jpeg_server(start_server):
    """jpeg_server(format) -> a server sending in that image format (1 fast JPEG, 2 JPEG)."""
    servers = {}

    def get(image_format):
        if image_format not in servers:
            servers[image_format] = start_server(100 * image_format, "--image-format",
                                                 str(image_format))
        return servers[image_format]

    return get
