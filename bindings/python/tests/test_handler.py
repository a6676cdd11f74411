"""mervakloglib.Handler: the logging module's records, as a trace session
receives them."""

import logging
import logging.config
import os
import subprocess
import sys

import pytest

import levels
import mervakloglib
from mervakloglib import LogType
import standin
from standin import FIELD_NAMES, Session, shown


# Python's levels for each severity of the bridges' table: its named levels
# and the bounds of the range each stands for.
PYTHON_LEVELS = {
    "critical": [logging.CRITICAL, 51, 100],
    "error": [logging.ERROR, 49],
    "warning": [logging.WARNING, 39],
    "information": [logging.INFO, 29],
    "debug": [logging.DEBUG, 19],
    "trace": [5, 1],
}


def level_table():
    rows = []
    for (severity, exception), log_type in levels.severities().items():
        for level in PYTHON_LEVELS[severity]:
            rows.append(pytest.param(level, exception, log_type,
                                     id="%s %d%s" % (severity, level, " with exception" if exception else "")))
    return rows


@pytest.fixture
def logger():
    """A logger of its own that passes every record to a Handler."""
    logger = logging.getLogger("mervak.test")
    logger.setLevel(1)
    logger.propagate = False
    handler = mervakloglib.Handler()
    logger.addHandler(handler)
    yield logger
    logger.removeHandler(handler)


class Collect(logging.Handler):
    """The records a logger passed on, to format them as the handler did."""

    def __init__(self):
        super().__init__()
        self.records = []

    def emit(self, record):
        self.records.append(record)


@pytest.mark.parametrize("level, with_exception, log_type", level_table())
def test_every_row_of_the_level_table(every_level, logger, level, with_exception, log_type):
    logger.log(level, "at %d", level, exc_info=ValueError("boom") if with_exception else None)
    [event] = every_level.take()
    expected = "at %d" % level + ("\nValueError: boom" if with_exception else "")
    assert shown(event) == (log_type, FIELD_NAMES[log_type], expected)


def test_a_formatter_shapes_the_text_and_it_arrives_whole(every_level, logger):
    logger.handlers[0].setFormatter(logging.Formatter("%(levelname)s|%(name)s|%(message)s"))
    logger.warning("na\u00efve \U0001F600\nsecond line \ud800")
    [event] = every_level.take()
    # The lone surrogate reaches the session as written; the consumer shows U+FFFD.
    assert shown(event) == (3, "Info", "WARNING|mervak.test|na\u00efve \U0001F600\nsecond line \ufffd")
    assert event.payload == "WARNING|mervak.test|na\u00efve \U0001F600\nsecond line \ud800\0".encode(
        "utf-16-le", "surrogatepass")


def raise_boom():
    raise ValueError("boom \u00e9")


@pytest.mark.parametrize(
    "log, log_type",
    [
        (lambda logger: logger.exception("failed"), LogType.EXCEPTION),
        (lambda logger: logger.critical("failed", exc_info=True), LogType.EXCEPTION),
        (lambda logger: logger.warning("failed", exc_info=True), LogType.EXCEPTION),
        (lambda logger: logger.info("failed", exc_info=True), LogType.INFO),
    ],
    ids=["exception()", "critical", "warning", "info"],
)
def test_an_exception_arrives_with_its_traceback(every_level, logger, log, log_type):
    collect = Collect()
    logger.addHandler(collect)
    try:
        raise_boom()
    except ValueError:
        log(logger)
    [event] = every_level.take()
    [record] = collect.records
    text = logging.Formatter().format(record)
    assert text.startswith("failed\nTraceback (most recent call last):\n")
    assert 'raise ValueError("boom \\u00e9")' in text and text.endswith("\nValueError: boom \u00e9")
    assert shown(event) == (log_type, FIELD_NAMES[log_type], text)


def test_exc_info_without_an_exception_is_no_exception(every_level, logger):
    logger.error("no exception is being handled", exc_info=True)
    [event] = every_level.take()
    assert shown(event)[:2] == (2, "Critical")


def always(record):
    return LogType.ALWAYS


def test_dict_config_names_the_handler_and_its_log_type(every_level):
    logging.config.dictConfig({
        "version": 1,
        "disable_existing_loggers": False,
        "formatters": {"plain": {"format": "%(levelname)s %(message)s"}},
        "handlers": {
            "mervak": {"class": "mervakloglib.Handler", "level": "INFO", "formatter": "plain"},
            "always": {"class": "mervakloglib.Handler", "formatter": "plain", "log_type": "ext://test_handler.always"},
        },
        "loggers": {
            "configured": {"handlers": ["mervak"], "level": "DEBUG", "propagate": False},
            "configured.always": {"handlers": ["always"], "level": "DEBUG", "propagate": False},
        },
    })
    try:
        configured = logging.getLogger("configured")
        configured.debug("below the handler's level")
        configured.info("kept")
        configured.error("an error")
        logging.getLogger("configured.always").debug("always")
        assert [shown(e) for e in every_level.take()] == [
            (3, "Info", "INFO kept"), (2, "Critical", "ERROR an error"), (0, "Always", "DEBUG always")]
    finally:
        for name in ("configured", "configured.always"):
            for handler in logging.getLogger(name).handlers[:]:
                logging.getLogger(name).removeHandler(handler)
                handler.close()


def test_a_log_type_function_overrides_the_table(every_level):
    handler = mervakloglib.Handler(log_type=lambda record: LogType.DEBUG if record.name == "chatty" else 0)
    for name, level in [("chatty", logging.CRITICAL), ("quiet", logging.DEBUG)]:
        handler.handle(logging.makeLogRecord({"name": name, "levelno": level, "msg": name}))
    assert [shown(e) for e in every_level.take()] == [(4, "Debug", "chatty"), (0, "Always", "quiet")]


class RecordsErrors(mervakloglib.Handler):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.errors = []

    def handleError(self, record):
        import sys

        self.errors.append((record.getMessage(), sys.exc_info()[0]))


def fail(error):
    def raising(*args):
        raise error
    return raising


class FailingFormatter(logging.Formatter):
    def format(self, record):
        raise KeyError("no such field")


@pytest.mark.parametrize(
    "make_handler, error",
    [
        (lambda: RecordsErrors(log_type=fail(RuntimeError("log_type failed"))), RuntimeError),
        (lambda: RecordsErrors(log_type=lambda record: True), TypeError),
        (lambda: RecordsErrors(log_type=lambda record: "3"), TypeError),
        (lambda: RecordsErrors(log_type=lambda record: 2**40), OverflowError),
    ],
    ids=["log_type raises", "log_type gives a bool", "log_type gives a str", "log_type beyond 32 bits"],
)
def test_a_failure_goes_to_handle_error(every_level, make_handler, error):
    handler = make_handler()
    handler.handle(logging.makeLogRecord({"msg": "lost", "levelno": logging.ERROR}))
    assert handler.errors == [("lost", error)]
    assert every_level.take() == []


def test_a_formatter_that_fails_goes_to_handle_error(every_level):
    handler = RecordsErrors()
    handler.setFormatter(FailingFormatter())
    handler.handle(logging.makeLogRecord({"msg": "lost", "levelno": logging.ERROR}))
    assert handler.errors == [("lost", KeyError)]
    assert every_level.take() == []


@pytest.fixture
def unloadable(monkeypatch):
    """A DLL that does not load, in a process where nothing has reported it yet."""
    monkeypatch.setattr(mervakloglib, "_exports", None)
    monkeypatch.setattr(mervakloglib, "_unloadable_reported", False)
    monkeypatch.setattr(mervakloglib, "_load_library", fail(OSError("no DLL for this Python")))


def test_a_library_that_does_not_load_is_reported_once_then_records_are_dropped(unloadable):
    first, second = RecordsErrors(), RecordsErrors()
    for handler in (first, second, first):
        for text in ("lost", "lost again"):
            handler.handle(logging.makeLogRecord({"msg": text, "levelno": logging.ERROR}))
    assert first.errors == [("lost", OSError)] and second.errors == []
    # Only the handler goes quiet: a direct call still raises, each time.
    for _ in range(2):
        with pytest.raises(OSError, match="no DLL for this Python"):
            mervakloglib.write("x")


UNLOADABLE_PROGRAM = """
import logging, sys
import mervakloglib

logging.raiseExceptions = sys.argv[1] == "raise"
logger = logging.getLogger("service")
logger.addHandler(mervakloglib.Handler())
logger.addHandler(mervakloglib.Handler())
for n in range(3):
    logger.error("record %d", n)
print("still running")
"""


@pytest.mark.parametrize("raise_exceptions", [True, False], ids=["raiseExceptions", "not raiseExceptions"])
def test_on_linux_the_packaged_library_is_reported_once_and_the_program_goes_on(raise_exceptions):
    # The package as installed, with no test hook: this Python cannot load the DLL.
    source = os.path.join(os.path.dirname(__file__), "..", "src")
    ran = subprocess.run([sys.executable, "-c", UNLOADABLE_PROGRAM, "raise" if raise_exceptions else "quiet"],
                         env=dict(os.environ, PYTHONPATH=source), capture_output=True, text=True, timeout=60)
    assert (ran.returncode, ran.stdout) == (0, "still running\n")
    if raise_exceptions:
        assert ran.stderr.count("--- Logging error ---") == 1
        assert ran.stderr.count("Traceback (most recent call last):") == 1
        assert "OSError: mervakloglib runs only in 64-bit Windows Python" in ran.stderr
        assert ran.stderr.count("Arguments: ") == 1 and "Arguments: (0,)" in ran.stderr
    else:
        assert ran.stderr == ""


class CountingFormatter(logging.Formatter):
    """A formatter that counts the records it formats."""

    def __init__(self):
        super().__init__()
        self.formatted = 0

    def format(self, record):
        self.formatted += 1
        return super().format(record)


def test_nothing_is_formatted_while_no_session_enables_the_record(logger):
    counting = CountingFormatter()
    logger.handlers[-1].setFormatter(counting)
    logger.critical("before any session")
    assert counting.formatted == 0
    with Session(level=3) as session:
        logger.debug("above the session's level")
        assert counting.formatted == 0
        logger.info("while a session listens")
        assert counting.formatted == 1
        assert [shown(e) for e in session.take()] == [(3, "Info", "while a session listens")]
    logger.critical("after it stopped")
    assert counting.formatted == 1


def test_a_skipped_record_never_takes_the_handlers_lock(logger):
    handler = logger.handlers[-1]
    handler.acquire()  # held: a record that reached the lock would wait here for ever
    try:
        logger.critical("no session: dropped before the lock")
    finally:
        handler.release()


@pytest.fixture
def fresh_listener(monkeypatch):
    """The package's first use again, in this process: the listener registers anew."""
    monkeypatch.setattr(mervakloglib, "_exports", None)


def test_a_listener_that_cannot_register_counts_every_record_as_enabled(fresh_listener, logger):
    standin.fail_next_register(5)  # ERROR_ACCESS_DENIED
    counting = CountingFormatter()
    logger.handlers[-1].setFormatter(counting)
    with Session(level=2) as session:
        assert [mervakloglib.is_enabled(t) for t in LogType] == [True] * 5
        logger.info("formatted, and not written")
        logger.error("written")
        assert counting.formatted == 2
        assert [shown(e) for e in session.take()] == [(2, "Critical", "written")]


def test_without_the_platforms_library_every_record_counts_as_enabled(fresh_listener, monkeypatch):
    library, _ = standin.libraries()
    monkeypatch.setattr(mervakloglib, "_load_library", lambda: (library, None))
    assert [mervakloglib.is_enabled(t) for t in LogType] == [True] * 5


FIRST_RECORD_PROGRAM = """
import logging
import mervakloglib
import standin

mervakloglib._load_library = standin.libraries
with standin.Session(level=3) as session:
    logger = logging.getLogger("service")
    logger.addHandler(mervakloglib.Handler())
    logger.warning("the first record")
    print([standin.shown(e) for e in session.take()])
"""


def test_a_session_started_before_the_first_record_receives_it():
    here = os.path.dirname(__file__)
    path = os.pathsep.join([os.path.join(here, "..", "src"), here])
    ran = subprocess.run([sys.executable, "-c", FIRST_RECORD_PROGRAM], env=dict(os.environ, PYTHONPATH=path),
                         capture_output=True, text=True, timeout=60)
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, "[(3, 'Info', 'the first record')]\n", "")
