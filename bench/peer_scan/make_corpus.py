#!/usr/bin/python3
"""Builds the side-by-side scan benchmark's inputs in OUT:

  code/      2,000 files of 6,144 bytes cut from the system's programs
  zeros/     1,024 files of 64 KiB of zeros
  empty/     no files (start-up time)
  wd.tbl     2,000 signatures of 8 to 24 bytes cut from other programs' code, about 70%
             with wildcards, none of them in the corpus (table source of the compiler)
  rules.yar  the same signatures as YARA rules
  sigs.ndb   the same signatures as a ClamAV body-signature database
  planted    the 50 files that carry one signature each, and its name

Usage: make_corpus.py OUT [SEED]
"""
import os
import random
import struct
import sys

FILES = 2000
FILE_SIZE = 6144
ZERO_FILES = 1024
ZERO_SIZE = 64 * 1024
SIGNATURES = 2000
PLANTED = 50
WILDCARD_SHARE = 0.7


def text_section(data):
    """The .text section of an x86-64 ELF program, or nothing."""
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] != 2:
        return b""
    (shoff,) = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    if shentsize != 64 or shoff + shnum * 64 > len(data) or shstrndx >= shnum:
        return b""

    def section(i):
        return struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * 64)

    names = section(shstrndx)
    for i in range(shnum):
        s = section(i)
        start = names[4] + s[0]
        end = data.find(b"\0", start)
        if data[start:end] == b".text" and s[4] + s[5] <= len(data):
            return data[s[4] : s[4] + s[5]]
    return b""


def programs():
    for folder in ("/usr/bin", "/usr/sbin", "/usr/lib/x86_64-linux-gnu"):
        try:
            names = sorted(os.listdir(folder))
        except OSError:
            continue
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if len(data) >= 2 * FILE_SIZE:
                yield data


def pattern_text(pattern, wild):
    return " ".join("??" if i in wild else "%02X" % b for i, b in enumerate(pattern))


def occurs(corpus, pattern, wild):
    """Whether the pattern, wildcards and all, appears in the corpus."""
    runs, start = [], None
    for i in range(len(pattern) + 1):
        if i < len(pattern) and i not in wild:
            start = i if start is None else start
        elif start is not None:
            runs.append((start, i))
            start = None
    a, b = max(runs, key=lambda r: r[1] - r[0])
    piece = pattern[a:b]
    at = corpus.find(piece)
    while at >= 0:
        p = at - a
        if p >= 0 and p + len(pattern) <= len(corpus):
            if all(corpus[p + i] == pattern[i] for i in range(len(pattern)) if i not in wild):
                return True
        at = corpus.find(piece, at + 1)
    return False


def main():
    out = sys.argv[1]
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    every = list(programs())
    rng.shuffle(every)
    half = len(every) // 2
    corpus_programs, code_programs = every[:half], every[half:]
    if not corpus_programs or not code_programs:
        sys.exit("make_corpus.py: no programs to cut from")

    for sub in ("code", "zeros", "empty"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    files = []
    for i in range(FILES):
        data = corpus_programs[i % len(corpus_programs)]
        at = rng.randrange(0, len(data) - FILE_SIZE)
        piece = bytearray(data[at : at + FILE_SIZE])
        # Not a program start: every tool then reads the file as plain data.
        if piece[:2] in (b"MZ", b"ZM", b"\x7fE"):
            piece[0] = 0x90
        files.append(piece)
    corpus = b"".join(files)
    for i in range(ZERO_FILES):
        with open(os.path.join(out, "zeros", "Z%04d.DAT" % i), "wb") as f:
            f.write(bytes(ZERO_SIZE))

    code = [t for t in (text_section(p) for p in code_programs) if len(t) > 4096]
    if not code:
        sys.exit("make_corpus.py: no x86-64 code to cut signatures from")
    signatures, seen = [], set()
    while len(signatures) < SIGNATURES:
        text = rng.choice(code)
        length = rng.randint(8, 24)
        at = rng.randrange(0, len(text) - length)
        pattern = text[at : at + length]
        if pattern in seen or len(set(pattern)) < 3:
            continue
        wild = set()
        if rng.random() < WILDCARD_SHARE:
            # Wildcards only where the table format allows them: bytes 2 to 16.
            last = min(16, length - 2)
            wild = set(rng.sample(range(2, last + 1), rng.randint(1, min(3, last - 1))))
        if occurs(corpus, pattern, wild):
            continue
        seen.add(pattern)
        signatures.append((pattern, wild))

    # Planted: one signature each in 50 files, its wildcards filled at random.
    planted = []
    for n, i in enumerate(rng.sample(range(FILES), PLANTED)):
        pattern, wild = signatures[n]
        body = bytearray(pattern)
        for k in wild:
            body[k] = rng.randrange(256)
        at = rng.randrange(0, FILE_SIZE - len(body))
        files[i][at : at + len(body)] = body
        planted.append((i, n))
    for i, data in enumerate(files):
        with open(os.path.join(out, "code", "C%04d.DAT" % i), "wb") as f:
            f.write(data)

    with open(os.path.join(out, "wd.tbl"), "w") as t:
        t.write("version 20261217\nformat 2\nscan-module scan_module.bin\n\n")
        for n, (pattern, wild) in enumerate(signatures):
            t.write("signature S%04d\nflags 0x00000001\npattern %s\n\n" % (n, pattern_text(pattern, wild)))
    with open(os.path.join(out, "rules.yar"), "w") as y:
        for n, (pattern, wild) in enumerate(signatures):
            y.write("rule S%04d { strings: $a = { %s } condition: $a }\n"
                    % (n, pattern_text(pattern, wild)))
    with open(os.path.join(out, "sigs.ndb"), "w") as c:
        for n, (pattern, wild) in enumerate(signatures):
            c.write("S%04d:0:*:%s\n" % (n, pattern_text(pattern, wild).replace(" ", "").lower()))
    with open(os.path.join(out, "planted"), "w") as p:
        for i, n in planted:
            p.write("C%04d.DAT S%04d\n" % (i, n))


if __name__ == "__main__":
    main()
