#!/usr/bin/python3
"""Aravis's GenICam engine judges the preferences description compiled into KivoCapture.

Usage: prefs_aravis.py PATH/TO/AppSettings.xml

Aravis loads the description on its own (no device: the values live in the nodes) and must find
both features with their defaults, every entry with its value and display name, and accept each
entry as the current value.
"""
import os
import sys

# The Aravis binding the GenICam run time's oracle uses (its folder is in ARAVIS_BINDING_DIR).
sys.path.insert(0, os.environ["ARAVIS_BINDING_DIR"])
from aravis_binding import C, G, fn, gc_get_node, gc_new, get_enum, vp  # noqa: E402

get_int = fn("arv_gc_enumeration_get_int_value", C.c_int64, vp, C.POINTER(vp))
set_string = fn("arv_gc_enumeration_set_string_value", C.c_int, vp, C.c_char_p, C.POINTER(vp))
display_name = fn("arv_gc_feature_node_get_display_name", C.c_char_p, vp)
tooltip = fn("arv_gc_feature_node_get_tooltip", C.c_char_p, vp)
get_entries = fn("arv_gc_enumeration_get_entries", vp, vp)
node_name = fn("arv_gc_feature_node_get_name", C.c_char_p, vp)


class GSList(C.Structure):
    pass


GSList._fields_ = [("data", vp), ("next", C.POINTER(GSList))]


def entry_nodes(enumeration):
    """The entry nodes of an enumeration by name (Aravis does not list them among the document's nodes)."""
    nodes = {}
    link = C.cast(get_entries(enumeration), C.POINTER(GSList))
    while link:
        nodes[node_name(link.contents.data).decode()] = link.contents.data
        link = link.contents.next
    return nodes

ENTRIES = {
    "DefaultSerialPortBaudRate": [
        (f"Baud{rate}", rate, f"Baud {rate}", f"Serial port speed of {rate} baud.")
        for rate in (9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600)
    ],
    "DisplayHwAcceleration": [
        ("Auto", 0, "Auto", "Display uses hardware acceleration if supported by graphics card,\n"
         "otherwise defaults to non-hardware accelerated."),
        ("HardwareAccelerated", 1, "Hardware Accelerated", "Hardware accelerated display (requires graphics card)."),
        ("NotHardwareAccelerated", 2, "Non-Hardware Accelerated",
         "Non-hardware accelerated display (does not require any particular graphics card)."),
    ],
}
FEATURES = {
    "DefaultSerialPortBaudRate": ("Default Serial Baud Rate", "Baud9600"),
    "DisplayHwAcceleration": ("Display Mode", "Auto"),
}

failures = []


def check(label, got, expected):
    if got != expected:
        failures.append(f"{label}: Aravis gives {got!r}, expected {expected!r}")


xml = open(sys.argv[1], "rb").read()
gc = gc_new(None, xml, len(xml))
if not gc:
    sys.exit("Aravis refused the description")
for feature, (name, default) in FEATURES.items():
    node = gc_get_node(gc, feature.encode())
    if not node:
        failures.append(f"{feature}: missing")
        continue
    err = vp()
    check(f"{feature} display name", display_name(node), name.encode())
    check(f"{feature} default", get_enum(node, C.byref(err)), default.encode())
    entries = entry_nodes(node)
    check(f"{feature} entries", sorted(entries), sorted(e[0] for e in ENTRIES[feature]))
    for symbolic, value, entry_name, entry_tip in ENTRIES[feature]:
        entry = entries.get(symbolic)
        if entry:
            check(f"{symbolic} display name", display_name(entry), entry_name.encode())
            check(f"{symbolic} tool tip", tooltip(entry), entry_tip.encode())
        else:
            failures.append(f"{symbolic}: no entry node")
        err = vp()
        set_string(node, symbolic.encode(), C.byref(err))
        check(f"{symbolic} accepted", bool(err), False)
        check(f"{symbolic} value", get_int(node, C.byref(err)), value)
G.g_object_unref(gc)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
