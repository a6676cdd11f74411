#!/usr/bin/env python3
"""Runs the benchmark, counts instructions under callgrind (the native
library's, and the shipped x64 DLL's own), counts allocations and reads the
shipped DLLs' footprint; prints one report.

    report.py NATIVE_BENCH_DIR PACKAGE_DIR DLL_COUNTER WATCH_COUNTER
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

DISABLED_TARGET, ENABLED_TARGET = 10, 40  # instructions over the floor
LENGTHS = (0, 16, 256, 4096, 65000)  # message lengths of the enabled cases, in bytes
DLL_TARGETS = {256: 200, 4096: 1000}  # the shipped DLL's instructions per enabled call
WATCH_TARGET = 1000  # the shipped viewer's instructions per event
WATCH_EVENTS = (200, 2200)  # two run lengths, whose difference cancels set-up and the end
WATCH_SIZE_TARGET = 64 * 1024
ALLOCATORS = ("HeapAlloc", "HeapReAlloc", "VirtualAlloc", "LocalAlloc", "GlobalAlloc", "CoTaskMemAlloc")


def message_bytes(case):
    tail = case.rsplit("_", 1)[-1]
    return int(tail) if tail.isdigit() else 16


def loops(case, short=2_000, long_=22_000):
    """Two loop lengths, whose difference cancels set-up; a tenth of them for
    messages of kilobytes, which cost as many instructions a call."""
    scale = 10 if message_bytes(case) >= 4096 else 1
    return short // scale, long_ // scale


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
    totals, lengths = [], loops(case)
    with tempfile.TemporaryDirectory() as scratch:
        for iterations in lengths:
            out_file = os.path.join(scratch, "callgrind.out")
            run("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, counter, case,
                str(iterations))
            with open(out_file) as f:
                totals.append(int(re.search(r"^summary: (\d+)", f.read(), re.M).group(1)))
    return (totals[1] - totals[0]) / (lengths[1] - lengths[0])


def shared_stores(bench_dir, case):
    """Stores per call to memory outside the calling thread's stack, from
    valgrind's memory trace: any would be a cache line threads could share."""
    counter = os.path.join(bench_dir, "mervak_bench_count")
    short, long_ = loops(case, 200, 1200)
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


def image_instructions(command):
    """Instructions run in images that the test loader mapped: callgrind
    finds their code in no object file ("???")."""
    with tempfile.TemporaryDirectory() as scratch:
        out_file = os.path.join(scratch, "callgrind.out")
        run("valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, *command)
        annotated = run("callgrind_annotate", "--inclusive=no", "--threshold=100", out_file)
    return sum(int(line.split()[0].replace(",", ""))
               for line in annotated.splitlines() if line.rstrip().endswith("[???]"))


def dll_instructions(counter, dll, case):
    """The DLL's own instructions per call; set-up cancels between the two
    loop lengths."""
    lengths = loops(case)
    totals = [image_instructions([counter, dll, case, str(iterations)]) for iterations in lengths]
    return (totals[1] - totals[0]) / (lengths[1] - lengths[0])


def watch_instructions(counter, exe, dll):
    """The viewer's own instructions per event: its start, its summary and
    the DLL's one write cancel between the two run lengths."""
    totals = [image_instructions([counter, exe, dll, str(events)]) for events in WATCH_EVENTS]
    return (totals[1] - totals[0]) / (WATCH_EVENTS[1] - WATCH_EVENTS[0])


def readobj(*arguments):
    return run("llvm-readobj-19", *arguments)


def footprint(dll):
    """Size, sections (raw size) and imports of a DLL."""
    sections, imports, name = {}, [], None
    for line in readobj("--sections", dll).splitlines():
        line = line.strip()
        if line.startswith("Name:"):
            name = line.split()[1]
        elif line.startswith("RawDataSize:") and name:
            sections[name] = int(line.split()[1])
    dll_name = None
    for line in readobj("--coff-imports", dll).splitlines():
        line = line.strip()
        if line.startswith("Name:"):
            dll_name = line.split()[1]
        elif line.startswith("Symbol:"):
            imports.append("%s!%s" % (dll_name, line.split()[1]))
    return os.path.getsize(dll), sections, imports


def floor_of(case):
    if case.startswith("floor/"):
        return None
    kind, what = case.split("/")
    if what in ("disabled", "invalid_type"):
        return "floor/empty_export"
    return "floor/write_%s_%s" % (kind, what.split("_")[1])


def main():
    bench_dir, package, dll_counter, watch_counter = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    x64_dll = os.path.join(package, "x64", "bin", "MervakLogLib.dll")
    x64_watch = os.path.join(package, "x64", "bin", "mervak-watch.exe")
    names = cases(bench_dir)
    dll_cases = run(dll_counter, "--list").split()
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        counted = dict(zip(names, pool.map(lambda case: instructions(bench_dir, case), names)))
        shared = dict(zip(names, pool.map(lambda case: shared_stores(bench_dir, case), names)))
        dll_counted = dict(zip(dll_cases, pool.map(lambda case: dll_instructions(dll_counter, x64_dll, case),
                                                   dll_cases)))
        watch_counted = pool.submit(watch_instructions, watch_counter, x64_watch, x64_dll)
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

    print("\ninstructions per call by message length (bytes; W's are half as many code units), absolute:")
    print("the shipped x64 MervakLogLib.dll's own machine code, run through the PE test loader with the")
    print("counter's own sinks for its imports (its return counted; the caller's loop and the sinks not), beside")
    print("the native library's whole call (the benchmark's loop, the call, the library and the C library's")
    print("string length; GCC, the same sources). Each column's floor is its own first row.")
    print("%-16s %11s %11s %11s %11s" % ("case", "A: DLL", "A: native", "W: DLL", "W: native"))
    rows = [("floor", "floor/empty_function", "floor/empty_export"), ("disabled", "disabled", "disabled"),
            ("invalid_type", "invalid_type", "invalid_type")]
    rows += [("%d bytes" % n, "enabled_%d" % n, "enabled_%d" % n) for n in LENGTHS]
    notes = []
    for label, dll_what, native_what in rows:
        cells = []
        for kind in ("A", "W"):
            dll_case = dll_what if dll_what.startswith("floor/") else "%s/%s" % (kind, dll_what)
            native_case = native_what if native_what.startswith("floor/") else "%s/%s" % (kind, native_what)
            cells += [dll_counted.get(dll_case, float("nan")), counted.get(native_case, float("nan"))]
            target = DLL_TARGETS.get(message_bytes(dll_case)) if "enabled" in dll_case else None
            if target is not None:
                notes.append("%s: %.0f (target <= %d: %s)" % (
                    dll_case, dll_counted[dll_case], target, "met" if dll_counted[dll_case] <= target else "MISSED"))
        print("%-16s %11.1f %11.1f %11.1f %11.1f" % ((label,) + tuple(cells)))
    print("the shipped DLL against its targets: " + "; ".join(notes))
    growth = []
    for kind in ("A", "W"):
        first, last = "%s/enabled_%d" % (kind, LENGTHS[-2]), "%s/enabled_%d" % (kind, LENGTHS[-1])
        span = LENGTHS[-1] - LENGTHS[-2]
        growth.append("%s %.3f (DLL), %.3f (native)" % (
            kind, (dll_counted[last] - dll_counted[first]) / span, (counted[last] - counted[first]) / span))
    print("growth from %d to %d bytes, instructions a byte: %s" % (LENGTHS[-2], LENGTHS[-1], "; ".join(growth)))
    per_event = watch_counted.result()
    print("the shipped x64 mervak-watch.exe's own instructions per event (a 64-character UTF-16 message the DLL")
    print("wrote, shown as a text line to a pipe, in buffers of 100 events; its imports sinks, run through the PE")
    print("test loader): %.0f (target <= %d: %s)" % (per_event, WATCH_TARGET,
                                                     "met" if per_event <= WATCH_TARGET else "MISSED"))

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
    for arch in ("x64", "arm64"):
        dll = os.path.join(package, arch, "bin", "MervakLogLib.dll")
        if not os.path.exists(dll):
            print("MervakLogLib.dll (%s) not built: %s" % (arch, dll))
            continue
        size, sections, imports = footprint(dll)
        print("MervakLogLib.dll, %s: %d bytes (target <= 8192: %s); sections %s" % (
            arch, size, "met" if size <= 8192 else "MISSED",
            ", ".join("%s %d" % item for item in sections.items())))
        print("  imports: %s" % ", ".join(imports))
        watch = os.path.join(package, arch, "bin", "mervak-watch.exe")
        if not os.path.exists(watch):
            print("mervak-watch.exe (%s) not built: %s" % (arch, watch))
            continue
        size, sections, imports = footprint(watch)
        allocators = [name for name in imports if name.split("!")[1] in ALLOCATORS]
        print("mervak-watch.exe, %s: %d bytes (target <= %d: %s); sections %s" % (
            arch, size, WATCH_SIZE_TARGET, "met" if size <= WATCH_SIZE_TARGET else "MISSED",
            ", ".join("%s %d" % item for item in sections.items())))
        print("  imports: %s" % ", ".join(imports))
        print("  allocator imported: %s" % (", ".join(allocators) if allocators else "none, so no allocation per event"))


if __name__ == "__main__":
    main()
