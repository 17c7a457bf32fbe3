#!/usr/bin/python3
"""Writes the stored image of a fresh console configuration, built field by field from
the record's layout table alone, so that a test can compare the console's own writer
with it byte for byte.

    fresh_config.py OUTPUT
"""
import struct
import sys

SIZE = 2444

# (offset, bytes) of every field whose fresh value is not zero.
FIELDS = [
    (4, struct.pack("<H", 1)),                 # header word
    (20, b"WD.WDN"),                           # swiftsum file (13-byte field)
    (680, b"C:\\VIRUSES"),                     # backup folder (255-byte field)
    (935, b"\x01"),                            # sound alarm
    (1111, b"\x04"),                           # scan extension count
    (1112, b"EXE\0COM\0XL?\0DO?\0"),           # scan extensions, 16 x 4 bytes
]


def main():
    plain = bytearray(SIZE)
    for offset, data in FIELDS:
        plain[offset:offset + len(data)] = data
    words = list(struct.unpack("<611I", plain))
    total = sum(words[1:]) & 0xFFFFFFFF
    stored = [total] + [w ^ total for w in words[1:]]
    with open(sys.argv[1], "wb") as out:
        out.write(struct.pack("<611I", *stored))


if __name__ == "__main__":
    main()
