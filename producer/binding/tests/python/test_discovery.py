"""Camera Link camera discovery as an outside consumer sees it: eight virtual boards (the first with
two cameras, the eighth belonging to no interface), the camera map file read on every update, the
device records' texts and access status, and the interface's device registers."""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "framework", "tests", "python"))
BIN = os.environ["GENICAM_GENTL64_PATH"].split(":")[0]

# A private registry, cache and data folder before the producer loads.
SCRATCH = tempfile.mkdtemp(prefix="gentl-discovery-")
os.environ["VARNHOLT_REGISTRY_DIR"] = os.path.join(SCRATCH, "registry")
os.environ["XDG_CACHE_HOME"] = os.path.join(SCRATCH, "cache")
os.environ["XDG_DATA_HOME"] = os.path.join(SCRATCH, "data")


def registry(*args):
    subprocess.run([os.path.join(BIN, "registry_set"), *args], check=True)


for board in range(8):
    cameras = ["CameraLink", "CameraLink"] if board == 0 else ["CameraLink"]
    registry("HKLM", "SOFTWARE\\Varnholt\\VirtualBoard\\Board%d" % board, "Cameras", "multi", *cameras)
# The installer stand-in names the map file, as an installation does.
subprocess.run([os.path.join(BIN, "vhinstall")], check=True, stdout=subprocess.DEVNULL)
MAP_FILE = os.path.join(SCRATCH, "data", "varnholt", "CLProtocolMap.txt")

import gentl_client as gc  # noqa: E402

PRODUCER = gc.Producer(gc.find_producer("TLVarnholt_SXN02.cti"))
TEMPLATE_SHORT = "Varnholt#VirtualCL#VCL-1##"
DEVICE_INFO_ID, DEVICE_INFO_VENDOR, DEVICE_INFO_MODEL, DEVICE_INFO_TLTYPE = 0, 1, 2, 3
DEVICE_INFO_DISPLAYNAME, DEVICE_INFO_ACCESS_STATUS, DEVICE_INFO_SERIAL_NUMBER = 4, 5, 7


class Discovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        p = PRODUCER
        p.lib.IFGetDeviceID.restype = ctypes.c_int32
        p.lib.IFUpdateDeviceList.restype = ctypes.c_int32
        assert p.call("GCInitLib") == 0
        status, cls.tl = p.open_tl()
        assert status == 0
        p.call("TLUpdateInterfaceList", cls.tl, None, ctypes.c_uint64(1000))
        n = ctypes.c_uint32()
        p.call("TLGetNumInterfaces", cls.tl, ctypes.byref(n))
        cls.interfaces = []
        for i in range(n.value):
            text = ctypes.create_string_buffer(256)
            size = ctypes.c_size_t(256)
            p.lib.TLGetInterfaceID(cls.tl, i, text, ctypes.byref(size))
            handle = ctypes.c_void_p()
            assert p.call("TLOpenInterface", cls.tl, text.value, ctypes.byref(handle)) == 0
            cls.interfaces.append(handle)

    def setUp(self):
        if os.path.exists(MAP_FILE):
            os.remove(MAP_FILE)

    def write_map(self, lines):
        os.makedirs(os.path.dirname(MAP_FILE), exist_ok=True)
        with open(MAP_FILE, "wb") as f:
            f.write(b"".join(line.encode() + b"\r\n" for line in lines))

    def update(self, iface):
        changed = ctypes.c_uint8()
        status = PRODUCER.lib.IFUpdateDeviceList(iface, ctypes.byref(changed), ctypes.c_uint64(1000))
        self.assertEqual(status, 0, PRODUCER.last_error()[2])
        n = ctypes.c_uint32()
        PRODUCER.call("IFGetNumDevices", iface, ctypes.byref(n))
        records = []
        for i in range(n.value):
            text = ctypes.create_string_buffer(256)
            size = ctypes.c_size_t(256)
            self.assertEqual(PRODUCER.lib.IFGetDeviceID(iface, i, text, ctypes.byref(size)), 0)
            records.append(self.record(iface, text.value))
        return records

    def record(self, iface, ident):
        def text(cmd):
            status, value, _ = PRODUCER.info_string("IFGetDeviceInfo", iface, ident, cmd)
            self.assertEqual(status, 0)
            return value
        kind = ctypes.c_int32()
        access = ctypes.c_int32()
        size = ctypes.c_size_t(4)
        PRODUCER.lib.IFGetDeviceInfo(iface, ident, DEVICE_INFO_ACCESS_STATUS, ctypes.byref(kind),
                                     ctypes.byref(access), ctypes.byref(size))
        return {"id": text(DEVICE_INFO_ID), "vendor": text(DEVICE_INFO_VENDOR), "model": text(DEVICE_INFO_MODEL),
                "tl": text(DEVICE_INFO_TLTYPE), "name": text(DEVICE_INFO_DISPLAYNAME), "access": access.value,
                "serial": text(DEVICE_INFO_SERIAL_NUMBER)}

    def test_interfaces_of_boards_one_to_seven(self):
        # The eighth board's port is nobody's; it no longer stops the other boards' discovery.
        self.assertEqual(len(self.interfaces), 7)
        self.assertEqual(len(self.update(self.interfaces[0])), 2)

    def test_without_a_map_file_every_port_is_an_unknown_camera(self):
        records = self.update(self.interfaces[0])
        self.assertEqual([r["id"] for r in records], ["Channel #1", "Channel #2"])
        for r, channel in zip(records, (1, 2)):
            self.assertEqual(r["name"], "Unknown Device (Channel #%d)" % channel)
            self.assertEqual((r["vendor"], r["model"], r["tl"], r["access"], r["serial"]),
                             ("Unknown Vendor", "Unknown Model", "CL", 1, "Unknown"))

    def test_map_file_lines(self):
        self.write_map([
            "! Camera Link cameras of this machine: Varnholt#ZNX001.1.1:nothing",
            "a line without colon",
            "Varnholt#ZNX001.1.1:Nothing#Like#This",
            "Varnholt#ZNX001.1.1:" + TEMPLATE_SHORT,  # the same key again: this line wins
            "Varnholt#ZNX002.1.2:VirtualCL",  # part of a template
            "Varnholt#ZNX003.2.1:NoSuchCamera",  # matches no template
        ])
        records = self.update(self.interfaces[0])
        self.assertEqual([(r["id"], r["name"], r["vendor"], r["model"], r["access"], r["serial"]) for r in records], [
            ("VCL-1 (Channel #1)", "Varnholt VCL-1 (Channel #1)", "Varnholt", "VCL-1", 1, "VB0000-1"),
            ("VCL-1 (Channel #2)", "Varnholt VCL-1 (Channel #2)", "Varnholt", "VCL-1", 1, "VB0000-2"),
        ])
        other = self.update(self.interfaces[1])
        self.assertEqual([(r["id"], r["name"]) for r in other], [("Channel #1", "Unknown Device (Channel #1)")])

    def test_device_registers_with_two_cameras(self):
        self.write_map(["Varnholt#ZNX001.1.1:" + TEMPLATE_SHORT])
        iface = self.interfaces[0]
        self.update(iface)
        p = PRODUCER

        def text(address):
            status, data = p.read_port(iface, address, 64)
            self.assertEqual(status, 0)
            return data.split(b"\0")[0].decode()

        self.assertEqual(p.read_u32(iface, 0x480), (0, 2))  # DeviceCount
        self.assertEqual(p.read_u32(iface, 0x484), (0, 0))  # DeviceSelector
        self.assertEqual(text(0x380), "VCL-1 (Channel #1)")
        self.assertEqual(p.write_port(iface, 0x484, (1).to_bytes(4, "little")), 0)
        self.assertEqual(text(0x380), "Channel #2")
        self.assertEqual(text(0x488), "Unknown Vendor")
        self.assertEqual(text(0x52C), "Unknown Device (Channel #2)")
        self.assertEqual(p.read_u32(iface, 0x62C), (0, 1))
        self.assertEqual(p.write_port(iface, 0x484, (2).to_bytes(4, "little")), gc.GC_ERR_INVALID_PARAMETER)
        self.assertEqual(p.last_error()[2], "Child #2 does not exist. [GCWritePort]")
        self.assertEqual(text(0x380), "Channel #2", "the texts of the record selected before")
        self.assertEqual(p.write_port(iface, 0x484, (1).to_bytes(4, "little")), 0)
        self.assertEqual(p.write_port(iface, 0x634, (0x54).to_bytes(4, "little")), 0)
        self.assertEqual(p.write_port(iface, 0x630, (1).to_bytes(4, "little")), 0)
        status, data = p.read_port(iface, 0x634, 4)
        self.assertEqual((status, int.from_bytes(data, "little"), len(data)), (0, 0x54, 4))
        self.assertEqual(p.read_u32(iface, 0x630), (0, 1))
        self.assertEqual(p.write_port(iface, 0x484, (0).to_bytes(4, "little")), 0)
        self.assertEqual(p.read_u32(iface, 0x634), (0, 2), "the first record keeps its own configuration")


if __name__ == "__main__":
    unittest.main()
