"""The producer's GenICam descriptions: well-formed (xmllint), UTF-8 with BOM, the root attributes,
a table of the nodes each module must offer, checked by XPath, and Aravis evaluating them over registers
read through GCReadPort, agreeing with what the modules answer. Also the exported names."""
import ctypes
import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

os.environ["VARNHOLT_REGISTRY_DIR"] = tempfile.mkdtemp(prefix="gentl-xml-")

import genapi_schema  # noqa: E402
import gentl_client as gc  # noqa: E402

PRODUCER = gc.Producer(gc.find_producer("TLVarnholt_SXN02.cti"))
NS = {"g": "http://www.genicam.org/GenApi/Version_1_1"}

# (node, kind, address, length, access) from the node tables of the system and interface modules.
SYSTEM_NODES = [
    ("TLID", "StringReg", 0x100, 256, "RO"), ("TLVendorName", "StringReg", 0x48, 64, "RO"),
    ("TLModelName", "StringReg", 0x88, 64, "RO"), ("TLVersion", "StringReg", 0xC8, 16, "RO"),
    ("TLDisplayName", "StringReg", 0x600, 256, "RO"), ("TLPath", "StringReg", 0x200, 1024, "RO"),
    ("TLType_Reg", "IntReg", 0x700, 4, "RO"), ("GenTLVersionMajor", "IntReg", 0xDC, 4, "RO"),
    ("GenTLVersionMinor", "IntReg", 0xD8, 4, "RO"), ("r_InterfaceUpdateList", "IntReg", 0x44, 4, "RW"),
    ("InterfaceID", "StringReg", 0x740, 256, "RO"), ("InterfaceCount", "IntReg", 0x4, 4, "RO"),
    ("r_InterfaceSelector", "IntReg", 0x8, 4, "RW"),
]
INTERFACE_NODES = [
    ("InterfaceID", "StringReg", 0x0, 256, "RO"), ("InterfaceDisplayName", "StringReg", 0x100, 256, "RO"),
    ("InterfaceType_Reg", "IntReg", 0x200, 4, "RO"), ("r_UpdateDeviceList", "IntReg", 0x280, 4, "RW"),
    ("r_DeviceSelector", "IntReg", 0x484, 4, "RW"), ("DeviceCount", "IntReg", 0x480, 4, "RO"),
    ("DeviceID", "StringReg", 0x380, 256, "RO"), ("DeviceVendorName", "StringReg", 0x488, 64, "RO"),
    ("DeviceModelName", "StringReg", 0x4C8, 64, "RO"), ("DeviceType", "StringReg", 0x508, 32, "RO"),
    ("DeviceDisplayName", "StringReg", 0x52C, 256, "RO"), ("DeviceAccessStatusReg", "IntReg", 0x62C, 4, "RO"),
    ("RequestCxpLinkConfig_Reg", "IntReg", 0x630, 4, "RW"), ("CxpLinkConfiguration_Reg", "IntReg", 0x634, 4, "RW"),
]
EXPORTS = """GCGetInfo GCGetLastError GCInitLib GCCloseLib GCReadPort GCWritePort GCGetPortURL GCGetPortInfo
GCRegisterEvent GCUnregisterEvent EventGetData EventGetDataInfo EventGetInfo EventFlush EventKill TLOpen TLClose
TLGetInfo TLGetNumInterfaces TLGetInterfaceID TLGetInterfaceInfo TLOpenInterface TLUpdateInterfaceList IFClose
IFGetInfo IFGetNumDevices IFGetDeviceID IFUpdateDeviceList IFGetDeviceInfo IFOpenDevice DevGetPort
DevGetNumDataStreams DevGetDataStreamID DevOpenDataStream DevGetInfo DevClose DSAnnounceBuffer
DSAllocAndAnnounceBuffer DSFlushQueue DSStartAcquisition DSStopAcquisition DSGetInfo DSGetBufferID DSClose
DSRevokeBuffer DSQueueBuffer DSGetBufferInfo GCGetNumPortURLs GCGetPortURLInfo GCReadPortStacked
GCWritePortStacked DSGetBufferChunkData DSAnnounceBufferEx""".split()


def description(port):
    """The description named by the port's URL, read through GCReadPort. The URL is split as strict
    consumers split it: exactly three fields."""
    status, url = PRODUCER.port_url(port)
    assert status == 0, url
    _, address, length = url.split(";")
    status, data = PRODUCER.read_port(port, int(address, 16), int(length, 16))
    assert status == 0
    return url, data


class Modules:
    """The system module and the first interface, open for every test."""
    tl = None
    iface = None


def setUpModule():
    assert PRODUCER.call("GCInitLib") == 0
    status, Modules.tl = PRODUCER.open_tl()
    assert status == 0
    status, Modules.iface = PRODUCER.open_interface(Modules.tl)
    assert status == 0


def tearDownModule():
    PRODUCER.call("GCCloseLib")


class Descriptions(unittest.TestCase):
    tl = property(lambda self: Modules.tl)
    iface = property(lambda self: Modules.iface)

    def check_description(self, port, model, nodes, file_name, address):
        url, data = description(port)
        self.assertEqual(url.split(";")[0], "Local:" + file_name)
        self.assertEqual(url.split(";")[1], address)
        text = data.rstrip(b"\0")
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"), "UTF-8 with byte-order mark")
        self.assertEqual(len(data) % 4, 0)
        self.assertGreater(len(data), len(text), "at least one zero byte follows the text")
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(text)
            f.flush()
            lint = subprocess.run(["xmllint", "--noout", f.name], capture_output=True, text=True)
            self.assertEqual(lint.returncode, 0, lint.stderr)
        self.assertEqual(genapi_schema.problems(text), [], "what the GenApi 1.1 schema refuses")
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "xml", file_name), "rb") as f:
            self.assertEqual(f.read(), text, "the embedded text is the checked-in file byte for byte")
        root = ET.fromstring(text)
        attributes = {"ModelName": model, "VendorName": "Varnholt", "ToolTip": "Varnholt GenTL Producer",
                      "StandardNameSpace": "None", "SchemaMajorVersion": "1", "SchemaMinorVersion": "1",
                      "SchemaSubMinorVersion": "0", "MajorVersion": "2", "MinorVersion": "5",
                      "SubMinorVersion": "10"}
        for name, value in attributes.items():
            self.assertEqual(root.get(name), value, name)
        for name, kind, addr, length, access in nodes:
            with self.subTest(node=name):
                node = root.find(".//g:%s[@Name='%s']" % (kind, name), NS)
                self.assertIsNotNone(node)
                self.assertEqual(int(node.find("g:Address", NS).text, 16), addr)
                self.assertEqual(int(node.find("g:Length", NS).text), length)
                self.assertEqual(node.find("g:AccessMode", NS).text, access)
        return text

    def test_system_description(self):
        self.check_description(self.tl, "TL_Varnholt_System", SYSTEM_NODES, "VarnholtTLSystem.xml", "940")

    def test_interface_description(self):
        text = self.check_description(self.iface, "TL_Varnholt_Interface", INTERFACE_NODES,
                                      "VarnholtTLInterface.xml", "700")
        root = ET.fromstring(text)
        values = [int(e.find("g:Value", NS).text, 16)
                  for e in root.findall(".//g:Enumeration[@Name='CxpLinkConfiguration']/g:EnumEntry", NS)]
        self.assertEqual(values[:3], [0x02, 0x11, 0x21])
        self.assertIn(0x124, values)
        self.assertEqual(len(values), 22)

    def test_exported_names(self):
        out = subprocess.run(["nm", "-D", "--defined-only", PRODUCER.path], capture_output=True, text=True,
                             check=True).stdout
        names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
        self.assertEqual(names, sorted(EXPORTS))
        self.assertEqual(len(names), 53)


class AravisJudge(unittest.TestCase):
    """Aravis evaluates each description over a copy of the module's registers."""

    @classmethod
    def setUpClass(cls):
        import gi
        gi.require_version("Aravis", "0.8")
        from gi.repository import Aravis
        cls.Aravis = Aravis

    tl = property(lambda self: Modules.tl)
    iface = property(lambda self: Modules.iface)

    def genicam(self, port, registers):
        """A fake device holding the module's registers, and Aravis's node map of its description."""
        _, data = description(port)
        device = self.Aravis.FakeDevice.new("producer")
        for address, length in registers:
            status, chunk = PRODUCER.read_port(port, address, length)
            self.assertEqual(status, 0)
            buffer = ctypes.create_string_buffer(chunk, len(chunk))
            device.write_memory(address, len(chunk), ctypes.addressof(buffer))
        self.device = device  # the node map reads through it
        self.keep = ctypes.create_string_buffer(data, len(data))
        return self.Aravis.Gc.new(device, ctypes.addressof(self.keep), len(data.rstrip(b"\0")))

    def test_system_features(self):
        system_registers = [(0x4, 8), (0x44, 4), (0x48, 0x98), (0xD8, 8), (0x100, 0x500), (0x600, 0x100),
                            (0x700, 4), (0x740, 0x100)]
        gcn = self.genicam(self.tl, system_registers)
        self.assertEqual(gcn.get_node("TLType").get_string_value(), "CL")
        self.assertEqual(gcn.get_node("TLVendorName").get_value(), "Varnholt")
        self.assertEqual(gcn.get_node("TLModelName").get_value(), "CL Transport Layer")
        self.assertEqual(gcn.get_node("TLDisplayName").get_value(), "Varnholt Camera Link")
        self.assertEqual(gcn.get_node("TLID").get_value(), "TLVarnholt_SXN02.cti")
        self.assertEqual(gcn.get_node("TLVersion").get_value(), PRODUCER.info_string("GCGetInfo", 3)[1])
        self.assertEqual(gcn.get_node("GenTLVersionMajor").get_value(), 1)
        self.assertEqual(gcn.get_node("GenTLVersionMinor").get_value(), 3)
        n = ctypes.c_uint32()
        PRODUCER.call("TLGetNumInterfaces", self.tl, ctypes.byref(n))
        self.assertEqual(gcn.get_node("InterfaceCount").get_value(), n.value)
        self.assertEqual(gcn.get_node("MaxTLIndex").get_value(), n.value - 1)
        # The selector written through the producer: Aravis reads the id the module published.
        self.assertEqual(PRODUCER.write_port(self.tl, 0x8, (0).to_bytes(4, "little")), 0)
        gcn = self.genicam(self.tl, system_registers)
        ident = ctypes.create_string_buffer(256)
        size = ctypes.c_size_t(256)
        PRODUCER.call("TLGetInterfaceID", self.tl, 0, ident, ctypes.byref(size))
        self.assertEqual(gcn.get_node("InterfaceID").get_value(), ident.value.decode())

    def test_interface_features(self):
        gcn = self.genicam(self.iface, [(0x0, 0x204), (0x280, 4), (0x380, 0x100), (0x480, 0x48), (0x4C8, 0x40),
                                        (0x508, 0x20), (0x52C, 0x104)])
        self.assertEqual(gcn.get_node("InterfaceID").get_value(), PRODUCER.info_string("IFGetInfo", self.iface, 0)[1])
        self.assertEqual(gcn.get_node("InterfaceDisplayName").get_value(),
                         PRODUCER.info_string("IFGetInfo", self.iface, 1)[1])
        self.assertEqual(gcn.get_node("InterfaceType").get_string_value(), "CL")
        self.assertEqual(gcn.get_node("DeviceCount").get_value(), 0)
        self.assertEqual(gcn.get_node("DeviceType").get_value(), "CL")


if __name__ == "__main__":
    unittest.main()
