"""Fixtures of the Python module's tests: real arvex-remote servers on 127.0.0.1, cameras on them."""

from __future__ import annotations

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import List, Optional

import pytest

import arvex

# Every session of the tests refuses addresses outside 127.0.0.0/8.
os.environ["ARVEX_CLIENT_LOOPBACK_ONLY"] = "1"

# Ports: this suite's block is 38000..38899 (the benchmark uses 38900+).
_PORT_SEED = 38000
_START_WAIT_S = 15.0


def _remote_path() -> str:
    path = os.environ.get("ARVEX_REMOTE")
    if not path:
        path = str(Path(__file__).resolve().parents[2] / "build" / "app" / "arvex-remote")
    if not os.access(path, os.X_OK):
        pytest.exit(f"arvex-remote not found at {path} (set ARVEX_REMOTE)", returncode=2)
    return path


def _port_free(port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


class Server:
    """One arvex-remote --headless on 127.0.0.1; its standard error is kept in ``err``."""

    def __init__(self, seed: int, folder: Path, extra: List[str]) -> None:
        self.folder = folder
        self.err = ""
        self._seen = threading.Condition()
        why = ""
        for attempt in range(40):
            base = seed + 2 * attempt
            if not (_port_free(base) and _port_free(base + 1)):
                continue
            if self._start(base, extra):
                self.port_base = base
                return
            why = self.err
            if "Cannot listen" not in why and "port" not in why:
                break
        raise RuntimeError(f"no server started: {why}")

    def _start(self, base: int, extra: List[str]) -> bool:
        env = dict(os.environ, HOME=str(self.folder), XDG_CONFIG_HOME=str(self.folder / "config"))
        self.process = subprocess.Popen(
            [_remote_path(), "--headless", "--listen", "127.0.0.1", "--port-base", str(base),
             "--download-folder", str(self.folder / "download"), *extra],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=env, text=True, errors="replace")
        self.err = ""
        threading.Thread(target=self._drain, args=(self.process,), daemon=True).start()
        with self._seen:
            self._seen.wait_for(lambda: "serving on" in self.err or self.process.poll() is not None,
                                _START_WAIT_S)
            return "serving on" in self.err and self.process.poll() is None

    def _drain(self, process: subprocess.Popen) -> None:
        assert process.stderr is not None
        for line in process.stderr:
            with self._seen:
                self.err += line
                self._seen.notify_all()
        with self._seen:
            self._seen.notify_all()

    @property
    def pid(self) -> int:
        return self.process.pid

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(_START_WAIT_S)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(_START_WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture(scope="session")
def start_server():
    """start_server(seed_offset, *options) -> Server; all stopped at the end."""
    servers: List[Server] = []
    folders: List[str] = []

    def start(offset: int, *extra: str) -> Server:
        folder = Path(tempfile.mkdtemp(prefix="arvex-py-"))
        folders.append(str(folder))
        server = Server(_PORT_SEED + offset, folder, ["--net-performance", "0", *extra])
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="session")
def server(start_server) -> Server:
    """The simulated camera, raw files under its download folder (volume D)."""
    return start_server(0)


@pytest.fixture
def camera(server):
    with arvex.Camera("127.0.0.1", port_base=server.port_base, memory_mb=64) as cam:
        yield cam
