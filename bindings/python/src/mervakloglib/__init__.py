"""Write log messages as ETW TraceLogging events of the provider "Mervak".

    import logging
    import mervakloglib
    from mervakloglib import LogType

    mervakloglib.write("service started")                 # LogType.INFO
    mervakloglib.write("disk full", LogType.CRITICAL)
    mervakloglib.write(b"raw 8-bit bytes", LogType.DEBUG)

    logging.getLogger().addHandler(mervakloglib.Handler())  # the logging module's records

Each call writes at most one event, and only while a trace session enables
the provider at the event's level. Nothing is returned, and nothing is raised
for an event that was not written. is_enabled(log_type) tells beforehand
whether a session would receive it, so that a costly message need not be
built; the Handler asks it before it formats a record.

The wheel holds the MervakLogLib.dll of its own architecture (win_amd64 or
win_arm64) beside this file, and only that file is loaded.
"""

import ctypes
import enum
import logging
import operator
import os
import sysconfig
import threading
from typing import TYPE_CHECKING, Callable, NamedTuple, Optional, SupportsIndex, Tuple, Union

__all__ = ["Handler", "LogType", "is_enabled", "log_type_of", "write"]

if TYPE_CHECKING:
    __version__: str  # read from the installed package's metadata on first use


class LogType(enum.IntEnum):
    """The event's level; its one field is named after the type."""

    ALWAYS = 0  # written while any session enables the provider
    EXCEPTION = 1
    CRITICAL = 2
    INFO = 3
    DEBUG = 4


# By absolute path, so that no other MervakLogLib.dll on the search path (the
# current folder, PATH) is loaded in place of this package's own.
_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
_DLL_PATH = os.path.join(_PACKAGE_DIR, "MervakLogLib.dll")

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1

# The wheel each Windows Python needs, by its sysconfig platform; and the
# wheel a DLL belongs to, by the machine its PE header names.
_WHEEL_OF_PYTHON = {"win-amd64": "win_amd64", "win-arm64": "win_arm64"}
_WHEEL_OF_MACHINE = {0x8664: "win_amd64", 0xAA64: "win_arm64"}


def _wheel_of_dll(path: str) -> Optional[str]:
    """The wheel whose DLL path is, from its PE header; None if it says none."""
    try:
        with open(path, "rb") as dll:
            header = dll.read(1024)
    except OSError:
        return None
    if header[:2] != b"MZ" or len(header) < 64:
        return None
    pe = int.from_bytes(header[60:64], "little")
    if header[pe : pe + 4] != b"PE\0\0" or len(header) < pe + 6:
        return None
    return _WHEEL_OF_MACHINE.get(int.from_bytes(header[pe + 4 : pe + 6], "little"))


def _wrong_platform(python_platform: str, dll_wheel: Optional[str]) -> Optional[str]:
    """Why this Python cannot load a DLL of dll_wheel, or None if it can."""
    needed = _WHEEL_OF_PYTHON.get(python_platform)
    if needed is None:
        return (
            "mervakloglib runs only in 64-bit Windows Python: its wheels are win_amd64 (x64 Python) "
            "and win_arm64 (ARM64 Python), and this Python is %s, for which there is none" % python_platform
        )
    if dll_wheel is not None and dll_wheel != needed:
        return "this mervakloglib is the %s wheel, and this Python is %s: install the %s wheel (%s)" % (
            dll_wheel,
            python_platform,
            needed,
            "mervakloglib-<version>-py3-none-%s.whl" % needed,
        )
    return None


def _load_library() -> Tuple[ctypes.CDLL, Optional[ctypes.CDLL]]:
    """The package's DLL, and the system's ADVAPI32 (None if it does not load)."""
    # Said before loading: the loader's own error would be "invalid ELF
    # header", or a bare WinError 193 in a process of the other architecture.
    wrong = _wrong_platform(sysconfig.get_platform(), _wheel_of_dll(_DLL_PATH))
    if wrong is not None:
        raise OSError(wrong)
    dll = ctypes.CDLL(_DLL_PATH)
    try:
        # A known DLL of the system: always System32's, whatever the search path.
        return dll, ctypes.CDLL("advapi32")
    except OSError:
        return dll, None


def _always_enabled(level: int) -> bool:
    return True


def _listener(platform: Optional[ctypes.CDLL]) -> Callable[[int], bool]:
    """Whether a session enables a level, from the package's own registration of
    the provider: no callback (none may call into an interpreter that is
    ending) and no events. A process may register a provider more than once,
    and EventProviderEnabled answers for any of its registrations:
    https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventregister
    https://learn.microsoft.com/en-us/windows/win32/api/evntprov/nf-evntprov-eventproviderenabled
    Where the listener cannot register, every level counts as enabled.
    """
    if platform is None:
        return _always_enabled
    try:
        register = platform.EventRegister
        enabled = platform.EventProviderEnabled
    except AttributeError:
        return _always_enabled
    register.argtypes = (ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64))
    register.restype = ctypes.c_uint32
    registration = ctypes.c_uint64(0)
    if register(_MERVAK_GUID, None, None, ctypes.byref(registration)) != 0 or registration.value == 0:
        return _always_enabled
    # Asked before every record: the handle and the keyword (every Mervak
    # event carries keyword 0) are passed as ready-made 64-bit values, the
    # level as an int, which ctypes converts at half the cost of argtypes.
    enabled.restype = ctypes.c_uint8
    keyword = ctypes.c_uint64(0)
    return lambda level: bool(enabled(registration, level, keyword))


# {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B} in the platform's GUID layout: three
# little-endian integers, then eight bytes.
_MERVAK_GUID = bytes.fromhex("917C2B5E4F0D634AB8E517C9F2A04D6B")

# A log type outside 0 to 4: the DLL registers its provider and writes nothing.
_NO_LOG_TYPE = -1


class _Exports(NamedTuple):
    write_a: Callable[[bytes, int], None]
    # The UTF-16 code units as little-endian bytes (both Windows
    # architectures are little-endian), ending in a two-byte NUL: passed as
    # the bytes object's own buffer, without a copy.
    write_w: Callable[[bytes, int], None]
    # Whether a session enables a level: the listener's answer.
    enabled: Callable[[int], bool]


_exports: Optional[_Exports] = None
_exports_lock = threading.Lock()


def _functions() -> _Exports:
    global _exports
    if _exports is None:
        with _exports_lock:
            if _exports is None:
                library, platform = _load_library()
                write_a = library.TraceLoggerWriteA
                write_a.argtypes = (ctypes.c_char_p, ctypes.c_int32)
                write_a.restype = None
                # Never ctypes.c_wchar_p: wchar_t is UTF-32 on other
                # platforms, and a str's lone surrogates would not survive it.
                write_w = library.TraceLoggerWriteW
                write_w.argtypes = (ctypes.c_char_p, ctypes.c_int32)
                write_w.restype = None
                # The listener first, then the DLL's own registration, so that
                # a session already running reaches the DLL before the first
                # record.
                enabled = _listener(platform)
                write_a(None, _NO_LOG_TYPE)
                _exports = _Exports(write_a, write_w, enabled)
    return _exports


def _log_type_value(log_type: SupportsIndex) -> int:
    # bool is an int, but write("x", True) meaning "Exception" is a mistake.
    if isinstance(log_type, bool):
        raise TypeError("log_type must be a LogType or an int, not bool")
    try:
        value = operator.index(log_type)
    except TypeError:
        raise TypeError("log_type must be a LogType or an int, not %s" % type(log_type).__name__) from None
    if not _INT32_MIN <= value <= _INT32_MAX:
        raise OverflowError("log_type must fit in 32 bits")
    return value


def write(message: Union[str, bytes, None], log_type: SupportsIndex = LogType.INFO) -> None:
    """Writes message as one "Mervak" event at the level of log_type.

    message:  str, written as its UTF-16 code units (TraceLoggerWriteW),
              unpaired surrogates too; bytes, written unchanged
              (TraceLoggerWriteA) and recorded as an 8-bit string that
              consumers decode with a code page of their own; or None, an
              empty message. Either kind ends at its first NUL.
    log_type: a LogType, or any integer in 32 bits (an int, or any object
              with __index__), but not a bool: the library writes nothing for
              values outside 0 to 4.

    Raises TypeError for a message of another type or a log_type that is not
    an integer, OverflowError for a log_type outside 32 bits; OSError if the
    DLL cannot be loaded, naming the wheel this Python needs when it is the
    wrong one. Safe to call from any thread.
    """
    value = _log_type_value(log_type)
    if isinstance(message, str):
        (_exports or _functions()).write_w(message.encode("utf-16-le", "surrogatepass") + b"\0\0", value)
    elif isinstance(message, bytes):
        (_exports or _functions()).write_a(message, value)
    elif message is None:
        (_exports or _functions()).write_w(b"\0\0", value)
    else:
        raise TypeError("message must be str, bytes or None, not %s" % type(message).__name__)


def is_enabled(log_type: SupportsIndex) -> bool:
    """Whether write() may write an event of log_type now.

    False while no trace session enables the provider at log_type's level,
    so that a costly message need not be built:

        if mervakloglib.is_enabled(LogType.DEBUG):
            mervakloglib.write(describe(state), LogType.DEBUG)

    The platform answers, for a registration of the provider that the package
    makes at its first use (with no callback and no events), when the DLL
    registers too. Like the platform's own test it is conservative: it may
    answer True for an event a session then drops, never False for one a
    session would receive. Where the platform cannot answer (that
    registration fails), every log type counts as enabled.

    log_type: as for write(). False for a value outside 0 to 4, which is
              never written.

    Raises TypeError and OverflowError as write() does for a log_type that is
    not one; never raises for the DLL: False where it cannot be loaded (write
    then says why). Safe to call from any thread; it takes no lock.
    """
    value = _log_type_value(log_type)
    if not 0 <= value <= 4:
        return False
    try:
        return (_exports or _functions()).enabled(value)
    except Exception:  # the DLL does not load, or lacks its exports: write() says which
        return False


def log_type_of(record: logging.LogRecord) -> LogType:
    """The log type of a logging record, as every Mervak logging bridge maps it.

    At WARNING or above with an exception (exc_info): EXCEPTION. Otherwise by
    level: 40 and above (ERROR, CRITICAL) CRITICAL, 20 to 39 (INFO, WARNING)
    INFO, below 20 (DEBUG and lower) DEBUG. No record is ALWAYS.
    """
    level = record.levelno
    if level >= logging.WARNING and record.exc_info and record.exc_info[0] is not None:
        return LogType.EXCEPTION
    if level >= logging.ERROR:
        return LogType.CRITICAL
    if level >= logging.INFO:
        return LogType.INFO
    return LogType.DEBUG


# Set once a handler has reported that the DLL does not load; from then on
# every handler drops its records unseen, so that the one report is not
# buried under a traceback for each record.
_unloadable_reported = False
_report_lock = threading.Lock()


class Handler(logging.Handler):
    """A logging handler that writes each record as one "Mervak" event.

    The event holds self.format(record) as UTF-16: the formatter's text, with
    the traceback of an exception. Its log type is log_type_of(record), or
    what log_type(record) returns when it is given. A record that no session
    would receive (is_enabled) is dropped before the handler's filters, lock
    and formatter: it is never formatted. A failure goes to handleError and
    is not raised. A DLL that does not load goes to
    handleError once, for the first record of the process; every later
    record is dropped without a word. By name in logging.config.dictConfig:
    {"class": "mervakloglib.Handler"}. Also a sink of loguru:
    logger.add(mervakloglib.Handler()).
    """

    def __init__(
        self,
        level: Union[int, str] = logging.NOTSET,
        log_type: Optional[Callable[[logging.LogRecord], int]] = None,
    ) -> None:
        super().__init__(level)
        self.log_type: Callable[[logging.LogRecord], int] = log_type or log_type_of
        self._checked: Tuple[Optional[logging.LogRecord], int] = (None, 0)

    def handle(self, record: logging.LogRecord) -> bool:
        """Asks before the lock and the formatter whether a session would
        receive the record, and passes it on to the handler's filters, lock
        and emit only if one would."""
        exports = _exports
        if exports is None:
            if not self._library_loads(record):
                return False
            exports = _functions()
        try:
            log_type = self.log_type(record)
            if type(log_type) is not LogType:  # a LogType needs no check
                log_type = _log_type_value(log_type)
        except Exception:
            self.handleError(record)
            return False
        if not (0 <= log_type <= 4 and exports.enabled(log_type)):
            return False
        # For emit(), which the logging module calls on this thread: another
        # thread's record replaces it, and emit() then works it out again.
        self._checked = (record, log_type)
        return bool(super().handle(record))

    def emit(self, record: logging.LogRecord) -> None:
        if _exports is None and not self._library_loads(record):
            return
        try:
            checked, log_type = self._checked
            if checked is not record:
                log_type = _log_type_value(self.log_type(record))
            write(self.format(record), log_type)
        except Exception:
            self.handleError(record)

    def _library_loads(self, record: logging.LogRecord) -> bool:
        """Loads the DLL; if it does not load, reports that for the first record only."""
        global _unloadable_reported
        if _unloadable_reported:
            return False
        try:
            _functions()
            return True
        except Exception:
            with _report_lock:
                first = not _unloadable_reported
                _unloadable_reported = True
            if first:
                self.handleError(record)
            return False


def _version() -> str:
    import importlib.metadata  # here, not at import: it costs tens of milliseconds

    # The metadata installed beside this very package, not another copy's.
    installed = importlib.metadata.distributions(name="mervakloglib", path=[os.path.dirname(_PACKAGE_DIR)])
    for distribution in installed:
        return distribution.version
    raise AttributeError("mervakloglib has no __version__ here: it is not an installed package")


if not TYPE_CHECKING:

    def __getattr__(name):
        if name == "__version__":
            return _version()
        raise AttributeError("module 'mervakloglib' has no attribute %r" % name)
