"""The exceptions of arvex: every failure the server or the network causes is an arvex.Error."""

from __future__ import annotations

import builtins
from typing import Optional

from .records import TransferCounters

__all__ = [
    "Error",
    "TimeoutError",
    "RefusedError",
    "TransferError",
    "BadReplyError",
    "NetworkError",
    "NotAllowedError",
    "ClosedError",
    "SettingError",
]

_SILENCE = ("a server stays silent when it has nothing to serve (no camera, no raw file, "
            "a refused open), and when it is not running")


class Error(Exception):
    """Base class of the package's exceptions.

    Attributes: ``kind`` (the library's error kind, e.g. ``"timed_out"``),
    ``result`` (the server's result code, or None), ``counters`` (the
    transfer counters of a failed image read, or None).
    """

    kind: str = "error"

    def __init__(self, message: str, *, result: Optional[int] = None,
                 counters: Optional[TransferCounters] = None) -> None:
        super().__init__(message)
        self.message = message
        self.result = result
        self.counters = counters

    def __str__(self) -> str:
        return self.message


class TimeoutError(Error, builtins.TimeoutError):
    """No answer within the time-out. A server stays silent when it has
    nothing to serve, so this is also how a missing camera, a missing raw
    file or a refused open shows."""

    kind = "timed_out"


class RefusedError(Error):
    """The server answered with a non-zero result code (``result``): 2 the
    driver failed, 4 no such raw file, 7 the image could not be read (nothing
    open, no such frame), 9 refused (a path outside the recording volumes)."""

    kind = "refused"


class TransferError(Error):
    """An image stayed incomplete after the resend rounds; ``counters`` says
    what arrived."""

    kind = "incomplete"


class BadReplyError(Error):
    """An answer of the wrong form, or image data that cannot be decoded."""

    kind = "bad_reply"


class NetworkError(Error):
    """No socket, a failed send, or a host name that does not resolve."""

    kind = "network"


class NotAllowedError(Error):
    """The address lies outside 127.0.0.0/8 in a loopback-only run."""

    kind = "not_allowed"


class ClosedError(Error, ValueError):
    """The camera or raw file was closed."""

    kind = "closed"


class SettingError(Error, ValueError):
    """The camera did not take a setting: ``setting``, ``requested`` and
    ``value`` (what it holds instead)."""

    kind = "setting"

    def __init__(self, setting: str, requested: int, value: int) -> None:
        super().__init__(f"the camera did not take {setting} = {requested}: it holds {value}")
        self.setting = setting
        self.requested = requested
        self.value = value


class _ArgumentError(Error, ValueError):
    kind = "invalid_argument"


_CLASSES = {c.kind: c for c in (TimeoutError, RefusedError, TransferError, BadReplyError,
                                NetworkError, NotAllowedError)}


def _from_library(kind: str, message: str, result: int, counters: dict,
                  needed: int) -> Exception:
    """The exception for an error of the client library (called by _arvex)."""
    if kind == "invalid_argument":
        return _ArgumentError(message)
    if kind == "buffer_too_small":
        return ValueError(f"{message} ({needed} bytes needed)")
    cls = _CLASSES.get(kind, Error)
    if kind == "timed_out" and "silent" not in message:
        message = f"{message}; {_SILENCE}"
    return cls(message, result=result if kind == "refused" else None,
               counters=TransferCounters(**counters)
               if kind == "incomplete" or any(counters.values()) else None)
