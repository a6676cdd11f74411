#!/usr/bin/env python3
"""Runs the benchmark, counts instructions under callgrind, counts
allocations and reads the Windows DLL's footprint; prints one table.

    report.py NATIVE_BUILD_DIR WINDOWS_DLL
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SHORT, LONG = 2_000, 22_000  # loop lengths: their difference cancels set-up
DISABLED_TARGET, ENABLED_TARGET = 10, 40  # instructions over the floor


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def timings(bench_dir):
    # The median of several short repetitions holds better on a busy machine
    # than one long run.
    out = run(os.path.join(bench_dir, "mervak_benchmark"), "--benchmark_format=json",
              "--benchmark_min_time=0.1", "--benchmark_repetitions=5",
              "--benchmark_report_aggregates_only=true")
    per_call = {}
    for row in json.loads(out)["benchmarks"]:
        if row.get("aggregate_name") != "median":
            continue
        name, threads = re.match(r"(.*)/real_time/threads:(\d+)", row["run_name"]).groups()
        # CPU time per iteration is each thread's own cost of one call.
        per_call[(name, int(threads))] = row["cpu_time"]
    return per_call


def instructions(bench_dir, case):
    counter = os.path.join(bench_dir, "mervak_bench_count")
    totals = []
    with tempfile.TemporaryDirectory() as scratch:
        for iterations in (SHORT, LONG):
            out_file = os.path.join(scratch, "callgrind.out")
            run("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, counter, case,
                str(iterations))
            with open(out_file) as f:
                totals.append(int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1)))
    return (totals[1] - totals[0]) / (LONG - SHORT)


def shared_stores(bench_dir, case):
    """Stores per call to memory outside the calling thread's stack, from
    valgrind's memory trace: any would be a cache line threads could share."""
    counter = os.path.join(bench_dir, "mervak_bench_count")
    short, long_ = 200, 1200
    totals = []
    with tempfile.TemporaryDirectory() as scratch:
        for iterations in (short, long_):
            trace = os.path.join(scratch, "trace")
            out = run("valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + trace, counter, case,
                      str(iterations))
            stack = int(re.search(r"stack (0x[0-9a-f]+)", out).group(1), 16)
            stores = 0
            with open(trace) as f:
                for line in f:
                    if line.startswith(" S ") or line.startswith(" M "):
                        address = int(line[3:line.index(",")], 16)
                        stores += abs(address - stack) > (8 << 20)
            totals.append(stores)
    return (totals[1] - totals[0]) / (long_ - short)


def cases(bench_dir):
    # Listed by the benchmark itself, so the two never disagree.
    out = run(os.path.join(bench_dir, "mervak_benchmark"), "--benchmark_list_tests")
    names = []
    for line in out.split():
        name = line.split("/real_time/")[0]
        if name not in names:
            names.append(name)
    return names


def footprint(dll):
    if not os.path.exists(dll):
        return None
    sections = {}
    for line in run("x86_64-w64-mingw32-objdump", "-h", dll).splitlines():
        parts = line.split()
        if len(parts) > 2 and parts[0].isdigit():
            sections[parts[1]] = int(parts[2], 16)
    return os.path.getsize(dll), sections


def floor_of(case):
    if case.startswith("floor/"):
        return None
    kind, what = case.split("/")
    if what in ("disabled", "invalid_type"):
        return "floor/empty_export"
    return "floor/write_%s_%s" % (kind, what.split("_")[1])


def main():
    bench_dir, dll = sys.argv[1], sys.argv[2]
    names = cases(bench_dir)
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        counted = dict(zip(names, pool.map(lambda case: instructions(bench_dir, case), names)))
        shared = dict(zip(names, pool.map(lambda case: shared_stores(bench_dir, case), names)))
    timed = timings(bench_dir)
    allocations = int(run(os.path.join(bench_dir, "mervak_bench_count"), "--allocations", "1000"))

    print("%-20s %9s %9s  %-20s %9s %9s %7s  %s" % (
        "case", "ns/call", "instr", "floor", "floor ns", "floor in", "ratio", "instr over floor"))
    for case in names:
        floor = floor_of(case)
        ns, ins = timed[(case, 1)], counted[case]
        if floor is None:
            print("%-20s %9.2f %9.1f" % (case, ns, ins))
            continue
        over = ins - counted[floor]
        target = DISABLED_TARGET if floor == "floor/empty_export" else ENABLED_TARGET
        print("%-20s %9.2f %9.1f  %-20s %9.2f %9.1f %7.2f  %+.1f (target <= %d: %s)" % (
            case, ns, ins, floor, timed[(floor, 1)], counted[floor], ns / timed[(floor, 1)], over,
            target, "met" if over <= target else "MISSED"))

    threads = sorted({t for (_, t) in timed})
    print("\nns per call on each thread (median of 5), by thread count (must not rise as threads are added):")
    print("%-20s" % "case" + "".join("%9s" % ("%d thr" % t) for t in threads))
    for case in names:
        print("%-20s" % case + "".join("%9.2f" % timed[(case, t)] for t in threads))

    print("\nratio to the floor on as many threads (a shared line written by the library would make it climb):")
    print("%-20s" % "case" + "".join("%9s" % ("%d thr" % t) for t in threads))
    for case in names:
        floor = floor_of(case)
        if floor is not None:
            print("%-20s" % case + "".join("%9.2f" % (timed[(case, t)] / timed[(floor, t)]) for t in threads))

    print("\nstores per call outside the calling thread's stack (valgrind memory trace; any would be")
    print("a cache line that threads could share): " + ", ".join(
        "%s %g" % (case, shared[case]) for case in names if floor_of(case) is not None))

    print("\nallocations across all cases (1000 calls each, first call included): %d" % allocations)
    sizes = footprint(dll)
    if sizes:
        size, sections = sizes
        print("MervakLogLib.dll (stripped): %d bytes; .text %d, .rdata %d, .data %d, .bss %d" % (
            size, sections.get(".text", 0), sections.get(".rdata", 0), sections.get(".data", 0),
            sections.get(".bss", 0)))
    else:
        print("MervakLogLib.dll not built: %s" % dll)


if __name__ == "__main__":
    main()
