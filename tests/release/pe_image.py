#!/usr/bin/env python3
"""The PE facts the release tests need, read from the file's bytes.

    pe_image.py diff A B               which header fields and sections of two
                                       images differ; exit 1 if any byte does
    pe_image.py signed FILE            prints "yes" if FILE has a certificate
                                       table, "no" if not
    pe_image.py signed-diff UNSIGNED SIGNED
                                       checks that SIGNED is UNSIGNED with a
                                       certificate table added, and nothing
                                       else; prints what changed
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
from pe_checksum import pe_checksum  # noqa: E402  the build's own checksum, the one a release carries

FILE_HEADER = [("Machine", "H"), ("NumberOfSections", "H"), ("TimeDateStamp", "I"),
               ("PointerToSymbolTable", "I"), ("NumberOfSymbols", "I"),
               ("SizeOfOptionalHeader", "H"), ("Characteristics", "H")]


def optional_header_fields(pe32_plus):
    word = "Q" if pe32_plus else "I"
    fields = [("Magic", "H"), ("MajorLinkerVersion", "B"), ("MinorLinkerVersion", "B"),
              ("SizeOfCode", "I"), ("SizeOfInitializedData", "I"), ("SizeOfUninitializedData", "I"),
              ("AddressOfEntryPoint", "I"), ("BaseOfCode", "I")]
    if not pe32_plus:
        fields.append(("BaseOfData", "I"))
    fields += [("ImageBase", word), ("SectionAlignment", "I"), ("FileAlignment", "I"),
               ("MajorOperatingSystemVersion", "H"), ("MinorOperatingSystemVersion", "H"),
               ("MajorImageVersion", "H"), ("MinorImageVersion", "H"),
               ("MajorSubsystemVersion", "H"), ("MinorSubsystemVersion", "H"),
               ("Win32VersionValue", "I"), ("SizeOfImage", "I"), ("SizeOfHeaders", "I"),
               ("CheckSum", "I"), ("Subsystem", "H"), ("DllCharacteristics", "H"),
               ("SizeOfStackReserve", word), ("SizeOfStackCommit", word),
               ("SizeOfHeapReserve", word), ("SizeOfHeapCommit", word),
               ("LoaderFlags", "I"), ("NumberOfRvaAndSizes", "I")]
    return fields


DATA_DIRECTORIES = ["Export", "Import", "Resource", "Exception", "Certificate", "BaseRelocation",
                    "Debug", "Architecture", "GlobalPtr", "TLS", "LoadConfig", "BoundImport",
                    "IAT", "DelayImport", "CLRRuntimeHeader", "Reserved"]
SECTION_HEADER = [("Name", "8s"), ("VirtualSize", "I"), ("VirtualAddress", "I"),
                  ("SizeOfRawData", "I"), ("PointerToRawData", "I"), ("PointerToRelocations", "I"),
                  ("PointerToLinenumbers", "I"), ("NumberOfRelocations", "H"),
                  ("NumberOfLinenumbers", "H"), ("Characteristics", "I")]
DEBUG_ENTRY = [("Characteristics", "I"), ("TimeDateStamp", "I"), ("MajorVersion", "H"),
               ("MinorVersion", "H"), ("Type", "I"), ("SizeOfData", "I"),
               ("AddressOfRawData", "I"), ("PointerToRawData", "I")]
CERTIFICATE_DIRECTORY = 4
DEBUG_DIRECTORY = 6


class Image:
    """Where each header field, section and debug record lies in the file."""

    def __init__(self, data):
        self.data = data
        self.regions = []  # (start, end, label), the most specific first
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.fields = {}
        offset = self._fields("FileHeader", FILE_HEADER, pe + 4)
        optional = offset
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic not in (0x10B, 0x20B):
            raise ValueError("unknown optional header magic 0x%X" % magic)
        offset = self._fields("OptionalHeader", optional_header_fields(magic == 0x20B), optional)
        self.data_directory_offset = offset
        self.directories = []
        for index in range(self.fields["OptionalHeader.NumberOfRvaAndSizes"][2]):
            name = DATA_DIRECTORIES[index] if index < len(DATA_DIRECTORIES) else str(index)
            rva, size = struct.unpack_from("<II", data, offset)
            self.directories.append((rva, size))
            self.regions.append((offset, offset + 8, "DataDirectory[%s]" % name))
            offset += 8
        self.sections = []
        for index in range(self.fields["FileHeader.NumberOfSections"][2]):
            values = struct.unpack_from("<" + "".join(f for _, f in SECTION_HEADER), data, offset)
            section = dict(zip((n for n, _ in SECTION_HEADER), values))
            section["Name"] = section["Name"].rstrip(b"\0").decode(errors="replace")
            self._fields("SectionHeader[%s]" % section["Name"], SECTION_HEADER, offset)
            offset += 40
            self.sections.append(section)
        self._debug_records()
        for section in self.sections:
            start = section["PointerToRawData"]
            self.regions.append((start, start + section["SizeOfRawData"], "section %s" % section["Name"]))
        self.regions.append((0, pe, "DOS header and stub"))
        self.regions.append((pe, pe + 4, "PE signature"))
        self.regions.append((0, self.fields["OptionalHeader.SizeOfHeaders"][2], "headers (padding)"))

    def _fields(self, prefix, layout, offset):
        for name, form in layout:
            size = struct.calcsize("<" + form)
            value = struct.unpack_from("<" + form, self.data, offset)[0]
            label = "%s.%s" % (prefix, name)
            self.fields[label] = (offset, size, value)
            self.regions.append((offset, offset + size, label))
            offset += size
        return offset

    def rva_to_offset(self, rva):
        for section in self.sections:
            start = section["VirtualAddress"]
            if start <= rva < start + max(section["VirtualSize"], section["SizeOfRawData"]):
                return section["PointerToRawData"] + rva - start
        return None

    def _debug_records(self):
        if len(self.directories) <= DEBUG_DIRECTORY:
            return
        rva, size = self.directories[DEBUG_DIRECTORY]
        offset = self.rva_to_offset(rva) if size else None
        if offset is None:
            return
        for index in range(size // 28):
            entry = offset + index * 28
            self._fields("DebugDirectory[%d]" % index, DEBUG_ENTRY, entry)
            kind, length, _, raw = struct.unpack_from("<IIII", self.data, entry + 12)
            if kind == 2 and self.data[raw:raw + 4] == b"RSDS":
                self.regions.append((raw + 4, raw + 20, "CodeView record: PDB GUID"))
                self.regions.append((raw + 20, raw + 24, "CodeView record: PDB age"))
                self.regions.append((raw + 24, raw + length, "CodeView record: PDB file name"))

    def label(self, offset):
        for start, end, label in self.regions:
            if start <= offset < end:
                return label
        return "after the last section (overlay)"

    def field(self, name):
        return self.fields[name][2]

    def field_offset(self, name):
        offset, size, _ = self.fields[name]
        return offset, size


def read(path):
    with open(path, "rb") as f:
        return f.read()


def diff(path_a, path_b):
    a, b = read(path_a), read(path_b)
    image = Image(a)
    if len(a) != len(b):
        print("sizes differ: %d and %d bytes" % (len(a), len(b)))
    differing = {}
    for offset in range(min(len(a), len(b))):
        if a[offset] != b[offset]:
            label = image.label(offset)
            first, count = differing.get(label, (offset, 0))
            differing[label] = (first, count + 1)
    for label, (first, count) in sorted(differing.items(), key=lambda item: item[1][0]):
        print("  %-48s %5d byte(s) differ, first at 0x%X" % (label, count, first))
    return 1 if differing or len(a) != len(b) else 0


def signed(path):
    image = Image(read(path))
    has_table = len(image.directories) > CERTIFICATE_DIRECTORY and image.directories[CERTIFICATE_DIRECTORY][1] != 0
    print("yes" if has_table else "no")
    return 0


def signed_diff(unsigned_path, signed_path):
    unsigned, signed_data = read(unsigned_path), read(signed_path)
    before = Image(unsigned)
    after = Image(signed_data)
    problems = []
    certificate_entry = before.data_directory_offset + 8 * CERTIFICATE_DIRECTORY
    checksum = before.field_offset("OptionalHeader.CheckSum")
    if before.directories[CERTIFICATE_DIRECTORY] != (0, 0):
        problems.append("the unsigned image already has a certificate table")
    if before.field("OptionalHeader.CheckSum") != pe_checksum(unsigned, checksum[0]):
        problems.append("the unsigned image's CheckSum is not the PE checksum of its bytes")

    # The certificate table's entry holds a file offset, not an RVA: the
    # table is not loaded, and lies after everything that is.
    table, size = after.directories[CERTIFICATE_DIRECTORY]
    aligned_end = (len(unsigned) + 7) & ~7
    if table != aligned_end:
        problems.append("the certificate table starts at 0x%X, not at the unsigned file's 8-aligned end 0x%X"
                        % (table, aligned_end))
    if table + size != len(signed_data):
        problems.append("the certificate table (0x%X, %d bytes) does not end the file (%d bytes)"
                        % (table, size, len(signed_data)))
    if any(signed_data[len(unsigned):table]):
        problems.append("the padding before the certificate table is not zero")
    if size >= 8:
        length, revision, kind = struct.unpack_from("<IHH", signed_data, table)
        if revision != 0x0200 or kind != 0x0002:
            problems.append("WIN_CERTIFICATE revision 0x%04X type 0x%04X, not 0x0200 (2.0) and 0x0002 (PKCS#7)"
                            % (revision, kind))
        if not (8 < length <= size and (length + 7) & ~7 == size):
            problems.append("WIN_CERTIFICATE length %d does not fill the %d-byte table" % (length, size))
    else:
        problems.append("no certificate table in the signed image")

    allowed = set(range(checksum[0], checksum[0] + checksum[1]))
    allowed |= set(range(certificate_entry, certificate_entry + 8))
    changed = [offset for offset in range(min(len(unsigned), len(signed_data)))
               if unsigned[offset] != signed_data[offset]]
    for offset in changed:
        if offset not in allowed:
            problems.append("byte 0x%X (%s) changed" % (offset, before.label(offset)))
            break
    if after.field("OptionalHeader.CheckSum") != pe_checksum(signed_data, checksum[0]):
        problems.append("the signed image's CheckSum 0x%08X is not the PE checksum of its bytes 0x%08X"
                        % (after.field("OptionalHeader.CheckSum"), pe_checksum(signed_data, checksum[0])))

    if problems:
        for problem in problems:
            print("signed-diff: " + problem)
        return 1
    print("CheckSum 0x%08X -> 0x%08X (at 0x%X); certificate table entry (0, 0) -> (0x%X, %d) (at 0x%X); "
          "%d bytes appended (%d of padding, then the WIN_CERTIFICATE); nothing else changed"
          % (before.field("OptionalHeader.CheckSum"), after.field("OptionalHeader.CheckSum"), checksum[0],
             table, size, certificate_entry, len(signed_data) - len(unsigned), table - len(unsigned)))
    return 0


def main():
    commands = {"diff": (diff, 2), "signed": (signed, 1), "signed-diff": (signed_diff, 2)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + commands[sys.argv[1]][1]:
        sys.stderr.write(__doc__)
        return 2
    command, _ = commands[sys.argv[1]]
    return command(*sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
