#!/usr/bin/env python3
"""Writes the PE checksum of an image into its optional header, as a
release link does, so that the field follows from the file's bytes alone.

    pe_checksum.py IMAGE
"""
import struct
import sys

# The optional header's CheckSum field, from the start of the optional header.
CHECKSUM_OFFSET = 64


def checksum_field(image):
    if image[:2] != b"MZ":
        raise ValueError("not an MZ image")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    return pe + 4 + 20 + CHECKSUM_OFFSET


def pe_checksum(image, field):
    """Sum of the little-endian 16-bit words, the checksum field counted as
    zero, folded to 16 bits at every step, plus the file's length."""
    data = bytearray(image)
    data[field:field + 4] = bytes(4)
    if len(data) % 2:
        data.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    field = checksum_field(image)
    with open(path, "r+b") as f:
        f.seek(field)
        f.write(struct.pack("<I", pe_checksum(image, field)))


if __name__ == "__main__":
    main()
