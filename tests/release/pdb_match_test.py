#!/usr/bin/env python3
"""Checks that a shipped PDB is the one its shipped image names, so that a
debugger loads it and puts the right names on the right addresses:

- the image's debug directory has one CodeView (RSDS) record, naming the PDB
  by file name only, so that no build machine's path is looked up;
- its GUID and age are the PDB's;
- the image exports exactly its named functions, and the PDB's public
  symbols lie at the RVAs they are exported at, and the entry point's symbol
  at the entry point;
- neither file holds a path of the build machine: no /usr/, no /tmp/, no
  checkout path.

    pdb_match_test.py PACKAGE_DIR ARCH IMAGE SOURCE_DIR
        ARCH: x64 or arm64; IMAGE: dll (MervakLogLib.dll) or viewer
        (mervak-watch.exe)
"""
import os
import re
import shutil
import subprocess
import sys

# What each shipped image is named, exports and enters by.
IMAGES = {
    "dll": {"file": "MervakLogLib.dll", "pdb": "MervakLogLib.pdb",
            "exports": ("TraceLoggerWriteA", "TraceLoggerWriteW"), "entry": "DllMain"},
    "viewer": {"file": "mervak-watch.exe", "pdb": "mervak-watch.pdb", "exports": (), "entry": "MervakWatchEntry"},
}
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


def read_image(readobj, image):
    text = run(readobj, "--file-headers", "--sections", "--coff-exports", "--coff-debug-directory", image)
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


def check(package, arch, kind, source):
    if arch not in MACHINES:
        raise Failure("ARCH must be one of %s, not %r" % (", ".join(MACHINES), arch))
    if kind not in IMAGES:
        raise Failure("IMAGE must be one of %s, not %r" % (", ".join(IMAGES), kind))
    expected = IMAGES[kind]
    pdb_name, exported, entry_name = expected["pdb"], expected["exports"], expected["entry"]
    bin_dir = os.path.join(package, arch, "bin")
    image = os.path.join(bin_dir, expected["file"])
    pdb = os.path.join(bin_dir, pdb_name)
    for path in (image, pdb):
        if not os.path.isfile(path):
            raise Failure("no %s" % path)

    machine, entry, image_sections, exports, codeview = read_image(tool("llvm-readobj"), image)
    guid, age, publics, pdb_sections = read_pdb(tool("llvm-pdbutil"), pdb)
    problems = []

    if not machine.startswith(MACHINES[arch]):
        problems.append("%s is a %s image, not %s" % (image, machine, MACHINES[arch]))

    if len(codeview) != 1:
        problems.append("the image has %d CodeView debug records, not 1" % len(codeview))
    else:
        record = codeview[0]
        if record["signature"] != RSDS:
            problems.append("the CodeView record's signature is 0x%08X, not RSDS" % record["signature"])
        if record["name"] != pdb_name:
            problems.append("the image names its PDB %r, not %r (no directory, no drive)" % (record["name"], pdb_name))
        # Signature, GUID, age, the name and its terminating NUL: nothing
        # hidden after the name that llvm-readobj would not print.
        if record["size"] != 4 + 16 + 4 + len(pdb_name) + 1:
            problems.append("the CodeView record is %d bytes, not one naming only %s" % (record["size"], pdb_name))
        if record["guid"] != guid:
            problems.append("the image's PDB GUID %s is not the PDB's %s" % (record["guid"], guid))
        if record["age"] != age:
            problems.append("the image's PDB age %d is not the PDB's %d" % (record["age"], age))

    if pdb_sections != image_sections:
        problems.append("the PDB's section headers %s are not the image's %s" % (pdb_sections, image_sections))

    def public_rva(name):
        found = publics.get(name, [])
        if len(found) != 1:
            problems.append("the PDB has %d public symbols %s, not 1" % (len(found), name))
            return None
        flags, segment, offset = found[0]
        if "function" not in flags:
            problems.append("the PDB's public %s is not flagged as a function (%s)" % (name, flags))
        if segment not in image_sections:
            problems.append("the PDB's public %s is in section %d, which the image lacks" % (name, segment))
            return None
        return image_sections[segment][1] + offset

    if sorted(exports) != sorted(exported):
        problems.append("the image exports %s, not %s" % (sorted(exports), sorted(exported)))
    for name in exported:
        rvas = exports.get(name, [])
        rva = public_rva(name)
        if len(rvas) != 1:
            problems.append("the image exports %s %d times, not once" % (name, len(rvas)))
        elif rva is not None and rva != rvas[0]:
            problems.append("the PDB puts %s at RVA 0x%X, the image exports it at 0x%X" % (name, rva, rvas[0]))
    rva = public_rva(entry_name)
    if rva is not None and rva != entry:
        problems.append("the PDB puts %s at RVA 0x%X, the entry point is 0x%X" % (entry_name, rva, entry))

    for path in (image, pdb):
        for found in machine_paths(path, source):
            problems.append("%s holds a build-machine path: %r" % (path, found))

    if problems:
        raise Failure("%s and %s do not match:\n  %s" % (image, pdb, "\n  ".join(problems)))
    print("%s: %s names %s, GUID %s age %d, and the PDB is that GUID and age"
          % (arch, expected["file"], pdb_name, guid, age))
    print("%s: no build-machine path in either file" % arch)
    placed = ["%s at 0x%X" % (name, exports[name][0]) for name in exported]
    placed.append("%s (the entry point) at 0x%X" % (entry_name, entry))
    print("%s: %s in both" % (arch, ", ".join(placed)))


def main():
    if len(sys.argv) != 5:
        sys.stderr.write("usage: pdb_match_test.py PACKAGE_DIR ARCH IMAGE SOURCE_DIR\n")
        return 2
    try:
        check(*sys.argv[1:])
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
