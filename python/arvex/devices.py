"""Camera and RawFile: one session each on an Arvex server, images as numpy arrays."""

from __future__ import annotations

import enum
import time
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, Union

import numpy as np

from . import _arvex
from . import _checks as check
from .errors import ClosedError, Error, SettingError, TimeoutError
from .records import (AppliedSetting, CalibrationProgress, CommandAnswer, DeviceDescription,
                      DiskProgress, ImageInfo, TransferCounters, TriggerIndex)

__all__ = ["Source", "Camera", "RawFile", "DEFAULT_PORT_BASE"]

DEFAULT_PORT_BASE: int = _arvex.DEFAULT_PORT_BASE
_DEFAULT_TIMEOUT = _arvex.DEFAULT_TIMEOUT_MS / 1000
_DEFAULT_PACKET_SIZE = _arvex.DEFAULT_PACKET_SIZE
_DEFAULT_ROUNDS = _arvex.DEFAULT_RESEND_ROUNDS
_DEFAULT_RECEIVE_BUFFER = _arvex.DEFAULT_RECEIVE_BUFFER_BYTES

Progress = Callable[[int, int], Any]


class Source(enum.IntEnum):
    """Where an image comes from."""

    LIVE = 0    #: the camera's next live image (a raw file: its frames in a loop)
    MEMORY = 1  #: frame ``index`` of the camera's memory recording, or of the raw file
    INDEX = 2   #: the same, by index


class _Device:
    """What cameras and raw files share: the session, images, status, parameters."""

    _default_source = Source.LIVE

    def __init__(self, host: str, *, port_base: int, timeout: float, packet_size: int,
                 rounds: int, receive_buffer: int, loopback_only: bool) -> None:
        self._host = check.host(host)
        self._options = dict(
            host=self._host,
            port_base=check.integer(port_base, "port_base", 1, 65534),
            timeout_ms=check.milliseconds(timeout),
            packet_size=_packet_size(packet_size),
            resend_rounds=_rounds(rounds),
            receive_buffer_bytes=check.integer(receive_buffer, "receive_buffer", 0, 2**31 - 1),
            loopback_only=bool(loopback_only))
        self._session = _arvex.Session()
        self._closed = True

    # --- the session -------------------------------------------------------

    def _connect_and(self, open_device: Callable[[Any], None]) -> None:
        if not self._closed:
            return
        self._session.connect(**self._options)
        try:
            open_device(self._session)
        except BaseException:
            self._session.disconnect()
            raise
        self._closed = False

    def _open_session(self) -> Any:
        if self._closed:
            raise ClosedError(f"{self!r} is closed")
        return self._session

    def close(self) -> None:
        """Ends the session on the server and releases the socket. Closing
        twice does nothing."""
        if self._closed:
            return
        self._closed = True
        try:
            self._session.close()
        finally:
            self._session.disconnect()

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb) -> None:
        if exc_type is None:
            self.close()
            return
        # The exception in flight says more than a failed close would.
        try:
            self.close()
        except Error:
            pass

    @property
    def host(self) -> str:
        return self._host

    @property
    def port_base(self) -> int:
        return self._options["port_base"]

    @property
    def timeout(self) -> float:
        """Seconds to wait for each answer (and each quiet spell of a transfer)."""
        return self._options["timeout_ms"] / 1000

    @timeout.setter
    def timeout(self, seconds: float) -> None:
        ms = check.milliseconds(seconds)
        if not self._closed:
            self._session.set_timeout(ms)
        self._options["timeout_ms"] = ms

    @property
    def packet_size(self) -> int:
        """Bytes of each image datagram, header included (32..65507)."""
        return self._options["packet_size"]

    @packet_size.setter
    def packet_size(self, size: int) -> None:
        size = _packet_size(size)
        if not self._closed:
            self._session.set_packet_size(size)
        self._options["packet_size"] = size

    @property
    def rounds(self) -> int:
        """Resend rounds before a read gives up (0..100)."""
        return self._options["resend_rounds"]

    @rounds.setter
    def rounds(self, rounds: int) -> None:
        rounds = _rounds(rounds)
        if not self._closed:
            self._session.set_resend_rounds(rounds)
        self._options["resend_rounds"] = rounds

    def nop(self) -> None:
        """Asks the server for an acknowledgement."""
        self._open_session().nop()

    # --- images ------------------------------------------------------------

    def read(self, out: Optional[np.ndarray] = None, *, source: Union[Source, int, None] = None,
             index: int = 0, progress: Optional[Progress] = None) -> np.ndarray:
        """One image as a numpy array.

        uint8 (height, width) up to 8 bits, uint16 (height, width) for 9..16
        bits, (height, width, 3) uint8 or uint16 for RGB; a JPEG transfer is
        decoded to the same shape in uint8. With ``out`` the pixels land in
        that array (C-contiguous, of exactly the image's shape and dtype,
        else ValueError) and it is returned; without, one array is allocated
        at the image's size. ``source`` is a Source (a camera's default:
        LIVE; a raw file's: INDEX) and ``index`` the frame for MEMORY and
        INDEX. ``progress(received, total)`` is called as segments arrive.
        The GIL is released while the image travels.
        """
        session = self._open_session()
        if source is None:
            source = self._default_source
        return session.read(out, check.integer(source, "source", 0, 2),
                            check.integer(index, "index"), progress)

    def read_frames(self, count: Optional[int] = None, *, start: int = 0,
                    out: Optional[np.ndarray] = None, source: Union[Source, int] = Source.INDEX,
                    progress: Optional[Progress] = None) -> np.ndarray:
        """Frames start .. start + count - 1 as one array (count, height,
        width[, 3]); count None: up to the last recorded frame. With ``out``
        (its first axis ``count`` long) the frames land there."""
        start = check.integer(start, "start")
        if count is None:
            count = self._recorded_frames() - start
            if count <= 0:
                raise ValueError(f"no recorded frame from {start} on")
        count = check.integer(count, "count", 1)
        if out is not None:
            if not isinstance(out, np.ndarray) or out.ndim < 3 or out.shape[0] != count:
                raise ValueError(f"out must be an array of {count} frames, not "
                                 f"{getattr(out, 'shape', type(out).__name__)}")
            frames, first = out, 0
        else:
            image = self.read(source=source, index=start, progress=progress)
            frames = np.empty((count,) + image.shape, image.dtype)
            frames[0] = image
            first = 1
        for i in range(first, count):
            self.read(out=frames[i], source=source, index=start + i, progress=progress)
        return frames

    def _recorded_frames(self) -> int:
        raise NotImplementedError

    @property
    def counters(self) -> TransferCounters:
        """Transfer counters of the last read (also of a failed one)."""
        return TransferCounters(**self._session.last_read_counters())

    @property
    def total_counters(self) -> TransferCounters:
        """Transfer counters of the whole session."""
        return TransferCounters(**self._session.total_counters())

    @property
    def last_image(self) -> Optional[ImageInfo]:
        """How the last image came (format, encoding, counters), or None."""
        info = self._session.last_image()
        return None if info is None else ImageInfo._from(info)

    # --- status, parameters, settings -------------------------------------

    def status(self) -> Tuple[int, ...]:
        """The device's six status words (the simulated camera: flags 0x1
        open, 0x2 live, 0x4 grabbing, 0x8 writing to disk, 0x10 calibrating,
        0x20 calibrated; frames in memory; memory capacity in frames; live
        counter; frames written by the last write-to-disk; temperature in
        0.1 degrees C)."""
        return self._open_session().status()

    def geometry(self) -> Tuple[int, ...]:
        """The 16 words of the streaming geometry."""
        return self._open_session().geometry()

    def get_parameter(self, parameter: int) -> Tuple[int, int]:
        return self._open_session().get_parameter(check.integer(parameter, "parameter"))

    def get_text_parameter(self, parameter: int) -> str:
        """A text parameter (35 the description, 1016 the driver)."""
        return self._open_session().get_text_parameter(check.integer(parameter, "parameter"))

    def get_parameter_bytes(self, parameter: int) -> bytes:
        return self._open_session().get_parameter_bytes(check.integer(parameter, "parameter"))

    def set_parameter(self, parameter: int, value: int) -> None:
        self._open_session().set_parameter(check.integer(parameter, "parameter"),
                                           check.integer(value, "value"))

    def get_setting(self, setting: Union[str, int]) -> int:
        """A setting by name ("bits", "width", "height") or id."""
        return self._open_session().get_setting(_setting_id(setting))

    def apply_setting(self, setting: Union[str, int], value: int) -> AppliedSetting:
        """Sets, refreshes and reads back: ``.value`` is what the device
        decided, ``.taken`` whether it is what was asked."""
        return AppliedSetting(**self._open_session().apply_setting(
            _setting_id(setting), check.integer(value, "value")))

    @property
    def bits(self) -> int:
        """Bits per pixel (8, 10, 12, 16; 24 and 48 RGB)."""
        return self.get_setting("bits")

    @property
    def width(self) -> int:
        return self.get_setting("width")

    @property
    def height(self) -> int:
        return self.get_setting("height")

    def command(self, sub_command: int, args: Sequence[int] = ()) -> CommandAnswer:
        """Any sub-command with up to 36 u32 arguments; the answer comes back
        whatever its result."""
        if len(args) > _arvex.MAX_COMMAND_ARGS:
            raise ValueError(f"{len(args)} arguments; a command carries at most "
                             f"{_arvex.MAX_COMMAND_ARGS}")
        words = [check.integer(a, "argument") for a in args]
        return CommandAnswer(**self._open_session().command(
            check.integer(sub_command, "sub_command"), words))

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<arvex.{type(self).__name__} {self._host}:{self.port_base} {self._what()} {state}>"

    def _what(self) -> str:
        return ""


def _packet_size(size: int) -> int:
    return check.integer(size, "packet_size", _arvex.MIN_PACKET_SIZE, _arvex.MAX_PACKET_SIZE)


def _rounds(rounds: int) -> int:
    return check.integer(rounds, "rounds", 0, _arvex.MAX_RESEND_ROUNDS)


def _setting_id(setting: Union[str, int]) -> int:
    if isinstance(setting, str):
        found = _arvex.setting_id(setting)
        if found is None:
            raise ValueError(f"unknown setting {setting!r}; names: "
                             f"{', '.join(_arvex.setting_names())} (or a setting id)")
        return found
    return check.integer(setting, "setting")


class Camera(_Device):
    """The camera of an Arvex camera server, opened for this session.

    ``with arvex.Camera("127.0.0.1") as cam:`` opens it (enumerating first),
    and closes it on leaving. Keyword options: ``port_base`` (camera server;
    raw files on port_base + 1), ``memory_mb`` (camera memory to allocate),
    ``timeout`` (seconds per answer), ``packet_size`` (whole image datagram
    in bytes), ``rounds`` (resend rounds), ``receive_buffer`` (socket receive
    buffer in bytes), ``loopback_only`` (refuse addresses outside
    127.0.0.0/8).
    """

    def __init__(self, host: str, *, port_base: int = DEFAULT_PORT_BASE,
                 memory_mb: int = _arvex.DEFAULT_MEMORY_MB, timeout: float = _DEFAULT_TIMEOUT,
                 packet_size: int = _DEFAULT_PACKET_SIZE, rounds: int = _DEFAULT_ROUNDS,
                 receive_buffer: int = _DEFAULT_RECEIVE_BUFFER,
                 loopback_only: bool = False) -> None:
        super().__init__(host, port_base=port_base, timeout=timeout, packet_size=packet_size,
                         rounds=rounds, receive_buffer=receive_buffer,
                         loopback_only=loopback_only)
        self.memory_mb = check.integer(memory_mb, "memory_mb")
        self._grab_frames = 0
        self.info: Optional[DeviceDescription] = None
        self.open()

    def open(self) -> None:
        """Opens the camera again after close() (the constructor opens it)."""
        def open_camera(session: Any) -> None:
            session.open_camera(self.memory_mb)
            self.info = DeviceDescription._from(session.describe_camera())
        self._connect_and(open_camera)

    def _what(self) -> str:
        return "camera"

    # --- settings ----------------------------------------------------------

    def set(self, *, bits: Optional[int] = None, width: Optional[int] = None,
            height: Optional[int] = None) -> Dict[str, int]:
        """Applies the given settings in this order, each refreshed and read
        back; returns what the camera holds. A value the camera does not take
        raises SettingError (the settings before it stay applied)."""
        held: Dict[str, int] = {}
        for name, value in (("bits", bits), ("width", width), ("height", height)):
            if value is None:
                continue
            applied = self.apply_setting(name, value)
            if not applied.taken:
                raise SettingError(name, applied.requested, applied.value)
            held[name] = applied.value
        return held

    @_Device.bits.setter  # type: ignore[attr-defined]
    def bits(self, value: int) -> None:
        self.set(bits=value)

    @_Device.width.setter  # type: ignore[attr-defined]
    def width(self, value: int) -> None:
        self.set(width=value)

    @_Device.height.setter  # type: ignore[attr-defined]
    def height(self, value: int) -> None:
        self.set(height=value)

    def set_setting(self, setting: Union[str, int], value: int) -> None:
        """Sets without reading back (the camera acknowledges whatever it decided)."""
        self._open_session().set_setting(_setting_id(setting), check.integer(value, "value"))

    def refresh_settings(self) -> int:
        """Makes the settings record active; returns the bytes of one image."""
        return self._open_session().refresh_settings()

    def query_setting(self, setting: Union[str, int], selector: int) -> int:
        """Selector 0 minimum, 1 maximum, 2 default, 3 step, 4 writable,
        5 number of values, 0x100 + i value i."""
        return self._open_session().query_setting(_setting_id(setting),
                                                  check.integer(selector, "selector"))

    def read_default_settings(self) -> None:
        self._open_session().read_default_settings()

    def read_camera_settings(self) -> None:
        self._open_session().read_camera_settings()

    def validate_settings(self) -> None:
        self._open_session().validate_settings()

    def read_settings_from_flash(self) -> None:
        self._open_session().read_settings_from_flash()

    def write_settings_to_flash(self) -> None:
        self._open_session().write_settings_to_flash()

    def reset(self) -> None:
        self._open_session().reset()

    def set_live(self, on: bool) -> None:
        self._open_session().set_live(bool(on))

    # --- memory recording and calibration ---------------------------------

    def grab(self, frames: int = 0, trigger: int = 0) -> None:
        """Starts recording into camera memory: ``frames`` frames (0: until
        full), ``trigger`` the trigger position."""
        frames = check.integer(frames, "frames")
        self._open_session().start_grab(frames, check.integer(trigger, "trigger"))
        self._grab_frames = frames

    def stop_grab(self) -> int:
        """Ends the recording; returns the frames recorded."""
        return self._open_session().stop_grab()

    def trigger_index(self) -> TriggerIndex:
        return TriggerIndex(**self._open_session().trigger_index())

    def wait_grab(self, timeout: float = 60.0) -> TriggerIndex:
        """Waits until the recording grab() started holds its frames (a
        grab of a given count); raises arvex.TimeoutError after ``timeout``
        seconds."""
        if self._grab_frames == 0:
            raise ValueError("wait_grab() needs a grab() of a given number of frames")
        deadline = time.monotonic() + check.milliseconds(timeout) / 1000
        while True:
            index = self.trigger_index()
            if index.frames_recorded >= self._grab_frames:
                return index
            if time.monotonic() > deadline:
                raise TimeoutError(f"{index.frames_recorded} of {self._grab_frames} frames "
                                   f"recorded after {timeout} s")
            time.sleep(0.01)

    def _recorded_frames(self) -> int:
        return self.trigger_index().frames_recorded

    def calibrate(self, mode: int = 0) -> None:
        self._open_session().calibrate(check.integer(mode, "mode"))

    def calibration_progress(self) -> CalibrationProgress:
        return CalibrationProgress(**self._open_session().calibration_progress())

    # --- recording to the server's volumes --------------------------------

    def record_to_disk(self, folder: Union[str, bytes], volumes: str = "", *, options: int = 0,
                       pass_through: int = 0) -> None:
        """Starts write-to-disk into ``folder`` (relative to each volume,
        "\\" or "/" separators) on the volumes with these letters ("DE";
        empty: the server's first). A path outside the volumes is refused
        (RefusedError, result 9)."""
        if not isinstance(volumes, str):
            raise TypeError(f"volumes must be a str of drive letters, not {type(volumes).__name__}")
        self._open_session().start_write_to_disk(
            check.text8(folder, "folder"), volumes.replace(",", "").replace(" ", ""),
            check.integer(options, "options"), check.integer(pass_through, "pass_through"))

    def stop_recording(self) -> None:
        """Stops write-to-disk (the server removes recordings under 1 MiB)."""
        self._open_session().stop_write_to_disk()

    def disk_progress(self) -> DiskProgress:
        return DiskProgress(*self._open_session().write_to_disk_progress())

    def save_raw_file(self, path: Union[str, bytes], start: int = 0, count: int = 0,
                      folder_chars: int = 0) -> None:
        """Saves memory frames start .. start + count - 1 (count 0: to the
        end) as a raw file at ``path`` inside the recording volumes; the
        first ``folder_chars`` characters name the folder that becomes the
        server's download folder."""
        self._open_session().save_raw_file(check.text8(path, "path"), check.integer(start, "start"),
                                           check.integer(count, "count"),
                                           check.integer(folder_chars, "folder_chars"))


class RawFile(_Device):
    """Raw file ``number`` of an Arvex raw-file server (port_base + 1), opened
    for this session: ``info`` describes it (format, frames), ``read(index=k)``
    gives frame k. Keyword options as for Camera."""

    _default_source = Source.INDEX

    def __init__(self, host: str, number: int, *, port_base: int = DEFAULT_PORT_BASE,
                 timeout: float = _DEFAULT_TIMEOUT, packet_size: int = _DEFAULT_PACKET_SIZE,
                 rounds: int = _DEFAULT_ROUNDS, receive_buffer: int = _DEFAULT_RECEIVE_BUFFER,
                 loopback_only: bool = False) -> None:
        super().__init__(host, port_base=port_base, timeout=timeout, packet_size=packet_size,
                         rounds=rounds, receive_buffer=receive_buffer,
                         loopback_only=loopback_only)
        self.number = check.integer(number, "number", 0, 0xFFFF)
        self.info: Optional[DeviceDescription] = None
        self.open()

    def open(self) -> None:
        """Opens the raw file again after close() (the constructor opens it)."""
        def open_raw(session: Any) -> None:
            session.open_raw_file(self.number)
            self.info = DeviceDescription._from(session.raw_file_info(self.number))
        self._connect_and(open_raw)

    @property
    def frames(self) -> int:
        """Frames in the file."""
        assert self.info is not None
        return self.info.frames

    def _recorded_frames(self) -> int:
        return self.frames

    def _what(self) -> str:
        return f"raw file {self.number}"
