"""Discovery, raw files (saved and recorded to disk), status, and the GIL released while waiting."""

from __future__ import annotations

import os
import signal
import threading
import time

import numpy as np
import pytest

import arvex
from pattern import expected


def test_discover(server):
    found = arvex.discover("127.0.0.1", port_base=server.port_base)
    camera = found["camera"]
    assert (camera.model, camera.serial, camera.text) == ("Vantrel Elm", "25-0100-0001",
                                                          "Arvex simulated camera 0")
    assert (camera.width, camera.height, camera.bits) == (1280, 1024, 48)
    assert (camera.firmware_version, camera.arvex_version) == ("0002-00-01", "1 (0002-00-01)")
    assert camera.server.address == "127.0.0.1"
    if found["raw_files"] is None:
        assert "silent" in found["raw_file_error"]
    else:
        assert found["raw_file_error"] is None


def test_camera_description_and_status(camera):
    assert camera.info.model == "Vantrel Elm"
    assert camera.get_text_parameter(35).startswith("Arvex simulated camera 0")
    camera.set_parameter(500, 7)
    assert camera.get_parameter(500)[0] == 7
    flags, *_ = camera.status()
    assert flags & 0x1  # open
    assert camera.query_setting("bits", 1) == 48
    answer = camera.command(34)  # get status, by number
    assert not answer.acknowledgement and answer.word(0) == flags


def _wait_for(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "condition not met in time"
        time.sleep(0.01)


def _raw_file_number(server, text):
    def listed():
        try:
            return [d.text for d in arvex.raw_files("127.0.0.1", port_base=server.port_base)]
        except arvex.TimeoutError:  # silent: no raw file yet
            return []
    _wait_for(lambda: text in listed())
    return listed().index(text)


@pytest.mark.parametrize("bits", [12, 24])
def test_saved_memory_recording_as_a_raw_file(server, camera, bits):
    camera.set(bits=bits, width=96, height=64)
    camera.grab(frames=5)
    camera.wait_grab()
    name = f"Shots/saved{bits}.raw"
    camera.save_raw_file(name.replace("/", "\\"), start=1, count=3)

    with arvex.RawFile("127.0.0.1", _raw_file_number(server, name),
                       port_base=server.port_base) as rf:
        assert (rf.frames, rf.info.width, rf.info.height, rf.info.bits) == (3, 96, 64, bits)
        assert (rf.info.first_frame, rf.info.frame_stride) == (1, 1)
        np.testing.assert_array_equal(rf.read(index=2), expected(3, 64, 96, bits))
        frames = rf.read_frames()
        for k in range(3):
            np.testing.assert_array_equal(frames[k], expected(1 + k, 64, 96, bits))
        with pytest.raises(arvex.RefusedError):
            rf.read(index=3)
    assert rf.closed


def test_record_to_disk(server, camera):
    camera.set(bits=8, width=1280, height=1024)  # over 1 MiB a frame: the recording is kept
    camera.record_to_disk(r"Rec\Take1", volumes="D")
    _wait_for(lambda: camera.disk_progress().frames >= 3)
    camera.stop_recording()
    progress = camera.disk_progress()
    assert progress.volumes == 1 and progress.state == 1 and progress.mebibytes >= 3

    number = _raw_file_number(server, "Rec/Take1.00.raw")
    with arvex.RawFile("127.0.0.1", number, port_base=server.port_base) as rf:
        assert rf.frames == progress.frames
        np.testing.assert_array_equal(rf.read(index=2), expected(2, 1024, 1280, 8))


def _queued_bytes(port):
    """Bytes waiting in the receive queue of the UDP socket bound to 127.0.0.1:port."""
    with open("/proc/net/udp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == f"0100007F:{port:04X}":
                return int(fields[4].split(":")[1], 16)
    return 0


def _stopped(pid):
    """Whether every thread of the process has stopped: SIGSTOP stops a process's
    threads one by one, and a starved process can serve a request before it is done."""
    states = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/stat") as stat:
            states.append(stat.read().rsplit(")", 1)[1].split()[0])
    return all(state == "T" for state in states)


def test_the_gil_is_released_during_a_read(server, camera):
    # The server is stopped; only a Python thread that runs while the read
    # waits can let it go on (seeing the request queued at its socket). With
    # the GIL held the read would time out.
    camera.set(bits=16, width=320, height=200)
    camera.timeout = 5
    resumed = threading.Event()

    def resume():
        _wait_for(lambda: _queued_bytes(server.port_base) > 0, 10)
        os.kill(server.pid, signal.SIGCONT)
        resumed.set()

    os.kill(server.pid, signal.SIGSTOP)
    helper = threading.Thread(target=resume)
    try:
        _wait_for(lambda: _stopped(server.pid), 10)
        helper.start()
        image = camera.read()
    finally:
        helper.join(15)
        os.kill(server.pid, signal.SIGCONT)
    assert resumed.is_set()
    assert image.shape == (200, 320)


def test_two_threads_share_one_camera(camera):
    camera.set(bits=16, width=200, height=100)
    images = []
    errors = []

    def reader():
        try:
            for _ in range(5):
                images.append(camera.read())
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=reader) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not errors
    frames = sorted(int(image[0, 0]) // 3 for image in images)
    assert len(set(frames)) == len(frames) == 15
    for image in images:
        n = int(image[0, 0]) // 3
        np.testing.assert_array_equal(image, expected(n, 100, 200, 16))
