#!/usr/bin/python3
"""Compares our node map with Aravis's GenICam engine on the same descriptions and register bytes.

Usage: aravis_oracle.py PATH/TO/genicam_probe

For Aravis's fake-camera description and for a description of our own that covers the register
kinds and the formula grammar: every value feature must read the same through both engines, and
each write must leave the same register bytes (or be refused by both).
"""
import io
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from aravis_binding import C, G, fn, gc_get_node, gc_new, get_enum, vp  # noqa: E402

PROBE = sys.argv[1]
IMAGE_SIZE = 0x10000
SERIAL = b"GC0"

fake_device_new = fn("arv_fake_device_new", vp, C.c_char_p)
fake_device_camera = fn("arv_fake_device_get_fake_camera", vp, vp)
cam_read = fn("arv_fake_camera_read_memory", C.c_int, vp, C.c_uint32, C.c_uint32, vp)
cam_write = fn("arv_fake_camera_write_memory", C.c_int, vp, C.c_uint32, C.c_uint32, vp)
cam_xml = fn("arv_fake_camera_get_genicam_xml", vp, vp, C.POINTER(C.c_size_t))
gc_access_policy = fn("arv_gc_set_access_check_policy", None, vp, C.c_int)
gc_range_policy = fn("arv_gc_set_range_check_policy", None, vp, C.c_int)
get_int = fn("arv_gc_integer_get_value", C.c_int64, vp, C.POINTER(vp))
get_float = fn("arv_gc_float_get_value", C.c_double, vp, C.POINTER(vp))
get_bool = fn("arv_gc_boolean_get_value", C.c_int, vp, C.POINTER(vp))
get_string = fn("arv_gc_string_get_value", C.c_char_p, vp, C.POINTER(vp))
set_from_string = fn("arv_gc_feature_node_set_value_from_string", None, vp, C.c_char_p, C.POINTER(vp))
execute = fn("arv_gc_command_execute", None, vp, C.POINTER(vp))
is_available = fn("arv_gc_feature_node_is_available", C.c_int, vp, C.POINTER(vp))
is_implemented = fn("arv_gc_feature_node_is_implemented", C.c_int, vp, C.POINTER(vp))
is_locked = fn("arv_gc_feature_node_is_locked", C.c_int, vp, C.POINTER(vp))
int_min = fn("arv_gc_integer_get_min", C.c_int64, vp, C.POINTER(vp))
int_max = fn("arv_gc_integer_get_max", C.c_int64, vp, C.POINTER(vp))
int_inc = fn("arv_gc_integer_get_inc", C.c_int64, vp, C.POINTER(vp))
actual_mode = fn("arv_gc_feature_node_get_actual_access_mode", C.c_int, vp)

failures = []
compared = 0
limits_compared = 0

# Where Aravis 0.8 departs from the GenICam standard, the expected result is given here instead.
# Integer ABS: Aravis's integer evaluation answers 0 for ABS of an integer.
# 64-bit literals: Aravis reads them through a double and loses their low bits.
INT_FORMULA_EXPECTED = {"ABS(A)": 123456, "ABS(-5) + SGN(-9)": 4, "(F = 0x0123456789ABCDEF) ? 7 : 9": 7}
# Aravis does not check the increment of an Integer on writes, nor availability and locks (its
# access check looks at RO/WO only); the standard refuses such writes, and reads of NA/NI features.
WRITES_REFUSED_BY_STANDARD = {("Limited", "1001"), ("AvailNo", "1"), ("ImplNo", "1"), ("LockedYes", "1")}
# Aravis ignores pValueCopy; the standard writes the value to every node it names as well (here the
# 32-bit register U32Copy at 0x1050, little-endian).
WRITES_COPIED_BY_STANDARD = {("Copied", "77"): (0x1050, struct.pack("<I", 77))}


class Device:
    """An Aravis fake device whose register space holds the given image, with a node map over xml."""

    def __init__(self, xml, image=None):
        self.dev = fake_device_new(SERIAL)
        self.cam = fake_device_camera(self.dev)
        if image is not None:
            buf = C.create_string_buffer(bytes(image), len(image))
            assert cam_write(self.cam, 0, len(image), buf)
        self.gc = gc_new(self.dev, xml, len(xml))
        assert self.gc, "Aravis refused the description"
        gc_access_policy(self.gc, 1)
        gc_range_policy(self.gc, 1)

    def image(self):
        buf = C.create_string_buffer(IMAGE_SIZE)
        assert cam_read(self.cam, 0, IMAGE_SIZE, buf)
        return buf.raw

    def node(self, name):
        return gc_get_node(self.gc, name.encode())

    def call(self, f, *args):
        err = vp()
        value = f(*args, C.byref(err))
        if err.value:
            G.g_error_free(err)
            return None, True
        return value, False


def default_fake():
    dev = fake_device_new(SERIAL)
    cam = fake_device_camera(dev)
    n = C.c_size_t()
    xml = C.string_at(cam_xml(cam, C.byref(n)), n.value)
    buf = C.create_string_buffer(IMAGE_SIZE)
    assert cam_read(cam, 0, IMAGE_SIZE, buf)
    return xml, buf.raw


def run_probe(xml, image, args=(), zipped=False):
    with tempfile.TemporaryDirectory(prefix="genicam-oracle.") as tmp:
        xml_path = os.path.join(tmp, "d.zip" if zipped else "d.xml")
        img_path = os.path.join(tmp, "in.img")
        out_path = os.path.join(tmp, "out.img")
        if zipped:
            with zipfile.ZipFile(xml_path, "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("description.xml", xml)
        else:
            open(xml_path, "wb").write(xml)
        open(img_path, "wb").write(image)
        cmd = [PROBE, xml_path, img_path, "--out", out_path] + list(args) + (["--zip"] if zipped else [])
        proc = subprocess.run(cmd, capture_output=True, text=True)
        if proc.returncode not in (0, 1) or proc.stderr:
            raise RuntimeError("probe failed: %s\n%s" % (cmd, proc.stderr))
        values, refused = {}, []
        for line in proc.stdout.splitlines():
            parts = line.split("\t")
            if parts[0] == "!write":
                refused.append(parts[1])
            else:
                values[parts[0]] = (parts[1], parts[4], parts[2], parts[3])
        return values, refused, open(out_path, "rb").read()


def aravis_value(dev, name, kind):
    node = dev.node(name)
    if not node:
        return None, True
    if kind == "Integer":
        return dev.call(get_int, node)
    if kind == "Float":
        return dev.call(get_float, node)
    if kind == "Boolean":
        return dev.call(get_bool, node)
    if kind == "String":
        v, e = dev.call(get_string, node)
        return (v.decode("latin-1") if v is not None else None), e or v is None
    if kind == "Enumeration":
        # Aravis answers a value without an entry with no text and no error: a failure all the same.
        v, e = dev.call(get_enum, node)
        return (v.decode() if v is not None else None), e or v is None
    return None, True


def aravis_mode(dev, name):
    node = dev.node(name)
    implemented, e1 = dev.call(is_implemented, node)
    available, e2 = dev.call(is_available, node)
    locked, e3 = dev.call(is_locked, node)
    if e1 or e2 or e3:
        return "!"
    if not implemented:
        return "NI"
    if not available:
        return "NA"
    mode = {0: "RO", 1: "WO", 2: "RW"}.get(actual_mode(node), "?")
    if locked:
        mode = {"RW": "RO", "WO": "NA"}.get(mode, mode)
    return mode


def compare_values(label, xml, image, ours, expected=None):
    global compared
    dev = Device(xml, image)
    for name, (kind, text, mode, limits) in ours.items():
        if kind == "Integer" and limits not in ("-", "!"):
            node = dev.node(name)
            lo, e1 = dev.call(int_min, node)
            hi, e2 = dev.call(int_max, node)
            inc, e3 = dev.call(int_inc, node)
            global limits_compared
            limits_compared += not (e1 or e2 or e3)
            if not (e1 or e2 or e3) and limits != "%d;%d;%d" % (lo, hi, inc):
                failures.append("%s: %s limits: ours %s, Aravis %d;%d;%d" % (label, name, limits, lo, hi, inc))
        theirs_mode = aravis_mode(dev, name)
        if theirs_mode != mode:
            failures.append("%s: %s access mode: ours %s, Aravis %s" % (label, name, mode, theirs_mode))
        theirs, failed = aravis_value(dev, name, kind)
        if expected and name in expected:
            theirs, failed = expected[name], False
        if mode in ("NA", "NI") and theirs_mode == mode:
            failed = True  # both engines agree the feature cannot be used
        mine_failed = text.startswith("!")
        if mine_failed or failed:
            if mine_failed != failed:
                failures.append("%s: %s: ours %r, Aravis %s" % (label, name, text, "error" if failed else repr(theirs)))
            continue
        compared += 1
        if kind == "Integer":
            ok = int(text, 0) == theirs
        elif kind == "Float":
            mine = float(text)
            ok = mine == theirs or math.isclose(mine, theirs, rel_tol=1e-12, abs_tol=1e-300)
        elif kind == "Boolean":
            ok = (text == "1") == bool(theirs)
        else:
            ok = text == theirs
        if not ok:
            failures.append("%s: %s (%s): ours %r, Aravis %r" % (label, name, kind, text, theirs))


def compare_write(label, xml, image, name, value):
    ours_values, refused, ours_image = run_probe(xml, image, ["--set", "%s=%s" % (name, value)])
    if (name, value) in WRITES_REFUSED_BY_STANDARD:
        if name not in refused or ours_image != image:
            failures.append("%s: write %s=%s must be refused and change nothing" % (label, name, value))
        return
    dev = Device(xml, image)
    node = dev.node(name)
    if value == "!execute":
        _, failed = dev.call(execute, node)
    else:
        aravis_text = {"1": "true", "0": "false"}.get(value, value) if ours_values.get(name, ("",))[0] == "Boolean" else value
        _, failed = dev.call(set_from_string, node, aravis_text.encode())
    if failed != (name in refused):
        failures.append("%s: write %s=%s: ours %s, Aravis %s" % (label, name, value,
                        "refused" if name in refused else "accepted", "refused" if failed else "accepted"))
        return
    theirs = dev.image()
    if (name, value) in WRITES_COPIED_BY_STANDARD:
        at, data = WRITES_COPIED_BY_STANDARD[(name, value)]
        theirs = theirs[:at] + data + theirs[at + len(data):]
    if ours_image != theirs:
        diff = [i for i in range(IMAGE_SIZE) if ours_image[i] != theirs[i]]
        failures.append("%s: write %s=%s: register bytes differ at %s" % (label, name, value,
                        ", ".join("0x%x (ours %02x, Aravis %02x)" % (i, ours_image[i], theirs[i]) for i in diff[:6])))


def fake_camera_case():
    xml, image = default_fake()
    ours, _, _ = run_probe(xml, image)
    assert len(ours) > 40, "the probe listed too few features"
    compare_values("fake camera", xml, image, ours)
    # The same description zipped must give the same values.
    zipped, _, _ = run_probe(xml, image, zipped=True)
    if zipped != ours:
        failures.append("fake camera: zipped description reads differently")
    writes = [
        ("Width", "640"), ("Height", "100"), ("OffsetX", "32"), ("BinningHorizontal", "4"),
        ("BinningVertical", "17"),  # out of range: refused by both
        ("PixelFormat", "RGB8"), ("PixelFormat", "Bayer"),  # unknown entry: refused by both
        ("AcquisitionMode", "SingleFrame"), ("TriggerMode", "On"), ("TriggerSource", "Software"),
        ("TriggerSelector", "AcquisitionStart"), ("GainRaw", "7"), ("GainAuto", "Continuous"),
        ("ExposureTimeAbs", "1234"), ("AcquisitionFrameRate", "24"), ("AcquisitionFrameRate", "33.3"),
        ("TestBoolean", "1"), ("TestBoolean", "0"), ("TestStringReg", "hello"),
        ("StructEntry_0_15", "4660"), ("StructEntry_16_31", "-5"), ("StructEntry_15", "1"),
        ("StructEntry_0_31", "305419896"), ("TestRegister", "123"),
        ("AcquisitionStart", "!execute"), ("AcquisitionStop", "!execute"), ("TriggerSoftware", "!execute"),
        ("SensorWidth", "100"),  # read-only: refused by both
    ]
    for name, value in writes:
        if value == "!execute":
            ours_values, refused, ours_image = run_probe(xml, image, ["--execute", name])
            dev = Device(xml, image)
            _, failed = dev.call(execute, dev.node(name))
            if failed != (name in refused) or ours_image != dev.image():
                failures.append("fake camera: execute %s differs" % name)
        else:
            compare_write("fake camera", xml, image, name, value)


FORMULAS_INT = [
    "A + B * C", "(A - B) / 3", "A % 7", "A & B", "A | C", "A ^ B", "~A", "A << 3", "B >> 2", "A = B",
    "A <> B", "A < B", "A >= B", "A <= -123456", "A > 0 && B > 0", "A < 0 || C = 0", "!A", "A > B ? A : B", "-A",
    "B ** 2", "ABS(A)", "SGN(A)", "NEG(B)", "(A + B) * (C - 3)", "0x10 + 10", "A * 2 + B * 3 - C",
    "((A & 0xFF) << 8) | (B & 0xFF)", "B / 2 * 2", "1 ? 2 : 3", "(A = -123456) ? 10 : 20", "F & 0xFFFF",
    "F >> 32", "C * C * C", "2 + 3 * 4 - 5", "(2 + 3) * (4 - 5)", "100 / 7 / 2", "1 + 2 = 3", "4 > 3 > 0",
    "B & 0xF0 | C", "B ^ C & 0xF", "- - A", "A - -B", "3 * -2", "ABS(-5) + SGN(-9)",
    # Forms the producer's own descriptions use.
    "MAXINDEX - 1", "((MAXINDEX - 1) < 0) ? 0 : 1", "(CXP=1)?1:0", "C ? B / C : B", "(F & 0x01)?1:0",
    "LOCKED ? 1:((F = 0xc0093e02) ? 0:1)", "(F = 0xc0027204 ? 0:1) && (B = 0x1234 ? 0:1)",
    "LOCKED ? 1:(((F = 0xc0027802) ? 0:1) && ((F = 0xc0027804) ? 0:1))", "(P1=0)?1:0",
    "(F = 0x0123456789ABCDEF) ? 7 : 9",
]
FORMULAS_FLOAT = [
    "D * 2.5", "E2 / 3", "SQRT(ABS(D))", "D + A", "SIN(D)", "COS(0)", "ATAN(1) * 4", "EXP(1)", "LN(10)",
    "LG(1000)", "TRUNC(D)", "FLOOR(0 - 2.5)", "CEIL(2.1)", "ROUND(D)", "PI", "E", "7 / 2", "D > 1 ? 1.5 : 2.5",
    "2 ** 0.5", "TAN(D)", "ASIN(0.5)", "ACOS(0.5)", "D * E2 - B", "(D + 1) / (D - 1)", "1.5e3 + 2",
]


def own_description():
    def reg(kind, name, addr, length, extra=""):
        return ('<%s Name="%s"><Address>0x%x</Address><Length>%d</Length><AccessMode>RW</AccessMode>'
                '<pPort>Device</pPort>%s</%s>' % (kind, name, addr, length, extra, kind))
    nodes = [
        reg("IntReg", "A", 0x1000, 4, "<Sign>Signed</Sign><Endianess>LittleEndian</Endianess>"),
        reg("IntReg", "B", 0x1004, 2, "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>"),
        reg("MaskedIntReg", "C", 0x1008, 4, "<LSB>4</LSB><MSB>11</MSB><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>"),
        reg("FloatReg", "D", 0x100C, 4, "<Endianess>LittleEndian</Endianess>"),
        reg("FloatReg", "E2", 0x1010, 8, "<Endianess>BigEndian</Endianess>"),
        reg("IntReg", "F", 0x1018, 8, "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>"),
        reg("MaskedIntReg", "G", 0x1020, 4, "<LSB>15</LSB><MSB>8</MSB><Sign>Signed</Sign><Endianess>BigEndian</Endianess>"),
        reg("MaskedIntReg", "H", 0x1008, 4, "<Bit>0</Bit><Endianess>LittleEndian</Endianess>"),
        reg("IntReg", "S8", 0x1024, 1, "<Sign>Signed</Sign>"),
        reg("IntReg", "U3", 0x1028, 3, "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>"),
        '<Integer Name="Limited"><pValue>A</pValue><Min>-200000</Min><Max>200000</Max><Inc>2</Inc></Integer>',
        '<Float Name="Scaled"><pValue>ScaleConv</pValue><Min>-1000</Min><Max>1000</Max></Float>',
        '<Converter Name="ScaleConv"><pVariable Name="K">Gain</pVariable><FormulaTo>FROM * K</FormulaTo>'
        '<FormulaFrom>TO / K</FormulaFrom><pValue>A</pValue></Converter>',
        '<IntConverter Name="Doubled"><FormulaTo>FROM / 2</FormulaTo><FormulaFrom>TO * 2</FormulaFrom><pValue>B</pValue></IntConverter>',
        '<Integer Name="Gain"><Value>4</Value></Integer>',
        '<Boolean Name="Flag"><pValue>H</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>',
        '<Enumeration Name="Mode"><EnumEntry Name="Low"><Value>1</Value></EnumEntry>'
        '<EnumEntry Name="High"><Value>171</Value></EnumEntry><pValue>C</pValue></Enumeration>',
        '<StringReg Name="Text"><Address>0x1100</Address><Length>12</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>',
        # Access modes from availability, implementation, locks, imposing and the register.
        '<Integer Name="Zero"><Value>0</Value></Integer>',
        '<Integer Name="AvailNo"><pIsAvailable>Zero</pIsAvailable><pValue>A</pValue></Integer>',
        '<Integer Name="AvailYes"><pIsAvailable>Gain</pIsAvailable><pValue>A</pValue></Integer>',
        '<Integer Name="ImplNo"><pIsImplemented>Zero</pIsImplemented><pValue>A</pValue></Integer>',
        '<Integer Name="LockedYes"><pIsLocked>Gain</pIsLocked><pValue>A</pValue></Integer>',
        '<Integer Name="LockedNo"><pIsLocked>Zero</pIsLocked><pValue>A</pValue></Integer>',
        '<Integer Name="ImposedRO"><ImposedAccessMode>RO</ImposedAccessMode><pValue>A</pValue></Integer>',
        reg("IntReg", "WOReg", 0x1030, 4, "").replace("<AccessMode>RW</AccessMode>", "<AccessMode>WO</AccessMode>"),
        reg("IntReg", "ROReg", 0x1034, 4, "").replace("<AccessMode>RW</AccessMode>", "<AccessMode>RO</AccessMode>"),
        '<Integer Name="OnWO"><pValue>WOReg</pValue></Integer>',
        '<Integer Name="OnRO"><pValue>ROReg</pValue></Integer>',
        '<Integer Name="Indexed"><pValue>IndexedReg</pValue></Integer>',
        '<IntReg Name="IndexedReg"><Address>0x1040</Address><pIndex Offset="8">S8Index</pIndex><pAddress>Base</pAddress>'
        '<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>',
        '<Integer Name="S8Index"><Value>3</Value><Min>0</Min><Max>7</Max></Integer>',
        '<IntSwissKnife Name="Base"><pVariable Name="G">Gain</pVariable><Formula>G * 4</Formula></IntSwissKnife>',
        '<Integer Name="Bounded"><pValue>A</pValue><pMin>MinK</pMin><pMax>MaxK</pMax></Integer>',
        '<IntSwissKnife Name="MinK"><pVariable Name="G">Gain</pVariable><Formula>0 - G * 100000</Formula></IntSwissKnife>',
        '<IntSwissKnife Name="MaxK"><pVariable Name="G">Gain</pVariable><Formula>G * 100000</Formula></IntSwissKnife>',
        '<Boolean Name="Odd"><pValue>S8</pValue><OnValue>-7</OnValue><OffValue>5</OffValue></Boolean>',
        # Values chosen by an index (the constant for index 3, the register for index 5, else the default),
        # value copies, and strings that show another string node.
        '<Integer Name="PerIndex"><pIndex>S8Index</pIndex><ValueIndexed Index="3">20</ValueIndexed>'
        '<pValueIndexed Index="5">A</pValueIndexed><ValueDefault>100</ValueDefault></Integer>',
        '<Integer Name="PerIndexDefault"><pIndex>Gain</pIndex><ValueIndexed Index="3">20</ValueIndexed>'
        '<ValueDefault>100</ValueDefault></Integer>',
        '<Integer Name="PerIndexLinkedDefault"><pIndex>Gain</pIndex><ValueIndexed Index="3">20</ValueIndexed>'
        '<pValueDefault>B</pValueDefault></Integer>',
        '<Float Name="FloatPerIndex"><pIndex>S8Index</pIndex><pValueIndexed Index="3">D</pValueIndexed>'
        '<ValueDefault>2.5</ValueDefault></Float>',
        '<Integer Name="Copied"><pValue>A</pValue><pValueCopy>U32Copy</pValueCopy></Integer>',
        reg("IntReg", "U32Copy", 0x1050, 4, "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>"),
        reg("StringReg", "ROText", 0x1120, 12, "").replace("<AccessMode>RW</AccessMode>", "<AccessMode>RO</AccessMode>"),
        '<String Name="Identity"><pValue>ROText</pValue></String>',
        '<String Name="Label"><pValue>Text</pValue></String>',
    ]
    variables = ('<pVariable Name="A">A</pVariable><pVariable Name="B">B</pVariable><pVariable Name="C">C</pVariable>'
                 '<pVariable Name="D">D</pVariable><pVariable Name="E2">E2</pVariable><pVariable Name="F">F</pVariable>'
                 '<pVariable Name="MAXINDEX">S8</pVariable><pVariable Name="CXP">H</pVariable>'
                 '<pVariable Name="LOCKED">Gain</pVariable><pVariable Name="P1">U3</pVariable>')
    for i, f in enumerate(FORMULAS_INT):
        nodes.append('<IntSwissKnife Name="I%d">%s<Formula>%s</Formula></IntSwissKnife>' % (i, variables, escape(f)))
    for i, f in enumerate(FORMULAS_FLOAT):
        nodes.append('<SwissKnife Name="K%d">%s<Formula>%s</Formula></SwissKnife>' % (i, variables, escape(f)))
    return ('<?xml version="1.0" encoding="utf-8"?>\n<RegisterDescription ModelName="Oracle" VendorName="Test" '
            'StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" '
            'MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0" '
            'xmlns="http://www.genicam.org/GenApi/Version_1_1">\n%s\n<Port Name="Device"/>\n</RegisterDescription>\n'
            % "\n".join(nodes)).encode()


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def own_case():
    xml = own_description()
    _, image = default_fake()
    image = bytearray(image)
    struct.pack_into("<i", image, 0x1000, -123456)
    struct.pack_into(">H", image, 0x1004, 0x1234)
    struct.pack_into("<I", image, 0x1008, 0xF00DAB5B)  # C = 0xB5 ... see the field bits 4..11
    struct.pack_into("<f", image, 0x100C, 3.75)
    struct.pack_into(">d", image, 0x1010, -1234.5)
    struct.pack_into("<Q", image, 0x1018, 0x0123456789ABCDEF)
    struct.pack_into(">I", image, 0x1020, 0x0000F300)
    struct.pack_into("<b", image, 0x1024, -7)
    image[0x1028:0x102B] = bytes([0x12, 0x34, 0x56])
    image[0x1100:0x110C] = b"abc\0xyz\0\0\0\0\0"
    image[0x1120:0x112C] = b"SN-0042\0\0\0\0\0"
    image = bytes(image)
    ours, _, _ = run_probe(xml, image)
    expected = len(FORMULAS_INT) + len(FORMULAS_FLOAT)
    formulas = [n for n in ours if n[0] in "IK" and n[1:].isdigit()]
    assert len(formulas) == expected, "probe listed %d of %d formula nodes" % (len(formulas), expected)
    expected = {"I%d" % FORMULAS_INT.index(f): v for f, v in INT_FORMULA_EXPECTED.items()}
    compare_values("own description", xml, image, ours, expected)
    writes = [("A", "-5"), ("A", "2147483647"), ("A", "2147483648"), ("B", "65535"), ("B", "65536"), ("C", "255"),
              ("C", "256"), ("D", "1.5"), ("E2", "2.25"), ("G", "-3"), ("G", "127"), ("G", "128"), ("H", "0"),
              ("S8", "-128"), ("U3", "16777215"), ("Limited", "1000"), ("Limited", "1001"), ("Limited", "300000"),
              ("Scaled", "12.5"), ("Scaled", "-7"), ("Doubled", "100"), ("Flag", "1"), ("Flag", "0"), ("Mode", "High"),
              ("Mode", "Low"), ("Text", "hello world"), ("Text", "far too long for it"), ("F", "42"),
              ("AvailNo", "1"), ("ImplNo", "1"), ("LockedYes", "1"), ("LockedNo", "8"), ("ImposedRO", "1"),
              ("OnWO", "77"), ("OnRO", "1"), ("Indexed", "99"), ("S8Index", "5"), ("Bounded", "-400000"),
              ("Bounded", "-400001"), ("Odd", "0"), ("Odd", "1"),
              ("PerIndex", "55"), ("FloatPerIndex", "1.25"), ("Copied", "77"), ("Identity", "x"), ("Label", "via label")]
    for name, value in writes:
        compare_write("own description", xml, image, name, value)


def main():
    fake_camera_case()
    own_case()
    print("compared %d feature values, %d integer limits and the register bytes of each write with Aravis"
          % (compared, limits_compared))
    if failures:
        print("\n".join(failures))
        print("%d disagreements" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
