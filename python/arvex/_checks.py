"""Argument checks: a clear TypeError or ValueError before anything reaches the library."""

from __future__ import annotations

import math
import operator
from typing import Union

from . import _arvex

U32 = 0xFFFFFFFF


def integer(value: object, name: str, low: int = 0, high: int = U32) -> int:
    """An int (or anything with __index__) within low..high."""
    if isinstance(value, float):
        raise TypeError(f"{name} must be an integer, not float")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} = {number} is outside {low}..{high}")
    return number


def milliseconds(value: object, name: str = "timeout") -> int:
    """Seconds (int or float, 0.001 up to the library's longest time-out) as whole milliseconds."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name} must be a number of seconds, not {type(value).__name__}")
    seconds = float(value)
    longest = _arvex.MAX_TIMEOUT_MS / 1000
    if math.isnan(seconds) or not 0.001 <= seconds <= longest:
        raise ValueError(f"{name} = {value} s is outside 0.001..{longest:g} s")
    return max(1, round(seconds * 1000))


def host(value: object) -> str:
    if not isinstance(value, str):
        raise TypeError(f"host must be a str, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError("host contains a NUL character")
    return value


def text8(value: Union[str, bytes], name: str) -> bytes:
    """A path or folder as the server reads it: 8-bit text (Latin-1)."""
    if isinstance(value, bytes):
        return value
    if not isinstance(value, str):
        raise TypeError(f"{name} must be str or bytes, not {type(value).__name__}")
    try:
        return value.encode("latin-1")
    except UnicodeEncodeError:
        raise ValueError(f"{name} {value!r} has characters outside Latin-1, which the server "
                         "reads paths as") from None
