"""mervakloglib against the Linux library on the stand-in: what a trace
session receives for each kind of message and log type."""

import ctypes
import os
import sysconfig

import pytest

import mervakloglib
from mervakloglib import LogType
from standin import FIELD_NAMES, Event, Field, Session

UTF16, BYTES = 1, 2


def utf16_payload(units_text):
    return units_text.encode("utf-16-le", "surrogatepass") + b"\0\0"


def event(log_type, in_type, value, payload):
    return Event("Mervak", "Mervak", log_type, [Field(FIELD_NAMES[log_type], in_type, value)], payload)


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
        ("x", True, TypeError),
        ("x", False, TypeError),
        ("x", 2**31, OverflowError),
        ("x", -(2**31) - 1, OverflowError),
    ],
)
def test_wrong_types_raise_and_write_nothing(session, message, log_type, error):
    with pytest.raises(error):
        mervakloglib.write(message, log_type)
    assert session.take() == []


class IndexOnly:
    """An integer-like value that is not an int, as numpy's integers are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("log_type", [LogType.CRITICAL, 2, IndexOnly(2)], ids=["LogType", "int", "__index__"])
def test_integer_like_log_types_are_accepted(session, log_type):
    mervakloglib.write("x", log_type)
    mervakloglib.write(b"x", log_type)
    assert [e.level for e in session.take()] == [2, 2]


@pytest.mark.parametrize("log_type", [5, -1, 2**31 - 1, -(2**31), IndexOnly(7)])
def test_other_ints_are_passed_and_the_library_ignores_them(every_level, log_type):
    mervakloglib.write("ignored", log_type)
    mervakloglib.write(b"ignored", log_type)
    assert every_level.take() == []


def test_the_version_comes_only_from_installed_metadata():
    # The wheels test reads it from an installed wheel's metadata.
    with pytest.raises(AttributeError, match="not an installed package"):
        mervakloglib.__version__
    with pytest.raises(AttributeError):
        mervakloglib.no_such_name


def pe_header(machine):
    """The start of a PE file: the DOS header pointing at "PE\\0\\0" and the machine."""
    return b"MZ" + bytes(58) + (64).to_bytes(4, "little") + b"PE\0\0" + machine.to_bytes(2, "little") + bytes(18)


X64, ARM64, I386 = 0x8664, 0xAA64, 0x14C


@pytest.mark.parametrize(
    "python_platform, dll, refusal",
    [
        ("linux-x86_64", pe_header(X64), r"only in 64-bit Windows Python: its wheels are win_amd64 \(x64 Python\) "
         r"and win_arm64 \(ARM64 Python\), and this Python is linux-x86_64"),
        ("macosx-11.0-arm64", pe_header(ARM64), r"win_amd64 .* win_arm64 .* this Python is macosx-11.0-arm64"),
        ("win32", pe_header(X64), r"win_amd64 .* win_arm64 .* this Python is win32, for which there is none"),
        ("win-arm64", pe_header(X64), r"this mervakloglib is the win_amd64 wheel, and this Python is win-arm64: "
         r"install the win_arm64 wheel \(mervakloglib-<version>-py3-none-win_arm64.whl\)"),
        ("win-amd64", pe_header(ARM64), r"is the win_arm64 wheel, .* install the win_amd64 wheel"),
        ("win-amd64", pe_header(X64), None),
        ("win-arm64", pe_header(ARM64), None),
        # Nothing to judge by: the loader says what is wrong with the file.
        ("win-amd64", pe_header(I386), None),
        ("win-amd64", b"not a DLL", None),
        ("win-amd64", None, None),
    ],
    ids=["linux", "macos", "win32", "x64 DLL, ARM64 Python", "ARM64 DLL, x64 Python", "x64", "ARM64",
         "other machine", "not PE", "no DLL"],
)
def test_the_packaged_loader_names_the_wheel_this_python_needs(
        packaged_loader, monkeypatch, tmp_path, python_platform, dll, refusal):
    path = tmp_path / "MervakLogLib.dll"
    if dll is not None:
        path.write_bytes(dll)
    monkeypatch.setattr(mervakloglib, "_DLL_PATH", str(path))
    monkeypatch.setattr(sysconfig, "get_platform", lambda: python_platform)
    loaded = []
    monkeypatch.setattr(ctypes, "CDLL", lambda name, *args, **kwargs: loaded.append(name))
    if refusal is None:
        packaged_loader()
        assert loaded == [str(path), "advapi32"]
    else:
        with pytest.raises(OSError, match=refusal):
            packaged_loader()
        assert loaded == []


def test_the_packaged_dll_is_loaded_by_absolute_path_beside_the_package(packaged_loader, monkeypatch):
    loaded = []
    monkeypatch.setattr(ctypes, "CDLL", lambda name, *args, **kwargs: loaded.append(name))
    monkeypatch.setattr(sysconfig, "get_platform", lambda: "win-amd64")
    packaged_loader()
    package_folder = os.path.dirname(os.path.abspath(mervakloglib.__file__))
    assert loaded == [os.path.join(package_folder, "MervakLogLib.dll"), "advapi32"]
    assert os.path.isabs(loaded[0])


# The sessions' levels, whether the last one stops before the writes, and
# the log types written then (ALWAYS to DEBUG, 1 for written).
SESSION_REQUESTS = [
    ([], False, "00000"),
    ([0], False, "11111"),
    ([1], False, "11000"),
    ([2], False, "11100"),
    ([3], False, "11110"),
    ([4], False, "11111"),
    ([5], False, "11111"),
    ([255], False, "11111"),
    ([4], True, "00000"),
    ([1, 3], False, "11110"),
    ([1, 3], True, "11000"),
]


@pytest.mark.parametrize("levels, last_stops, written", SESSION_REQUESTS,
                         ids=["none", "0", "1", "2", "3", "4", "5", "255", "disabled", "1 and 3", "1 and 3, 3 stopped"])
def test_is_enabled_answers_true_exactly_where_the_library_writes(levels, last_stops, written):
    sessions = [Session(level=level) for level in levels]
    if last_stops:
        sessions.pop().__exit__(None, None, None)
    try:
        enabled, wrote = "", ""
        for log_type in LogType:
            enabled += "1" if mervakloglib.is_enabled(log_type) else "0"
            mervakloglib.write("type %d" % log_type, log_type)
            wrote += "1" if any([s.take() for s in sessions]) else "0"
    finally:
        for session in sessions:
            session.__exit__(None, None, None)
    assert (wrote, enabled) == (written, written)


@pytest.mark.parametrize("log_type", [-1, 5, 255, 2**31 - 1, -(2**31)])
def test_is_enabled_is_false_for_other_log_types(every_level, log_type):
    assert mervakloglib.is_enabled(log_type) is False


@pytest.mark.parametrize("log_type, error", [(True, TypeError), (1.0, TypeError), ("1", TypeError), (2**31, OverflowError)])
def test_is_enabled_refuses_what_write_refuses(log_type, error):
    with pytest.raises(error):
        mervakloglib.is_enabled(log_type)


def test_is_enabled_is_false_where_the_library_does_not_load(monkeypatch):
    monkeypatch.setattr(mervakloglib, "_exports", None)
    monkeypatch.setattr(mervakloglib, "_load_library", lambda: (_ for _ in ()).throw(OSError("no DLL")))
    with Session(level=0):
        assert [mervakloglib.is_enabled(t) for t in LogType] == [False] * 5
