#!/usr/bin/python3
"""What the system report should say, worked out apart from the program that writes it.

  sysinfo_expect.py libraries FOLDER...   the "Shared Components from" blocks: the folder listed
                                          once, the known library names as Linux names matched with
                                          letter case ignored, versions from `readelf -n` and birth
                                          times from `stat -c %W`
  sysinfo_expect.py registry dec|hex      the "Registry Info" body, read from the registry store's
                                          hive files ($VARNHOLT_REGISTRY_DIR) by the file format's
                                          own rules
  sysinfo_expect.py products              the "Varnholt Installed Products" body, from the same files
Output lines end in LF; the caller compares them with the report's lines.
"""
import os
import re
import subprocess
import sys
import time

SEPARATOR = "=" * 72


def known_names():
    fixed = """znxlw32 clserVhl zccw32 zdlw32 znx0001w32 znx01d0w32 znx03d0w32 znx03f0w32 znx0110w32
    znx0140w32 znx0180w32 znx0310w32 znxal znxbl znxil znxinst vhtlw32 vhtsw32 vhtcw32 znxlx64
    znx0001x64 znx01d0x64 znx03d0x64 znx03f0x64 znx0110x64 znx0140x64 znx0180x64 znx0310x64
    znxalx64 znxblx64 znxccx64 znxdlx64 znxilx64 vhtlx64 vhtsx64 vhtcx64 zfww32 znxfwx64 kdl_x64
    kdl_x32 KrtZnx32 KrtZnx64""".split()
    names = list(fixed)
    for nn in range(100):
        names += ["znxsx%02xw32" % nn, "znxsx%02xx64" % nn]
        for mm in range(100):
            names += ["znxsx%02x%02xw32" % (nn, mm), "znxsx%02x%02xx64" % (nn, mm)]
    # The display library is one library in every width, "libkdl.so" with its version note; a
    # file is listed once however many known names lead to it.
    linux = {"kdl_x64": "libkdl.so", "kdl_x32": "libkdl.so"}
    result, seen = [], set()
    for n in names:
        name = linux.get(n, "lib%s.so" % n)
        if name.lower() not in seen:
            seen.add(name.lower())
            result.append(name)
    return result


def version_of(path):
    """major.minor.patch.build from the "Varnholt" note as readelf shows it, or None."""
    run = subprocess.run(["readelf", "-n", "-W", path], capture_output=True, text=True)
    if run.returncode != 0:
        return None
    lines = run.stdout.splitlines()
    for i, line in enumerate(lines):
        fields = line.split()
        if fields and fields[0] == "Varnholt":
            # With -W the description data shares the note's line; without, it follows it.
            m = re.search(r"description data:\s*((?:[0-9a-f]{2}\s*)+)", " ".join(lines[i:i + 2]))
            if not m:
                return None
            data = bytes(int(b, 16) for b in m.group(1).split())
            if len(data) != 8:
                return None
            little = "little endian" in subprocess.run(["readelf", "-h", path], capture_output=True,
                                                       text=True).stdout.lower()
            order = "little" if little else "big"
            parts = [int.from_bytes(data[k:k + 2], order) for k in range(0, 8, 2)]
            return ".".join(str(p) for p in parts)
    return None


def birth_time(path):
    out = subprocess.run(["stat", "-c", "%W", path], capture_output=True, text=True).stdout.strip()
    if not out.isdigit() or int(out) == 0:
        return ""
    return time.strftime(" %Y-%m-%d %H:%M", time.gmtime(int(out)))


def libraries(folders):
    wanted = known_names()
    for folder in folders:
        print("")
        print("Shared Components from " + folder)
        print(SEPARATOR)
        try:
            listing = sorted(os.listdir(folder))
        except OSError:
            listing = []
        by_lower = {}
        for name in listing:
            by_lower.setdefault(name.lower(), []).append(name)
        for known in wanted:
            for name in by_lower.get(known.lower(), []):
                path = os.path.join(folder, name)
                if not os.access(path, os.R_OK):
                    continue
                version = version_of(path)
                if version is not None:
                    print("%s: %s%s" % (name, version, birth_time(path)))


# ---- the registry store's hive files -------------------------------------------------------

def unquote(text):
    """A quoted name at the start of text: (name, rest)."""
    assert text[0] == '"'
    out = bytearray()
    i = 1
    while text[i] != '"':
        if text[i] == "%":
            out.append(int(text[i + 1:i + 3], 16))
            i += 3
        else:
            out += text[i].encode("utf-8")
            i += 1
    return out.decode("utf-8", "replace"), text[i + 1:].lstrip()


class Node:
    def __init__(self, name):
        self.name = name
        self.values = []  # (name, type, bytes)
        self.children = []

    def child(self, name):
        for c in self.children:
            if c.name.lower() == name.lower():
                return c
        return None


def read_hive(name):
    root = Node("")
    path = os.path.join(os.environ["VARNHOLT_REGISTRY_DIR"], name + ".hive")
    if not os.path.exists(path):
        return root
    current = root
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    assert lines[0] == "vhregistry 1" and lines[-1] == "end", "not a complete hive file"
    for line in lines[1:-1]:
        kind, rest = line.split(" ", 1)
        if kind == "key":
            key_path, _ = unquote(rest)
            current = root
            for part in [p for p in key_path.split("\\") if p]:
                nxt = current.child(part)
                if nxt is None:
                    nxt = Node(part)
                    current.children.append(nxt)
                current = nxt
        elif kind == "value":
            value_name, rest = unquote(rest)
            vtype, data = rest.split()
            current.values.append((value_name, int(vtype), b"" if data == "-" else bytes.fromhex(data)))
    return root


def find(root, path):
    node = root
    for part in path.split("\\"):
        node = node.child(part) if node else None
    return node


def value_text(vtype, data, base):
    if vtype in (1, 2, 7):
        return data.split(b"\0", 1)[0].decode("utf-8", "replace")
    if vtype == 4 and len(data) >= 4:
        n = int.from_bytes(data[:4], "little")
    elif vtype == 11 and len(data) >= 8:
        n = int.from_bytes(data[:8], "little")
    else:
        return ""
    return "%x" % n if base == "hex" else "%d" % n


def dump(root, path, level, base):
    indent = "|     " * (level - 1)
    print(indent + path)
    node = find(root, path)
    if node is None:
        print(indent + "!!! Key could not be read !!!")
        return
    for name, vtype, data in node.values:
        print(indent + "|- " + name + ": " + value_text(vtype, data, base))
    for child in node.children:
        dump(root, path + "\\" + child.name, level + 1, base)


def registry(base):
    root = read_hive("HKEY_LOCAL_MACHINE")
    for path in ["SYSTEM\\CurrentControlSet\\services\\vhlcxp", "SYSTEM\\CurrentControlSet\\services\\vhldma",
                 "SYSTEM\\CurrentControlSet\\services\\vhlenum", "SYSTEM\\CurrentControlSet\\services\\VhlSer",
                 "SYSTEM\\CurrentControlSet\\Enum\\DVA", "SYSTEM\\CurrentControlSet\\Enum\\DVACXP",
                 "SOFTWARE\\Varnholt"]:
        dump(root, path, 1, base)


def text_value(node, name):
    for value_name, vtype, data in node.values:
        if value_name.lower() == name.lower():
            return data.split(b"\0", 1)[0].decode("utf-8", "replace")
    return None


def products():
    root = read_hive("HKEY_LOCAL_MACHINE")
    uninstall_path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
    uninstall = find(root, uninstall_path)
    if uninstall is None:
        return
    codes = []
    for entry in uninstall.children:
        if text_value(entry, "Publisher") == "Varnholt":
            m = re.search(r"\{[^}]*\}", uninstall_path + "\\" + entry.name)
            if m:
                codes.append(m.group(0))
    packages = []
    products_key = find(root, "SOFTWARE\\Classes\\Installer\\Products")
    for code in codes:
        for product in (products_key.children if products_key else []):
            icon = text_value(product, "ProductIcon") or ""
            m = re.search(r"\{[^}]*\}", icon)
            source = product.child("SourceList")
            if m and m.group(0) == code and source is not None:
                package = text_value(source, "PackageName")
                if package is not None:
                    packages.append(package)
    for p in packages:
        print(p)
    if not packages:
        print("No installers found.")
    print("")


if __name__ == "__main__":
    if sys.argv[1] == "libraries":
        libraries(sys.argv[2:])
    elif sys.argv[1] == "registry":
        registry(sys.argv[2])
    elif sys.argv[1] == "products":
        products()
