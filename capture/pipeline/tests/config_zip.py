#!/usr/bin/python3
"""Outside judge and writer of configuration archives for the configuration-file tests.

  list ZIP                        one line per entry: name, TAB, its first line; fails when a CRC is bad
  write ZIP NAME TEXT [NAME TEXT]  an archive of the given entries (texts as they stand, deflated)
  big ZIP NAME SIZE [RECORDED]    one entry of a magic line and SIZE zero bytes; with RECORDED the
                                  archive's size fields claim that many bytes instead
  extra ZIP NAME TEXT SIZE        one entry whose directory record claims an extra field of SIZE bytes
                                  (the archive holds none of them)
"""
import struct
import sys
import zipfile

MAGIC = b"{05D8C294-F295-4dfb-9D01-096BD04049F4}\n"


def main(argv):
    command, path = argv[1], argv[2]
    if command == "list":
        with zipfile.ZipFile(path) as archive:
            if archive.testzip() is not None:
                return 1
            for info in archive.infolist():
                first = archive.read(info).split(b"\n", 1)[0].rstrip(b"\r")
                print(info.filename + "\t" + first.decode("latin-1"))
        return 0
    if command == "write":
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            for name, text in zip(argv[3::2], argv[4::2]):
                archive.writestr(name, text.encode("utf-8"))
        return 0
    if command == "big":
        name, size = argv[3], int(argv[4])
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(name, MAGIC + bytes(size))
        if len(argv) > 5:
            recorded = struct.pack("<I", int(argv[5]))
            data = bytearray(open(path, "rb").read())
            local = data.find(b"PK\x03\x04")
            central = data.find(b"PK\x01\x02")
            data[local + 22 : local + 26] = recorded
            data[central + 24 : central + 28] = recorded
            open(path, "wb").write(data)
        return 0
    if command == "extra":
        name, text, size = argv[3], argv[4], int(argv[5])
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(name, text.encode("utf-8"))
        data = bytearray(open(path, "rb").read())
        central = data.find(b"PK\x01\x02")
        data[central + 30 : central + 32] = struct.pack("<H", size)
        open(path, "wb").write(data)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
