"""The records arvex hands out: descriptions, counters, progress."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Optional, Tuple

__all__ = [
    "TransferCounters",
    "ImageInfo",
    "ServerIdentity",
    "DeviceDescription",
    "AppliedSetting",
    "TriggerIndex",
    "CalibrationProgress",
    "DiskProgress",
    "CommandAnswer",
]


@dataclass(frozen=True)
class TransferCounters:
    """Image traffic of one read (or of a whole session)."""

    received: int = 0         #: data segments with a valid header
    missing: int = 0          #: segments absent when a transfer was judged, summed over rounds
    resend_requests: int = 0  #: resend requests sent
    resent: int = 0           #: segments that came in answer to a resend
    duplicates: int = 0       #: segments that came a second time
    stray: int = 0            #: datagrams that belonged to no request or transfer
    kernel_drops: int = 0     #: datagrams the kernel dropped at the socket (buffer full)
    in_place: int = 0         #: segments the kernel read straight into their place


@dataclass(frozen=True)
class ImageInfo:
    """How the last image came: its format, the server's encoding, the transfer."""

    width: int
    height: int
    bits: int              #: the device's bits per pixel (8, 10, 12, 16, 24, 48)
    channels: int          #: 1 gray, 3 RGB
    bytes_per_sample: int  #: 1 (uint8) or 2 (uint16)
    sample_bits: int       #: bits that carry a value: ``bits`` per channel, 8 for a decoded JPEG
    row_stride: int
    bytes: int
    encoding: str          #: "raw", "jpeg-parts" or "jpeg"
    jpeg_parts: Tuple[int, ...]
    send_size: int         #: bytes on the wire
    segments: int
    resend_rounds: int
    counters: TransferCounters

    @classmethod
    def _from(cls, d: dict) -> "ImageInfo":
        return cls(**{**d, "counters": TransferCounters(**d["counters"])})


@dataclass(frozen=True)
class ServerIdentity:
    """The network identity a server states in its discovery answer."""

    mac: Optional[int]  #: 48 bits, or None when the server has none
    mac_text: str
    address: str
    mask: str
    mtu: int


@dataclass(frozen=True)
class DeviceDescription:
    """A camera or a raw file as the server describes it."""

    model_code: int
    model: str             #: "Vantrel Elm"
    serial_number: int
    serial: str            #: "25-0100-0001"
    microblaze_version: str
    firmware_version: str
    arvex_version: str     #: a camera's: "1 (0002-00-01)"; empty for a raw file
    text: str              #: the device's text; a raw file's path
    width: int             #: a camera's largest format; a raw file's format
    height: int
    bits: int
    frames_per_second: int
    frames: int            #: raw files: frame count
    first_frame: int       #: raw files
    frame_stride: int      #: raw files
    words: Tuple[int, ...]
    server: ServerIdentity

    @classmethod
    def _from(cls, d: dict) -> "DeviceDescription":
        return cls(**{**d, "server": ServerIdentity(**d["server"])})


@dataclass(frozen=True)
class AppliedSetting:
    """A setting set, refreshed and read back."""

    id: int
    requested: int
    value: int        #: what the camera holds now
    image_bytes: int  #: bytes of one image after the refresh

    @property
    def taken(self) -> bool:
        return self.value == self.requested


@dataclass(frozen=True)
class TriggerIndex:
    frames_recorded: int
    trigger_position: int
    trigger_frame: int
    trigger_time_ms: int


@dataclass(frozen=True)
class CalibrationProgress:
    done: int
    total: int
    complete: bool


@dataclass(frozen=True)
class DiskProgress:
    """Write-to-disk progress in the driver's words (the simulated camera:
    frames written, volumes, MiB written, state 0 recording, 1 stopped,
    2 write error, 3 volume nearly full)."""

    frames: int
    volumes: int
    mebibytes: int
    state: int


@dataclass(frozen=True)
class CommandAnswer:
    """The answer to any sub-command: an acknowledgement, or a reply with its values."""

    acknowledgement: bool
    result: int
    sub_command: int
    value_length: int
    values: bytes

    def word(self, index: int) -> int:
        """Little-endian u32 number ``index`` of the values (0 past the end)."""
        if not 0 <= index < len(self.values) // 4:
            return 0
        return int.from_bytes(self.values[4 * index:4 * index + 4], "little")
