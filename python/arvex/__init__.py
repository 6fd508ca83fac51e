"""Arvex Remote Control from Python: cameras and raw files of an Arvex server,
images as numpy arrays.

    import arvex
    with arvex.Camera("127.0.0.1") as cam:
        cam.set(bits=12)
        image = cam.read()          # uint16 (1024, 1280)

Every failure is an arvex.Error (TimeoutError, RefusedError, TransferError,
...); calls that wait on the network release the GIL.
"""

from __future__ import annotations

from typing import Any, Dict, List

from . import _arvex
from . import _checks as _check
from .devices import DEFAULT_PORT_BASE, Camera, RawFile, Source
from .errors import (BadReplyError, ClosedError, Error, NetworkError, NotAllowedError,
                     RefusedError, SettingError, TimeoutError, TransferError)
from .records import (AppliedSetting, CalibrationProgress, CommandAnswer, DeviceDescription,
                      DiskProgress, ImageInfo, ServerIdentity, TransferCounters, TriggerIndex)

__version__: str = _arvex.library_version()

__all__ = [
    "discover", "raw_files", "Camera", "RawFile", "Source", "DEFAULT_PORT_BASE",
    "Error", "TimeoutError", "RefusedError", "TransferError", "BadReplyError", "NetworkError",
    "NotAllowedError", "ClosedError", "SettingError",
    "TransferCounters", "ImageInfo", "ServerIdentity", "DeviceDescription", "AppliedSetting",
    "TriggerIndex", "CalibrationProgress", "DiskProgress", "CommandAnswer",
]


def _session(host: str, port_base: int, timeout: float, loopback_only: bool) -> Any:
    session = _arvex.Session()
    session.connect(host=_check.host(host),
                    port_base=_check.integer(port_base, "port_base", 1, 65534),
                    timeout_ms=_check.milliseconds(timeout),
                    packet_size=_arvex.DEFAULT_PACKET_SIZE,
                    resend_rounds=_arvex.DEFAULT_RESEND_ROUNDS,
                    receive_buffer_bytes=1 << 20, loopback_only=bool(loopback_only))
    return session


def discover(host: str, port_base: int = DEFAULT_PORT_BASE,
             timeout: float = _arvex.DEFAULT_TIMEOUT_MS / 1000, *,
             loopback_only: bool = False) -> Dict[str, Any]:
    """Asks both servers of ``host`` at once.

    Returns a dict: ``camera`` (a DeviceDescription, or None when the camera
    server stayed silent), ``raw_files`` (the number of raw files, or None
    when the raw-file server stayed silent), ``camera_error`` and
    ``raw_file_error`` (why a value is None), ``raw_file_server`` (its
    ServerIdentity). A server stays silent when it has nothing to serve;
    when neither answers, arvex.TimeoutError.
    """
    found = _session(host, port_base, timeout, loopback_only).discover()
    camera = found["camera"]
    identity = found["raw_file_server"]
    return {
        "camera": None if camera is None else DeviceDescription._from(camera),
        "raw_files": found["raw_files"],
        "camera_error": found["camera_error"],
        "raw_file_error": found["raw_file_error"],
        "raw_file_server": None if identity is None else ServerIdentity(**identity),
    }


def raw_files(host: str, port_base: int = DEFAULT_PORT_BASE,
              timeout: float = _arvex.DEFAULT_TIMEOUT_MS / 1000, *,
              loopback_only: bool = False) -> List[DeviceDescription]:
    """Every raw file the raw-file server (port_base + 1) serves, in its
    numbering. The server stays silent when it has none: arvex.TimeoutError."""
    return [DeviceDescription._from(d)
            for d in _session(host, port_base, timeout, loopback_only).raw_files()]
