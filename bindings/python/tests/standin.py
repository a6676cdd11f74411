"""The stand-in trace facility's session API (standin_sessions.h), for the
tests: the Linux library that MERVAK_TEST_STANDIN names."""

import ctypes
import os
from typing import List, NamedTuple


class _Field(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("in_type", ctypes.c_uint32),
        ("decoded", ctypes.c_uint32),
        ("value", ctypes.c_char_p),
    ]


class _Event(ctypes.Structure):
    _fields_ = [
        ("decode_error", ctypes.c_char_p),
        ("provider_name", ctypes.c_char_p),
        ("event_name", ctypes.c_char_p),
        ("level", ctypes.c_uint32),
        ("field_count", ctypes.c_uint32),
        ("fields", ctypes.POINTER(_Field)),
        ("payload", ctypes.POINTER(ctypes.c_uint8)),
        ("payload_size", ctypes.c_uint32),
    ]


_api = ctypes.CDLL(os.environ["MERVAK_TEST_STANDIN"])
_api.MervakStandinFailNextRegister.argtypes = (ctypes.c_uint32,)
_api.MervakStandinFailNextRegister.restype = None
_api.MervakStandinStartSession.argtypes = (ctypes.c_char_p, ctypes.c_uint8, ctypes.c_uint64, ctypes.c_uint64)
_api.MervakStandinStartSession.restype = ctypes.c_void_p
_api.MervakStandinStopSession.argtypes = (ctypes.c_void_p,)
_api.MervakStandinStopSession.restype = None
_api.MervakStandinTakeEvents.argtypes = (ctypes.c_void_p,)
_api.MervakStandinTakeEvents.restype = ctypes.c_void_p
_api.MervakStandinEventCount.argtypes = (ctypes.c_void_p,)
_api.MervakStandinEventCount.restype = ctypes.c_uint32
_api.MervakStandinEventAt.argtypes = (ctypes.c_void_p, ctypes.c_uint32)
_api.MervakStandinEventAt.restype = ctypes.POINTER(_Event)
_api.MervakStandinFreeEvents.argtypes = (ctypes.c_void_p,)
_api.MervakStandinFreeEvents.restype = None

# The name of the one field of an event, by its log type.
FIELD_NAMES = ["Always", "Exception", "Critical", "Info", "Debug"]

MERVAK = "{5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}"


class Field(NamedTuple):
    name: str
    in_type: int  # 1 UTF-16 string, 2 8-bit string
    value: bytes  # UTF-8 for UTF-16 strings (U+FFFD for unpaired surrogates), else the bytes


class Event(NamedTuple):
    provider: str
    name: str
    level: int
    fields: List[Field]
    payload: bytes


def libraries():
    """The package's loader hook under the tests: the Linux library in place of
    the DLL, and the stand-in's libadvapi32 in place of the system's."""
    return ctypes.CDLL(os.environ["MERVAK_TEST_LIBRARY"]), ctypes.CDLL(os.environ["MERVAK_TEST_ADVAPI32"])


def fail_next_register(status):
    """Makes the process's next registration of a provider fail with status."""
    _api.MervakStandinFailNextRegister(status)


class Session:
    """A session that enables a provider while it is open."""

    def __init__(self, provider_id=MERVAK, level=0, match_any=0, match_all=0):
        self._handle = _api.MervakStandinStartSession(provider_id.encode(), level, match_any, match_all)
        if not self._handle:
            raise ValueError("the stand-in refused provider id %r" % provider_id)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        _api.MervakStandinStopSession(self._handle)

    def take(self) -> List[Event]:
        events = _api.MervakStandinTakeEvents(self._handle)
        try:
            taken = []
            for index in range(_api.MervakStandinEventCount(events)):
                e = _api.MervakStandinEventAt(events, index).contents
                if e.decode_error is not None:
                    raise AssertionError("an event did not decode: " + e.decode_error.decode())
                fields = [Field(f.name.decode(), f.in_type, f.value) for f in e.fields[: e.field_count]]
                taken.append(Event(e.provider_name.decode(), e.event_name.decode(), e.level, fields,
                                   ctypes.string_at(e.payload, e.payload_size)))
            return taken
        finally:
            _api.MervakStandinFreeEvents(events)


def shown(event):
    """A UTF-16 event's level, its one field's name and its text."""
    assert len(event.fields) == 1 and event.fields[0].in_type == 1
    return event.level, event.fields[0].name, event.fields[0].value.decode()
