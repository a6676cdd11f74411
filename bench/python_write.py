"""The cost of mervakloglib.write() on the Linux library, beside its floor:
the same message, encoded beforehand, handed straight to the UTF-16 export
through ctypes, with and without the encoding in the time. Not a test: it passes or fails nothing.

    /usr/bin/python3 bench/python_write.py [BUILD_DIR]     (default build/default)

Each case is timed with no session (the library returns after its flag test,
so the time is Python's and ctypes') and with a stand-in session that enables
the provider at every level (the library builds and delivers the event too).
Nanoseconds per call: the median of 15 rounds of timeit.
"""

import ctypes
import os
import statistics
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bindings", "python", "src"))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "default"))

import mervakloglib  # noqa: E402

library = ctypes.CDLL(os.path.join(build, "libMervakLogLib.so"))
# The Linux library in place of the wheel's DLL, the stand-in's libadvapi32 in place of the system's.
listener = ctypes.CDLL(os.path.join(build, "libadvapi32.so"))
mervakloglib._load_library = lambda: (library, listener)
standin = ctypes.CDLL(os.path.join(build, "libmervak_standin.so"))
standin.MervakStandinStartSession.argtypes = (ctypes.c_char_p, ctypes.c_uint8, ctypes.c_uint64, ctypes.c_uint64)
standin.MervakStandinStartSession.restype = ctypes.c_void_p
standin.MervakStandinStopSession.argtypes = (ctypes.c_void_p,)
standin.MervakStandinTakeEvents.argtypes = (ctypes.c_void_p,)
standin.MervakStandinTakeEvents.restype = ctypes.c_void_p
standin.MervakStandinFreeEvents.argtypes = (ctypes.c_void_p,)

# Its own function object: the package sets the types of library.TraceLoggerWriteW.
write_w = library["TraceLoggerWriteW"]
write_w.argtypes = (ctypes.c_char_p, ctypes.c_int32)
write_w.restype = None

CALLS = 2000
ROUNDS = 15


def ns_per_call(call, session):
    times = []
    for _ in range(ROUNDS):
        times.append(timeit.timeit(call, number=CALLS) / CALLS * 1e9)
        if session:  # what the session received is freed outside the timing
            standin.MervakStandinFreeEvents(standin.MervakStandinTakeEvents(session))
    return statistics.median(times)


def main():
    print("ns per call (median of %d rounds of %d calls), Python %s" % (ROUNDS, CALLS, sys.version.split()[0]))
    print("%-32s %12s %12s" % ("case", "no session", "session"))
    for length in (16, 4096):
        text = ("abcdefghijklmnop" * (length // 16 + 1))[:length]
        encoded = text.encode("utf-16-le") + b"\0\0"
        cases = [
            ("write(str), %d chars" % length, lambda: mervakloglib.write(text)),
            ("floor: encode and call W, %d" % length,
             lambda: write_w(text.encode("utf-16-le", "surrogatepass") + b"\0\0", 3)),
            ("floor: call W, %d" % length, lambda: write_w(encoded, 3)),
        ]
        for name, call in cases:
            disabled = ns_per_call(call, None)
            session = standin.MervakStandinStartSession(b"5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", 0, 0, 0)
            try:
                enabled = ns_per_call(call, session)
            finally:
                standin.MervakStandinStopSession(session)
            print("%-32s %12.0f %12.0f" % (name, disabled, enabled))


main()
