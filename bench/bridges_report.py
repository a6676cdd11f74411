#!/usr/bin/env python3
"""What a record costs through each logging bridge, beside its framework's
own path that does the least: with no session (the table "a record that no
session enables", against its goals) and with a stand-in session at level 4.
Runs the .NET harness (bench/dotnet, built on the packages of FEED), the
Python one (bench/python_bridges.py) and the spdlog one
(BUILD_DIR/bench/mervak_spdlog_bench), all on the Linux library of
BUILD_DIR. Not a test: it passes or fails nothing.

    bridges_report.py BUILD_DIR FEED [PACKAGE_SOURCE]

PACKAGE_SOURCE, the Python package's source folder (default the checkout's),
and BUILD_DIR and FEED of another checkout measure that one's bridges.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOLERANCE = 1.05  # a ratio is within its goal when at most the goal plus 5 %

# bridge, its case, its floor, the goal for the ratio of ns, whether bytes
# may not exceed the floor's (and of which case, if another).
ROWS = [
    ("ILogger", "ilogger.mervak", "ilogger.eventsource", 1.0, "ilogger.null"),
    ("Serilog", "serilog.mervak", "serilog.nosink", 1.1, "serilog.nosink"),
    ("NLog", "nlog.mervak", "nlog.nulltarget", 1.1, "nlog.nulltarget"),
    ("log4net", "log4net.mervak", "log4net.emptyappender", 1.1, "log4net.emptyappender"),
    ("spdlog", "spdlog.mervak", "spdlog.nullsink", 1.1, None),
    ("Python logging", "python.mervak", "python.nullhandler", 1.2, None),
]
CONTEXT = [("ILogger", "ilogger.null"), ("NLog", "nlog.emptytarget")]


def parse(out):
    """name<TAB>ns<TAB>bytes lines: {name: (ns, bytes or None)}."""
    rows = {}
    for line in out.splitlines():
        name, ns, size = line.split("\t")
        rows[name] = (float(ns), None if size == "-" else float(size))
    return rows


def dotnet(build, feed):
    env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1", DOTNET_CLI_USE_MSBUILD_SERVER="0",
               MSBUILDDISABLENODEREUSE="1", DOTNET_SKIP_FIRST_TIME_EXPERIENCE="1")
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "bench")
        shutil.copytree(os.path.join(HERE, "dotnet"), project)
        env.update(MERVAK_FEED=os.path.abspath(feed), MERVAK_BENCH_PACKAGES=os.path.join(work, "packages"),
                   TMPDIR=work)
        subprocess.run(["dotnet", "build", "-nologo", "-nodeReuse:false", "-p:UseSharedCompilation=false",
                        "-c", "Release", "-o", os.path.join(work, "out"), project],
                       check=True, capture_output=True, text=True, env=env)
        env["LD_LIBRARY_PATH"] = build
        return parse(subprocess.run(["dotnet", os.path.join(work, "out", "Bridges.dll")], check=True,
                                    capture_output=True, text=True, env=env).stdout)


def python(build, source):
    return parse(subprocess.run(["/usr/bin/python3", os.path.join(HERE, "python_bridges.py"), build, source],
                                check=True, capture_output=True, text=True).stdout)


def spdlog(build):
    return parse(subprocess.run([os.path.join(build, "bench", "mervak_spdlog_bench")], check=True,
                                capture_output=True, text=True, env=dict(os.environ, LD_LIBRARY_PATH=build)).stdout)


def shown_bytes(size):
    return "-" if size is None else "%.0f" % size


def main():
    build, feed = os.path.abspath(sys.argv[1]), sys.argv[2]
    source = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "bindings", "python", "src")
    timed = {**dotnet(build, feed), **python(build, source), **spdlog(build)}

    print("a record that no session enables: ns and bytes a record (median of five runs, the cases side by")
    print('side), "Order {OrderId} shipped to {Customer}" with two arguments, at Information')
    print("%-15s %8s %6s  %-22s %8s %6s %6s  %s" % ("bridge", "ns", "bytes", "floor", "ns", "bytes", "ratio",
                                                   "goal"))
    for bridge, case, floor, goal, bytes_floor in ROWS:
        ns, size = timed[case]
        floor_ns, floor_size = timed[floor]
        ratio = ns / floor_ns
        verdicts = ["ns <= %.1fx: %s" % (goal, "met" if ratio <= goal * TOLERANCE else "MISSED")]
        if bytes_floor is not None:
            limit = timed[bytes_floor][1]
            verdicts.append("bytes <= %s's %.0f: %s" % (bytes_floor, limit, "met" if size <= limit else "MISSED"))
        print("%-15s %8.1f %6s  %-22s %8.1f %6s %6.2f  %s" % (
            bridge, ns, shown_bytes(size), floor, floor_ns, shown_bytes(floor_size), ratio, "; ".join(verdicts)))
    for bridge, case in CONTEXT:
        ns, size = timed[case]
        print("%-15s %8s %6s  %-22s %8.1f %6s" % (bridge, "", "", case, ns, shown_bytes(size)))

    print("\nwith a session at level 4, which writes the record: ns and bytes a record")
    for bridge, case, _, _, _ in ROWS:
        ns, size = timed[case + " @4"]
        print("%-15s %8.1f %6s" % (bridge, ns, shown_bytes(size)))


if __name__ == "__main__":
    main()
