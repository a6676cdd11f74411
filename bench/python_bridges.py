"""The cost of a logging record through mervakloglib.Handler, beside the
logging module's NullHandler, with no session and with a stand-in session at
level 4. Not a test: it passes or fails nothing.

    /usr/bin/python3 bench/python_bridges.py [BUILD_DIR [PACKAGE_SOURCE]]

BUILD_DIR holds the Linux library and the stand-in's (default
build/default); PACKAGE_SOURCE the package's source folder (default the
checkout's bindings/python/src). Each case runs five rounds, the cases side
by side in each; the median of ns per record is printed, one line a case:
name<TAB>ns<TAB>- (bytes are not counted here).
"""

import ctypes
import logging
import os
import statistics
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "default"))
sys.path.insert(0, sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "bindings", "python", "src"))

import mervakloglib  # noqa: E402

library = ctypes.CDLL(os.path.join(build, "libMervakLogLib.so"))
if hasattr(mervakloglib, "is_enabled"):
    # The Linux library in place of the wheel's DLL, the stand-in's libadvapi32 in place of the system's.
    listener = ctypes.CDLL(os.path.join(build, "libadvapi32.so"))
    mervakloglib._load_library = lambda: (library, listener)
else:
    mervakloglib._load_library = lambda: library
standin = ctypes.CDLL(os.path.join(build, "libmervak_standin.so"))
standin.MervakStandinStartSession.argtypes = (ctypes.c_char_p, ctypes.c_uint8, ctypes.c_uint64, ctypes.c_uint64)
standin.MervakStandinStartSession.restype = ctypes.c_void_p
standin.MervakStandinStopSession.argtypes = (ctypes.c_void_p,)

ROUNDS = 5
CALLS = 20000


def logger_with(name, handler):
    logger = logging.getLogger(name)
    logger.setLevel(logging.INFO)
    logger.propagate = False
    logger.addHandler(handler)
    return logger


def main():
    null = logger_with("bench.null", logging.NullHandler())
    mervak = logger_with("bench.mervak", mervakloglib.Handler())
    cases = [
        ("python.nullhandler", False, lambda: null.info("Order %s shipped to %s", 42, "Ann")),
        ("python.mervak", False, lambda: mervak.info("Order %s shipped to %s", 42, "Ann")),
        ("python.mervak @4", True, lambda: mervak.info("Order %s shipped to %s", 42, "Ann")),
    ]
    times = {name: [] for name, _, _ in cases}
    for _ in range(ROUNDS):
        for name, with_session, call in cases:
            session = standin.MervakStandinStartSession(
                b"5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", 4, 0, 0) if with_session else None
            try:
                call()
                times[name].append(timeit.timeit(call, number=CALLS) / CALLS * 1e9)
            finally:
                if session:
                    standin.MervakStandinStopSession(session)
    for name, _, _ in cases:
        print("%s\t%.0f\t-" % (name, statistics.median(times[name])))


main()
