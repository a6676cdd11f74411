"""Write log messages as ETW TraceLogging events of the provider "Mervak".

    import mervakloglib
    from mervakloglib import LogType

    mervakloglib.write("service started")                 # LogType.INFO
    mervakloglib.write("disk full", LogType.CRITICAL)
    mervakloglib.write(b"raw 8-bit bytes", LogType.DEBUG)

Each call writes at most one event, and only while a trace session enables
the provider at the event's level. Nothing is returned, and nothing is raised
for an event that was not written.

The wheel holds the MervakLogLib.dll of its own architecture (win_amd64 or
win_arm64) beside this file, and only that file is loaded.
"""

import ctypes
import enum
import os
import threading

__all__ = ["LogType", "write"]
__version__ = "1.0.0"


class LogType(enum.IntEnum):
    """The event's level; its one field is named after the type."""

    ALWAYS = 0  # written while any session enables the provider
    EXCEPTION = 1
    CRITICAL = 2
    INFO = 3
    DEBUG = 4


# By absolute path, so that no other MervakLogLib.dll on the search path (the
# current folder, PATH) is loaded in place of this package's own.
_DLL_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "MervakLogLib.dll")

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1


def _load_library():
    return ctypes.CDLL(_DLL_PATH)


_exports = None
_exports_lock = threading.Lock()


def _functions():
    global _exports
    if _exports is None:
        with _exports_lock:
            if _exports is None:
                library = _load_library()
                write_a = library.TraceLoggerWriteA
                write_a.argtypes = (ctypes.c_char_p, ctypes.c_int32)
                write_a.restype = None
                # UTF-16 code units, never ctypes.c_wchar_p: wchar_t is
                # UTF-32 on other platforms, and a str's lone surrogates
                # would not survive it.
                write_w = library.TraceLoggerWriteW
                write_w.argtypes = (ctypes.POINTER(ctypes.c_uint16), ctypes.c_int32)
                write_w.restype = None
                _exports = (write_a, write_w)
    return _exports


def write(message, log_type=LogType.INFO):
    """Writes message as one "Mervak" event at the level of log_type.

    message:  str, written as its UTF-16 code units (TraceLoggerWriteW),
              unpaired surrogates too; bytes, written unchanged
              (TraceLoggerWriteA) and recorded as an 8-bit string that
              consumers decode with a code page of their own; or None, an
              empty message. Either kind ends at its first NUL.
    log_type: a LogType, or any int in 32 bits: the library writes nothing
              for values outside 0 to 4.

    Raises TypeError for a message of another type or a log_type that is not
    an int, OverflowError for a log_type outside 32 bits; OSError if the DLL
    cannot be loaded. Safe to call from any thread.
    """
    if not isinstance(log_type, int):
        raise TypeError("log_type must be a LogType or an int, not %s" % type(log_type).__name__)
    if not _INT32_MIN <= log_type <= _INT32_MAX:
        raise OverflowError("log_type must fit in 32 bits")
    if message is None:
        message = ""
    if isinstance(message, str):
        units = message.encode("utf-16-le", "surrogatepass") + b"\0\0"
        buffer = (ctypes.c_uint16 * (len(units) // 2)).from_buffer_copy(units)
        _functions()[1](buffer, int(log_type))
    elif isinstance(message, bytes):
        _functions()[0](message, int(log_type))
    else:
        raise TypeError("message must be str, bytes or None, not %s" % type(message).__name__)
