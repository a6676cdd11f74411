#!/usr/bin/env python3
"""Checks that the shipped PDB is the one the shipped DLL names, so that a
debugger loads it and puts the right names on the right addresses:

- the DLL's debug directory has one CodeView (RSDS) record, naming the PDB
  by file name only, so that no build machine's path is looked up;
- its GUID and age are the PDB's;
- the PDB's public symbols TraceLoggerWriteA and TraceLoggerWriteW lie at
  the RVAs the DLL exports them at, and DllMain at the entry point;
- neither file holds a path of the build machine: no /usr/, no /tmp/, no
  checkout path.

    pdb_match_test.py PACKAGE_DIR ARCH SOURCE_DIR     (ARCH: x64 or arm64)
"""
import os
import re
import shutil
import subprocess
import sys

PDB_NAME = "MervakLogLib.pdb"
EXPORTS = ("TraceLoggerWriteA", "TraceLoggerWriteW")
ENTRY_POINT = "DllMain"
MACHINES = {"x64": "IMAGE_FILE_MACHINE_AMD64", "arm64": "IMAGE_FILE_MACHINE_ARM64"}
RSDS = 0x53445352  # "RSDS" read as a little-endian 32-bit number


class Failure(Exception):
    pass


def tool(name):
    # The release's own toolchain, by its versioned name.
    path = shutil.which(name + "-19")
    if path:
        return path
    raise Failure("%s-19 is not on PATH (apt-get install llvm-19)" % name)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stderr))
    return result.stdout


def blocks(text, opener):
    """The bodies of the `opener {` ... `}` blocks of llvm-readobj's output."""
    found = []
    for match in re.finditer(r"^(\s*)%s \{\n(.*?)^\1\}" % re.escape(opener), text, re.M | re.S):
        found.append(match.group(2))
    return found


def value(block, key):
    match = re.search(r"^\s*%s: (.*)$" % re.escape(key), block, re.M)
    if not match:
        raise Failure("llvm-readobj printed no %s in:\n%s" % (key, block))
    return match.group(1).strip()


def number(text):
    return int(text.split()[0], 0)


def read_dll(readobj, dll):
    text = run(readobj, "--file-headers", "--sections", "--coff-exports", "--coff-debug-directory", dll)
    header = value(text, "Machine")
    entry = number(value(text, "AddressOfEntryPoint"))
    sections = {}
    for block in blocks(text, "Section"):
        number_ = int(value(block, "Number"))
        sections[number_] = (value(block, "Name").split()[0], number(value(block, "VirtualAddress")))
    exports = {}
    for block in blocks(text, "Export"):
        name = re.search(r"^\s*Name: ?(.*)$", block, re.M).group(1).strip()
        exports.setdefault(name, []).append(number(value(block, "RVA")))
    codeview = []
    for block in blocks(text, "DebugEntry"):
        if value(block, "Type").startswith("CodeView"):
            codeview.append({
                "signature": number(value(block, "PDBSignature")),
                "guid": value(block, "PDBGUID"),
                "age": number(value(block, "PDBAge")),
                "name": re.search(r"^\s*PDBFileName: ?(.*)$", block, re.M).group(1),
                "size": number(value(block, "SizeOfData")),
            })
    return header, entry, sections, exports, codeview


def read_pdb(pdbutil, pdb):
    text = run(pdbutil, "dump", "--summary", "--publics", "--section-headers", pdb)
    guid = re.search(r"^\s*GUID: (\{[0-9A-F-]+\})$", text, re.M)
    age = re.search(r"^\s*Age: (\d+)$", text, re.M)
    if not guid or not age:
        raise Failure("llvm-pdbutil printed no GUID or age for %s:\n%s" % (pdb, text))
    publics = {}
    for match in re.finditer(r"S_PUB32 \[size = \d+\] `([^`]*)`\n\s*flags = ([^,]*), addr = (\d+):(\d+)", text):
        name, flags, segment, offset = match.groups()
        # llvm-pdbutil prints segment:offset in decimal.
        publics.setdefault(name, []).append((flags, int(segment), int(offset)))
    # The PDB's own copy of the section headers: the one its addresses refer to.
    sections = {}
    for match in re.finditer(r"SECTION HEADER #(\d+)\n\s*(\S+) name\n\s*[0-9A-F]+ virtual size\n"
                             r"\s*([0-9A-F]+) virtual address", text):
        sections[int(match.group(1))] = (match.group(2), int(match.group(3), 16))
    return guid.group(1), int(age.group(1)), publics, sections


def machine_paths(path, source):
    """The build-machine paths found in a file's bytes, as they were found."""
    with open(path, "rb") as f:
        data = f.read()
    needles = {b"/usr/", b"/tmp/", os.path.realpath(source).encode()}
    needles |= {needle.replace(b"/", b"\\") for needle in needles}
    found = set()
    for needle in needles:
        for encoded in (needle, needle.decode().encode("utf-16-le")):
            at = data.find(encoded)
            if at >= 0:
                end = data.find(b"\0", at)
                found.add(data[at:end if end >= 0 else at + 80][:120])
    return sorted(found)


def check(package, arch, source):
    if arch not in MACHINES:
        raise Failure("ARCH must be one of %s, not %r" % (", ".join(MACHINES), arch))
    bin_dir = os.path.join(package, arch, "bin")
    dll = os.path.join(bin_dir, "MervakLogLib.dll")
    pdb = os.path.join(bin_dir, PDB_NAME)
    for path in (dll, pdb):
        if not os.path.isfile(path):
            raise Failure("no %s" % path)

    machine, entry, dll_sections, exports, codeview = read_dll(tool("llvm-readobj"), dll)
    guid, age, publics, pdb_sections = read_pdb(tool("llvm-pdbutil"), pdb)
    problems = []

    if not machine.startswith(MACHINES[arch]):
        problems.append("%s is a %s image, not %s" % (dll, machine, MACHINES[arch]))

    if len(codeview) != 1:
        problems.append("the DLL has %d CodeView debug records, not 1" % len(codeview))
    else:
        record = codeview[0]
        if record["signature"] != RSDS:
            problems.append("the CodeView record's signature is 0x%08X, not RSDS" % record["signature"])
        if record["name"] != PDB_NAME:
            problems.append("the DLL names its PDB %r, not %r (no directory, no drive)" % (record["name"], PDB_NAME))
        # Signature, GUID, age, the name and its terminating NUL: nothing
        # hidden after the name that llvm-readobj would not print.
        if record["size"] != 4 + 16 + 4 + len(PDB_NAME) + 1:
            problems.append("the CodeView record is %d bytes, not one naming only %s" % (record["size"], PDB_NAME))
        if record["guid"] != guid:
            problems.append("the DLL's PDB GUID %s is not the PDB's %s" % (record["guid"], guid))
        if record["age"] != age:
            problems.append("the DLL's PDB age %d is not the PDB's %d" % (record["age"], age))

    if pdb_sections != dll_sections:
        problems.append("the PDB's section headers %s are not the DLL's %s" % (pdb_sections, dll_sections))

    def public_rva(name):
        found = publics.get(name, [])
        if len(found) != 1:
            problems.append("the PDB has %d public symbols %s, not 1" % (len(found), name))
            return None
        flags, segment, offset = found[0]
        if "function" not in flags:
            problems.append("the PDB's public %s is not flagged as a function (%s)" % (name, flags))
        if segment not in dll_sections:
            problems.append("the PDB's public %s is in section %d, which the DLL lacks" % (name, segment))
            return None
        return dll_sections[segment][1] + offset

    for name in EXPORTS:
        rvas = exports.get(name, [])
        rva = public_rva(name)
        if len(rvas) != 1:
            problems.append("the DLL exports %s %d times, not once" % (name, len(rvas)))
        elif rva is not None and rva != rvas[0]:
            problems.append("the PDB puts %s at RVA 0x%X, the DLL exports it at 0x%X" % (name, rva, rvas[0]))
    rva = public_rva(ENTRY_POINT)
    if rva is not None and rva != entry:
        problems.append("the PDB puts %s at RVA 0x%X, the entry point is 0x%X" % (ENTRY_POINT, rva, entry))

    for path in (dll, pdb):
        for found in machine_paths(path, source):
            problems.append("%s holds a build-machine path: %r" % (path, found))

    if problems:
        raise Failure("%s and %s do not match:\n  %s" % (dll, pdb, "\n  ".join(problems)))
    print("%s: the DLL names %s, GUID %s age %d, and the PDB is that GUID and age" % (arch, PDB_NAME, guid, age))
    print("%s: no build-machine path in either file" % arch)
    print("%s: %s at 0x%X, %s at 0x%X, %s (the entry point) at 0x%X in both"
          % (arch, EXPORTS[0], exports[EXPORTS[0]][0], EXPORTS[1], exports[EXPORTS[1]][0], ENTRY_POINT, entry))


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: pdb_match_test.py PACKAGE_DIR ARCH SOURCE_DIR\n")
        return 2
    try:
        check(sys.argv[1], sys.argv[2], sys.argv[3])
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
