"""Errors: arvex.Error subclasses for the server's answers and silences, ValueError/TypeError
for bad input, a closed camera, a server that vanishes mid-read; the interpreter survives all."""

from __future__ import annotations

import builtins
import math

import numpy as np
import pytest

import arvex
from pattern import expected, live_frame


def test_closed_camera(camera):
    camera.set(bits=8, width=32, height=16)
    image = camera.read()
    camera.close()
    assert camera.closed
    camera.close()  # twice: nothing
    for call in (camera.read, lambda: camera.read(out=image), camera.status,
                 lambda: camera.set(bits=8), lambda: camera.grab(5), camera.trigger_index):
        with pytest.raises(arvex.ClosedError):
            call()
    camera.open()  # and again
    camera.set(bits=8, width=32, height=16)
    assert camera.read().shape == (16, 32)


def test_with_closes_and_keeps_the_exception(server):
    with pytest.raises(KeyError):
        with arvex.Camera("127.0.0.1", port_base=server.port_base) as cam:
            raise KeyError("inside")
    assert cam.closed


@pytest.mark.parametrize("call,result", [
    (lambda c: c.record_to_disk(r"..\..\etc", volumes="D"), 9),
    (lambda c: c.record_to_disk("/etc/arvex", volumes="D"), 9),
    (lambda c: c.save_raw_file("/etc/x.raw"), 9),
    (lambda c: c.save_raw_file("Rec/../../x.raw"), 9),
    (lambda c: c.read(source=arvex.Source.MEMORY, index=1000), 7),
])
def test_refused(camera, call, result):
    with pytest.raises(arvex.RefusedError) as caught:
        call(camera)
    assert caught.value.result == result
    assert str(result) in str(caught.value)


def test_time_out_on_a_silent_server(start_server):
    # No camera and no raw file: neither server has anything to serve.
    silent = start_server(300, "--sim-cameras", "0")
    for make in (lambda: arvex.Camera("127.0.0.1", port_base=silent.port_base, timeout=0.2),
                 lambda: arvex.RawFile("127.0.0.1", 0, port_base=silent.port_base, timeout=0.2),
                 lambda: arvex.discover("127.0.0.1", port_base=silent.port_base, timeout=0.2)):
        with pytest.raises(arvex.TimeoutError) as caught:
            make()
        assert "silent" in str(caught.value)
        assert isinstance(caught.value, builtins.TimeoutError)


def _bad_out(image):
    big_endian = image.astype(image.dtype.newbyteorder(">"))
    read_only = image.copy()
    read_only.setflags(write=False)
    h, w = image.shape
    return [
        ("a list", image.tolist(), TypeError),
        ("float32", image.astype(np.float32), ValueError),
        ("int16", image.astype(np.int16), ValueError),
        ("big-endian", big_endian, ValueError),
        ("uint8 for 12 bits", image.astype(np.uint8), ValueError),
        ("one column more", np.zeros((h, w + 1), image.dtype), ValueError),
        ("flat", image.reshape(-1), ValueError),
        ("four channels", np.zeros((h, w, 4), image.dtype), ValueError),
        ("RGB for gray", np.zeros((h, w, 3), image.dtype), ValueError),
        ("every other column", np.zeros((h, 2 * w), image.dtype)[:, ::2], ValueError),
        ("Fortran order", np.asfortranarray(np.zeros((h, w), image.dtype)), ValueError),
        ("read-only", read_only, ValueError),
    ]


def test_wrong_out_is_refused_and_the_session_stays_in_step(camera):
    camera.set(bits=12, width=40, height=30)
    image = camera.read()
    for name, out, error in _bad_out(image):
        before = out.copy() if isinstance(out, np.ndarray) else None
        with pytest.raises(error):
            camera.read(out=out)
        if before is not None:
            np.testing.assert_array_equal(out, before, err_msg=name)
        n = live_frame(camera)
        np.testing.assert_array_equal(camera.read(out=image), expected(n, 30, 40, 12),
                                      err_msg=name)


@pytest.mark.parametrize("make,error", [
    (lambda p: arvex.Camera("127.0.0.1", port_base=0), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=65535), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, timeout=0), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, timeout=math.nan), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, timeout="1"), TypeError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, memory_mb=-1), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, memory_mb=2**64), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, packet_size=31), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, rounds=101), ValueError),
    (lambda p: arvex.Camera("127.0.0.1", port_base=p, memory_mb=2.5), TypeError),
    (lambda p: arvex.Camera(1234, port_base=p), TypeError),
    (lambda p: arvex.Camera("", port_base=p), arvex.NetworkError),
    (lambda p: arvex.Camera("127.0.0.1\0", port_base=p), ValueError),
    (lambda p: arvex.Camera("10.10.10.20", port_base=p, loopback_only=True),
     arvex.NotAllowedError),
    (lambda p: arvex.RawFile("127.0.0.1", -1, port_base=p), ValueError),
    (lambda p: arvex.RawFile("127.0.0.1", 2**31, port_base=p), ValueError),
])
def test_bad_arguments_of_the_constructors(server, make, error):
    with pytest.raises(error):
        make(server.port_base)


@pytest.mark.parametrize("call,error", [
    (lambda c: c.read(index=-1), ValueError),
    (lambda c: c.read(index=2**32), ValueError),
    (lambda c: c.read(source=3), ValueError),
    (lambda c: c.read(source="live"), TypeError),
    (lambda c: c.read(progress=5), TypeError),
    (lambda c: c.set(bits=11), arvex.SettingError),
    (lambda c: c.set(width=5000), arvex.SettingError),
    (lambda c: c.set(height=0), arvex.SettingError),
    (lambda c: c.set(bits=2**40), ValueError),
    (lambda c: c.get_setting("exposure"), ValueError),
    (lambda c: c.grab(frames=-5), ValueError),
    (lambda c: c.record_to_disk("Rec\u20ac", volumes="D"), ValueError),
    (lambda c: c.record_to_disk("x" * 600, volumes="D"), arvex.Error),
    (lambda c: c.record_to_disk("Rec", volumes=4), TypeError),
    (lambda c: c.command(3, [0] * 37), ValueError),
    (lambda c: c.read_frames(count=0), ValueError),
    (lambda c: c.read_frames(count=2, out=np.zeros((3, 2, 2), np.uint8)), ValueError),
    (lambda c: c.wait_grab(), ValueError),
])
def test_bad_arguments_of_calls(camera, call, error):
    camera.set(bits=8, width=64, height=32)
    with pytest.raises(error):
        call(camera)
    assert camera.read().shape == (32, 64)  # the camera still serves


def test_a_setting_not_taken_says_what_the_camera_holds(camera):
    camera.set(bits=10)
    with pytest.raises(arvex.SettingError) as caught:
        camera.set(bits=11)
    assert (caught.value.setting, caught.value.requested, caught.value.value) == ("bits", 11, 10)
    assert camera.bits == 10


def test_a_server_that_vanishes_mid_read(start_server):
    # Slow segments (1 ms apart), so that the read is still under way when
    # the server is killed at its first segment.
    doomed = start_server(400, "--net-performance", "1000")
    cam = arvex.Camera("127.0.0.1", port_base=doomed.port_base, timeout=0.3, rounds=2)
    cam.set(bits=8, width=640, height=480)

    def kill(received, total):
        doomed.kill()

    with pytest.raises((arvex.TransferError, arvex.TimeoutError)) as caught:
        cam.read(progress=kill)
    assert caught.value.counters is not None and caught.value.counters.received >= 1
    assert cam.counters.received == caught.value.counters.received
    with pytest.raises(arvex.TimeoutError):
        cam.status()
    with pytest.raises(arvex.TimeoutError):
        cam.close()
    assert cam.closed


def test_an_exception_in_progress_comes_out_after_the_read(camera):
    camera.set(bits=8, width=200, height=100)

    def fail(received, total):
        raise RuntimeError("from progress")

    with pytest.raises(RuntimeError, match="from progress"):
        camera.read(progress=fail)
    n = live_frame(camera)
    np.testing.assert_array_equal(camera.read(), expected(n, 100, 200, 8))
