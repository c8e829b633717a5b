"""Aravis evaluates the device description over the registers of a device opened over the virtual
board: formulas, locked nodes, the Camera Link flags and the bus-format entries.

Usage: aravis_device_description.py <device_register_probe>
"""
import ctypes
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import gi

gi.require_version("Aravis", "0.8")
from gi.repository import Aravis  # noqa: E402

PROBE = sys.argv.pop(1) if len(sys.argv) > 1 else None
NS = {"g": "http://www.genicam.org/GenApi/Version_1_1"}
# The text registers read whole; the words the features below use read one by one (a computed
# register answers for the address a read starts at).
TEXTS = [(0x0000, 256), (0x0100, 64), (0x0140, 64), (0x02E0, 256), (0x03F0, 256)]
WORDS = [0x01C0, 0x03E4, 0x03E8, 0x03EC, 0x0508, 0x0518, 0x051C, 0x0520, 0x0524, 0x0530, 0x2404, 0x2900,
         0x1418, 0x1428, 0x142C, 0x1880, 0x1CA4, 0x1CA8, 0x1850, 0x2018, 0x202C, 0x2078, 0x209C, 0x2004,
         0x141C, 0x143C]
WORDS += list(range(0x0600, 0x0638, 4))
BLOCKS = TEXTS + [(w, 4) for w in WORDS if w not in (0x0608, 0x0610)]


def probe(tl_type, *writes):
    args = [PROBE, tl_type] + ["w:0x%x=0x%x" % w for w in writes] + ["xml"]
    args += ["r:0x%x:%d" % b for b in BLOCKS]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout.splitlines()
    regs = {}
    for line in out:
        address, value = line.split(" ", 1)
        if value.startswith("error"):
            continue
        regs[int(address, 16)] = bytes.fromhex(value)
    return regs


class Device:
    def __init__(self, regs):
        self.regs = regs
        self.xml = regs[0x2904]
        self.fake = Aravis.FakeDevice.new("producer")
        self.keep = []
        for address, data in regs.items():
            if address == 0x2904:
                continue  # the description goes to Aravis itself
            buf = ctypes.create_string_buffer(data, len(data))
            self.keep.append(buf)
            self.fake.write_memory(address, len(data), ctypes.addressof(buf))
        text = self.xml.rstrip(b"\0")
        self.keep.append(ctypes.create_string_buffer(text, len(text)))
        self.gc = Aravis.Gc.new(self.fake, ctypes.addressof(self.keep[-1]), len(text))

    def u32(self, address):
        return int.from_bytes(self.regs[address][:4], "little")

    def node(self, name):
        return self.gc.get_node(name)


class DeviceDescription(unittest.TestCase):
    def test_formulas(self):
        # Decimation 2 and a width of 300 on the virtual camera.
        d = Device(probe("CL", (0x0624, 2), (0x0628, 1), (0x0604, 300), (0x060C, 200)))
        incoming_w, incoming_h = d.u32(0x0614), d.u32(0x0618)
        self.assertGreater(incoming_w, 0)
        self.assertEqual(d.node("DecimationHorizontal").get_value(), 2)
        self.assertEqual(d.node("WidthMax").get_value(), incoming_w // 2)
        self.assertEqual(d.node("HeightMax").get_value(), incoming_h)
        self.assertEqual(d.node("Width").get_value(), 300)
        self.assertEqual(d.node("OffsetXMax").get_value(), incoming_w // 2 - 300)
        self.assertEqual(d.node("OffsetYMax").get_value(), incoming_h - 200)
        self.assertEqual(d.node("StreamCount").get_value(), 1)
        self.assertEqual(d.node("MaxStreamIndex").get_value(), 0)
        self.assertEqual(d.node("StreamID").get_value(), "Stream #1")
        self.assertEqual(d.node("DeviceID").get_value(), "Cam0")
        self.assertEqual(d.node("DeviceType").get_string_value(), "CameraLink")
        self.assertEqual(d.node("ZNX_ACQ_XSUB").get_string_value(), "ZNX_ACQ_X2")
        self.assertEqual(d.node("DeviceSerialPortBaudRate").get_string_value(), "Baud9600")
        self.assertEqual(d.node("CLBaudRate9600IsSupported").get_value(), 1)
        self.assertEqual(d.node("CLBaudRate19200IsSupported").get_value(), 0)

    def test_camera_link_flags(self):
        d = Device(probe("CL"))
        self.assertEqual(d.node("DeviceIsCxp").get_value(), 0)
        self.assertEqual(d.node("DeviceIsCl").get_value(), 1)
        self.assertEqual(d.node("DeviceIsCLProtocol").get_value(), 1)
        self.assertEqual(d.node("DataStreamOpen").get_value(), 1)
        self.assertTrue(d.node("ZNX_CL_LVAL_FILTER_Reg").is_implemented())
        self.assertFalse(d.node("ZNX_CxP_Bitrate_Mode_Reg").is_implemented())
        self.assertFalse(d.node("ZNX_CAMTRIG_CXPTRIG_SRC").is_implemented())
        x = Device(probe("CXP"))
        self.assertEqual(x.node("DeviceIsCl").get_value(), 0)
        self.assertTrue(x.node("ZNX_CxP_Bitrate_Mode_Reg").is_implemented())

    def test_bus_format_entries(self):
        # A packed Bayer format sets the core library's Bayer destination format, named as it names it.
        for pfnc, entry, code in ((0x0110002F, "ZNX_BUS_FORMAT_BAYER_RG16", 0xC0022639),
                                  (0x01100016, "ZNX_BUS_FORMAT_BAYER_GB14", 0xC0022636),
                                  (0x010C0059, "ZNX_DST_FORMAT_BAY12", 0xC0022618),
                                  (0x010A0058, "ZNX_DST_FORMAT_BAY10", 0xC0022617)):
            d = Device(probe("CL", (0x0620, pfnc)))
            self.assertEqual(d.u32(0x1CA4), code)
            self.assertEqual(d.node("ZNX_BUS_FORMAT").get_string_value(), entry)
            self.assertEqual(d.node("ZNX_BUS_FORMAT").get_value(), code)
            self.assertEqual(d.node("PixelFormat").get_value(), pfnc)

    def test_bgr_formats_read_the_cameras_rgb(self):
        # The camera sends RGB whatever the order the board writes: the incoming format and the
        # camera's colour read as entries of their enumerations.
        for pfnc, incoming in ((0x02180015, "RGB8"), (0x02300019, "RGB10"), (0x0230001B, "RGB12"),
                               (0x0230004A, "RGB14"), (0x0230004B, "RGB16")):
            d = Device(probe("CL", (0x0620, pfnc)))
            self.assertEqual(d.node("PixelFormat").get_value(), pfnc)
            self.assertEqual(d.node("IncomingPixelFormat").get_string_value(), incoming)
            self.assertEqual(d.node("ZNX_CAM_SRC_COL").get_string_value(), "ZNX_CAM_SRC_RGB")

    def test_locked_nodes(self):
        d = Device(probe("CL"))
        root = ET.fromstring(d.xml.rstrip(b"\0")[3:])
        locked = [n.get("Name") for n in root if n.find("g:pIsLocked", NS) is not None
                  and n.find("g:pIsLocked", NS).text == "TLParamsLocked"]
        self.assertGreater(len(locked), 40)
        for name in locked:
            self.assertFalse(d.node(name).is_locked(), name)
        d.node("TLParamsLocked").set_value(1)
        for name in locked:
            self.assertTrue(d.node(name).is_locked(), name)
        # The timer locks: a delay mode of time unlocks its value only while the parameters are free.
        self.assertEqual(d.node("TimerD1CamValueNsLocked").get_value(), 1)
        d.node("TLParamsLocked").set_value(0)
        mode = d.u32(0x2018)
        self.assertEqual(d.node("TimerD1CamValueNsLocked").get_value(), 0 if mode == 0xC0093E02 else 1)


if __name__ == "__main__":
    unittest.main()
