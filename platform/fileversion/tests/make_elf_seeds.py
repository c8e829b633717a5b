#!/usr/bin/env python3
"""Writes small ELF32 and ELF64 files (both byte orders) with and without a "Varnholt" version note.

Usage: make_elf_seeds.py <folder>. Each file holds an ELF header, one SHT_NOTE section with a GNU
note and, when named *_note*, the version note 1.2.3.4 after it, a section-name table and the
section headers. readelf reads them.
"""
import struct
import sys
from pathlib import Path


def note(owner: bytes, ntype: int, desc: bytes, e: str) -> bytes:
    name = owner + b"\0"
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    return struct.pack(e + "III", len(name), len(desc), ntype) + pad(name) + pad(desc)


def elf(wide: bool, big: bool, with_note: bool, version=(1, 2, 3, 4)) -> bytes:
    e = ">" if big else "<"
    notes = note(b"GNU", 3, bytes(range(20)), e)
    if with_note:
        notes += note(b"Varnholt", 1, struct.pack(e + "4H", *version), e)
    shstr = b"\0.note.varnholt.version\0.shstrtab\0"
    ehsize, shentsize = (64, 64) if wide else (52, 40)
    note_off = ehsize
    str_off = note_off + len(notes)
    sh_off = (str_off + len(shstr) + 7) & ~7
    ident = b"\x7fELF" + bytes([2 if wide else 1, 2 if big else 1, 1, 0]) + b"\0" * 8
    if wide:
        hdr = ident + struct.pack(e + "HHIQQQIHHHHHH", 2, 62, 1, 0, 0, sh_off, 0, ehsize, 0, 0, shentsize, 3, 2)
    else:
        hdr = ident + struct.pack(e + "HHIIIIIHHHHHH", 2, 3, 1, 0, 0, sh_off, 0, ehsize, 0, 0, shentsize, 3, 2)

    def sh(name, stype, off, size):
        if wide:
            return struct.pack(e + "IIQQQQIIQQ", name, stype, 2 if stype == 7 else 0, 0, off, size, 0, 0, 4, 0)
        return struct.pack(e + "IIIIIIIIII", name, stype, 2 if stype == 7 else 0, 0, off, size, 0, 0, 4, 0)

    body = hdr + notes + shstr
    body += b"\0" * (sh_off - len(body))
    body += sh(0, 0, 0, 0) + sh(1, 7, note_off, len(notes)) + sh(24, 3, str_off, len(shstr))
    return body


def main() -> None:
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for wide in (False, True):
        for big in (False, True):
            for with_note in (False, True):
                name = f"elf{64 if wide else 32}_{'be' if big else 'le'}_{'note' if with_note else 'plain'}"
                (out / name).write_bytes(elf(wide, big, with_note))


if __name__ == "__main__":
    main()
