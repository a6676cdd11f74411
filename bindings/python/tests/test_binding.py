"""mervakloglib against the Linux library on the stand-in: what a trace
session receives for each kind of message and log type."""

import ctypes
import os

import pytest

import mervakloglib
from mervakloglib import LogType
from standin import Event, Field, Session

# Test-only hook: the Linux library that the test command names, in place of
# the DLL that a wheel puts beside the package.
_packaged_loader = mervakloglib._load_library
mervakloglib._load_library = lambda: ctypes.CDLL(os.environ["MERVAK_TEST_LIBRARY"])

FIELD_NAMES = ["Always", "Exception", "Critical", "Info", "Debug"]
UTF16, BYTES = 1, 2


def utf16_payload(units_text):
    return units_text.encode("utf-16-le", "surrogatepass") + b"\0\0"


def event(log_type, in_type, value, payload):
    return Event("Mervak", "Mervak", log_type, [Field(FIELD_NAMES[log_type], in_type, value)], payload)


@pytest.fixture
def session():
    with Session(level=3) as opened:
        yield opened


@pytest.mark.parametrize("kind", ["str", "bytes"])
def test_every_log_type_at_session_level_3(session, kind):
    for log_type in LogType:
        text = "type %d" % log_type
        mervakloglib.write(text if kind == "str" else text.encode(), log_type)
    expected = []
    for log_type in range(4):  # Debug is above the session's level
        text = "type %d" % log_type
        if kind == "str":
            expected.append(event(log_type, UTF16, text.encode(), utf16_payload(text)))
        else:
            expected.append(event(log_type, BYTES, text.encode(), text.encode() + b"\0"))
    assert session.take() == expected


def test_info_is_the_default_and_log_types_are_the_levels(session):
    mervakloglib.write("default")
    assert [e.level for e in session.take()] == [3]
    assert [int(t) for t in LogType] == [0, 1, 2, 3, 4]
    assert [t.name for t in LogType] == ["ALWAYS", "EXCEPTION", "CRITICAL", "INFO", "DEBUG"]


@pytest.mark.parametrize(
    "message, shown, payload",
    [
        ("na\u00efve \U0001F600 \U0001D11E", "na\u00efve \U0001F600 \U0001D11E".encode(),
         b"n\0a\0\xef\0v\0e\0 \0\x3d\xd8\x00\xde \0\x34\xd8\x1e\xdd\0\0"),
        # Lone surrogates reach the session unchanged; the consumer shows U+FFFD.
        ("a\ud800b\udfff", b"a\xef\xbf\xbdb\xef\xbf\xbd", b"a\0\x00\xd8b\0\xff\xdf\0\0"),
        (None, b"", b"\0\0"),
        ("", b"", b"\0\0"),
        ("ends\0here", b"ends", b"e\0n\0d\0s\0\0\0"),
    ],
    ids=["non-BMP", "lone surrogates", "None", "empty", "embedded NUL"],
)
def test_str_goes_as_its_utf16_code_units(session, message, shown, payload):
    mervakloglib.write(message, LogType.ALWAYS)
    assert session.take() == [event(0, UTF16, shown, payload)]


def test_bytes_go_unchanged(session):
    message = b"caf\xe9 \x80\xff\x01"
    mervakloglib.write(message, LogType.CRITICAL)
    assert session.take() == [event(2, BYTES, message, message + b"\0")]


@pytest.mark.parametrize(
    "message, log_type, error",
    [
        (bytearray(b"x"), LogType.INFO, TypeError),
        (memoryview(b"x"), LogType.INFO, TypeError),
        (3, LogType.INFO, TypeError),
        (["x"], LogType.INFO, TypeError),
        ("x", "3", TypeError),
        ("x", 3.0, TypeError),
        ("x", None, TypeError),
        ("x", 2**31, OverflowError),
        ("x", -(2**31) - 1, OverflowError),
    ],
)
def test_wrong_types_raise_and_write_nothing(session, message, log_type, error):
    with pytest.raises(error):
        mervakloglib.write(message, log_type)
    assert session.take() == []


@pytest.mark.parametrize("log_type", [5, -1, 2**31 - 1, -(2**31)])
def test_other_ints_are_passed_and_the_library_ignores_them(log_type):
    with Session(level=0) as everything:
        mervakloglib.write("ignored", log_type)
        mervakloglib.write(b"ignored", log_type)
        assert everything.take() == []


def test_the_packaged_dll_is_loaded_by_absolute_path_beside_the_package(monkeypatch):
    loaded = []
    monkeypatch.setattr(ctypes, "CDLL", lambda name, *args, **kwargs: loaded.append(name))
    _packaged_loader()
    package_folder = os.path.dirname(os.path.abspath(mervakloglib.__file__))
    assert loaded == [os.path.join(package_folder, "MervakLogLib.dll")]
    assert os.path.isabs(loaded[0])
