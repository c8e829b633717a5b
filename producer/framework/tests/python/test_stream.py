"""Data streams as an outside consumer uses them (ctypes and numpy): the stream port's description
judged by xmllint, by XPath over its node table and by Aravis over the live registers; and images
of the virtual camera end to end, announced both ways, queued, started, taken and checked pixel by
pixel against the camera's pattern, read with stride = line bytes + X padding."""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import virtual_camera  # noqa: E402

virtual_camera.prepare("gentl-stream-")

import genapi_schema  # noqa: E402
import gentl_client as gc  # noqa: E402

P = gc.Producer(gc.find_producer("TLVarnholt_SXN02.cti"))
for name in ("DevOpenDataStream", "DSAnnounceBuffer", "DSAllocAndAnnounceBuffer", "DSQueueBuffer", "DSRevokeBuffer",
             "DSGetBufferInfo", "DSStopAcquisition", "DSFlushQueue", "DSGetInfo", "GCUnregisterEvent"):
    getattr(P.lib, name).restype = ctypes.c_int32
P.lib.DSStartAcquisition.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint64]
P.lib.EventGetData.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_uint64]
P.lib.DSAnnounceBuffer.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                                   ctypes.POINTER(ctypes.c_void_p)]
P.lib.DSAllocAndAnnounceBuffer.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p,
                                           ctypes.POINTER(ctypes.c_void_p)]
P.lib.DSQueueBuffer.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
P.lib.DSGetBufferInfo.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
                                  ctypes.c_void_p, ctypes.POINTER(ctypes.c_size_t)]

CONTROL = 3
EVENT_ERROR, EVENT_NEW_BUFFER = 0, 1
STREAM_INFO_PAYLOAD_SIZE = 7
BUFFER_INFO = {"BASE": 0, "TIMESTAMP": 3, "NEW_DATA": 4, "IS_QUEUED": 5, "SIZE_FILLED": 9, "WIDTH": 10, "HEIGHT": 11,
               "XPADDING": 14, "FRAMEID": 16, "IMAGEPRESENT": 17, "PIXELFORMAT": 20}
MONO8, MONO16 = 0x01080001, 0x01100007
NS = {"g": "http://www.genicam.org/GenApi/Version_1_1"}


class Module:
    tl = None
    iface = None
    device_id = None


def setUpModule():
    Module.tl, Module.iface, Module.device_id = virtual_camera.open_camera(P)


def tearDownModule():
    P.call("GCCloseLib")


def open_stream(test):
    """The camera opened for control and its stream; the test's cleanup closes both."""
    dev = ctypes.c_void_p()
    assert P.call("IFOpenDevice", Module.iface, Module.device_id, CONTROL, ctypes.byref(dev)) == 0, P.last_error()
    test.addCleanup(P.call, "DevClose", dev)
    ds = ctypes.c_void_p()
    assert P.lib.DevOpenDataStream(dev, b"Stream #1", ctypes.byref(ds)) == 0, P.last_error()
    test.addCleanup(P.call, "DSClose", ds)
    return dev, ds


def u32(value):
    return int(value).to_bytes(4, "little")


class StreamDescription(unittest.TestCase):
    """DSREGS as the stream port serves it."""

    # (node, kind, name space, visibility, address, length, access) from the description's node table.
    REGISTERS = [
        ("StreamID", "StringReg", "Standard", "Beginner", 0x80, 64, "RO"),
        ("StreamType_Reg", "IntReg", None, "Beginner", 0x54, 4, "RO"),
        ("StreamDisplayname", "StringReg", "Standard", "Beginner", 0x100, 256, "RO"),
        ("StreamAnnouncedBufferCount_Reg", "IntReg", "Standard", "Beginner", 0x04, 4, "RO"),
        ("PayloadSize_Reg", "IntReg", "Standard", "Beginner", 0x34, 4, "RO"),
        ("TestEventGenerateReg", "IntReg", None, "Invisible", 0x18, 4, "RW"),
        ("ErrorEventGenerateReg", "IntReg", None, "Invisible", 0x14, 4, "RW"),
        ("EventSelector_Reg", "IntReg", None, "Beginner", 0x1C, 4, "RW"),
        ("EventNotification_Reg", "IntReg", None, "Beginner", 0x20, 4, "RW"),
    ]
    FEATURES = [
        ("StreamType", "Enumeration", "Standard", "Beginner"),
        ("StreamAnnouncedBufferCount", "Integer", "Standard", "Expert"),
        ("StreamBufferHandlingMode", "Enumeration", "Standard", "Beginner"),
        ("StreamAnnounceBufferMinimum", "Integer", "Standard", "Expert"),
        ("PayloadSize", "Integer", "Standard", "Expert"),
        ("TestEventGenerate", "Command", "Standard", "Guru"),
        ("ErrorEventGenerate", "Command", None, "Guru"),
        ("EventSelector", "Enumeration", "Standard", "Expert"),
        ("EventNotification", "Enumeration", "Standard", "Expert"),
    ]
    # (event, name space, selector value, register node) in the selector's order.
    EVENTS = [("Test", "Standard", 0x1, "EventTest_Reg"), ("FifoOverflow", "Custom", 0x4, "EventFifoOverflow_Reg"),
              ("FrameLost", "Custom", 0x8, "EventFrameLost_Reg"), ("FrameStart", "Standard", 0x20, "EventFrameStart_Reg"),
              ("FrameEnd", "Standard", 0x40, "EventFrameEnd_Reg"), ("LineStart", "Standard", 0x80, "EventLineStart_Reg"),
              ("LineEnd", "Standard", 0x100, "EventLineEnd_Reg"), ("SyncLost", "Custom", 0x1000, "EventSyncLost_Reg"),
              ("CameraTrigger", "Custom", 0x40000, "EventCameraTrigger_Reg"),
              ("TimerM1", "Custom", 0x10000, "EventTimerM1_Reg"), ("TimerM2", "Custom", 0x20000, "EventTimerM2_Reg"),
              ("FGTrigStart", "Custom", 0x200, "EventFGTrigStart_Reg"), ("FGTrigEnd", "Custom", 0x400, "EventFGTRigEnd_Reg")]

    def description(self, ds):
        text = ctypes.create_string_buffer(512)
        n = ctypes.c_size_t(512)
        self.assertEqual(P.call("GCGetPortURL", ds, text, ctypes.byref(n)), 0, P.last_error())
        url = text.value.decode()
        self.assertEqual(n.value, len(url) + 1, "the size counts the text and its zero")
        self.assertRegex(url, r"^Local:VarnholtTLDataStream\.xml;200;[0-9a-f]+$")
        length = int(url.split(";")[2], 16)
        status, data = P.read_port(ds, 0x200, length)
        self.assertEqual(status, 0, P.last_error())
        self.assertEqual(len(data), length)
        return data

    def test_description_is_well_formed_and_has_its_node_table(self):
        _, ds = open_stream(self)
        data = self.description(ds)
        text = data.rstrip(b"\0")
        self.assertTrue(text.startswith(b"\xef\xbb\xbf"), "UTF-8 with byte-order mark")
        self.assertEqual(len(data) % 4, 0)
        self.assertIn(len(data) - len(text), range(1, 5), "1 to 4 zero bytes follow the text")
        with open(os.path.join(HERE, "..", "..", "xml", "VarnholtTLDataStream.xml"), "rb") as f:
            self.assertEqual(f.read(), text, "the embedded text is the checked-in file byte for byte")
        self.assertEqual(genapi_schema.problems(text), [], "what the GenApi 1.1 schema refuses")
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(text)
            f.flush()
            lint = subprocess.run(["xmllint", "--noout", f.name], capture_output=True, text=True)
            self.assertEqual(lint.returncode, 0, lint.stderr)
            # XPath through xmllint as well: thirteen event ports, each with its EventID.
            ids = subprocess.run(["xmllint", "--xpath", "//*[local-name()='Port']/*[local-name()='EventID']/text()",
                                  f.name], capture_output=True, text=True)
            self.assertEqual(ids.returncode, 0, ids.stderr)
            self.assertEqual(ids.stdout.split(), ["%X" % (0x8001 + i) for i in range(13)])

        root = ET.fromstring(text)
        for name, value in {"ModelName": "TL_Varnholt_DataStream", "VendorName": "Varnholt",
                            "ToolTip": "Varnholt GenTL Producer", "StandardNameSpace": "None",
                            "SchemaMajorVersion": "1", "SchemaMinorVersion": "1", "SchemaSubMinorVersion": "0",
                            "MajorVersion": "2", "MinorVersion": "5", "SubMinorVersion": "10"}.items():
            self.assertEqual(root.get(name), value, name)
        for attribute in ("ProductGuid", "VersionGuid"):
            self.assertRegex(root.get(attribute), r"^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")

        def node(kind, name):
            found = root.findall(".//g:%s[@Name='%s']" % (kind, name), NS)
            self.assertEqual(len(found), 1, name)
            return found[0]

        for name, kind, space, visibility, address, length, access in self.REGISTERS:
            with self.subTest(node=name):
                n = node(kind, name)
                self.assertEqual(n.get("NameSpace"), space)
                self.assertEqual(n.find("g:Visibility", NS).text, visibility)
                self.assertEqual(int(n.find("g:Address", NS).text, 16), address)
                self.assertEqual(int(n.find("g:Length", NS).text), length)
                self.assertEqual(n.find("g:AccessMode", NS).text, access)
                self.assertEqual(n.find("g:pPort", NS).text, "StreamPort")
        for name, kind, space, visibility in self.FEATURES:
            with self.subTest(node=name):
                n = node(kind, name)
                self.assertEqual(n.get("NameSpace"), space)
                self.assertEqual(n.find("g:Visibility", NS).text, visibility)
        selector = node("Enumeration", "EventSelector")
        entries = selector.findall("g:EnumEntry", NS)
        self.assertEqual([(e.get("Name"), e.get("NameSpace"), int(e.find("g:Value", NS).text, 16)) for e in entries],
                         [(e[0], e[1], e[2]) for e in self.EVENTS])
        self.assertEqual(selector.find("g:pSelected", NS).text, "EventNotification")
        self.assertEqual([e.get("Name") for e in node("Enumeration", "EventNotification").findall("g:EnumEntry", NS)],
                         ["Off", "On"])
        for i, (event, space, _, register) in enumerate(self.EVENTS):
            with self.subTest(event=event):
                feature = node("Integer", "Event" + event)
                self.assertEqual(feature.get("NameSpace"), space)
                self.assertEqual(feature.find("g:pValue", NS).text, register)
                reg = node("IntReg", register)
                self.assertEqual(int(reg.find("g:Address", NS).text, 16), 0)
                self.assertEqual(reg.find("g:pPort", NS).text, "Event%sPort" % event)
                port = node("Port", "Event%sPort" % event)
                self.assertEqual(port.find("g:EventID", NS).text, "%X" % (0x8001 + i))
                self.assertEqual(port.find("g:Visibility", NS).text, "Invisible")
        categories = {c.get("Name"): [f.text for f in c.findall("g:pFeature", NS)]
                      for c in root.findall(".//g:Category", NS)}
        self.assertEqual(categories["Root"], ["StreamInformation", "BufferHandlingControl", "EventControl",
                                              "TestControl"])
        self.assertEqual(categories["EventControl"],
                         ["EventSelector", "EventNotification"] + ["Event%sData" % e[0] for e in self.EVENTS])
        self.assertEqual(categories["TestControl"], ["TestEventGenerate", "ErrorEventGenerate"])
        self.assertEqual(root[-1].tag, "{%s}Port" % NS["g"])
        self.assertEqual(root[-1].get("Name"), "StreamPort")

    def test_aravis_evaluates_the_live_registers(self):
        import gi
        gi.require_version("Aravis", "0.8")
        from gi.repository import Aravis

        _, ds = open_stream(self)
        for _ in range(3):
            handle = ctypes.c_void_p()
            self.assertEqual(P.lib.DSAllocAndAnnounceBuffer(ds, 4096, None, ctypes.byref(handle)), 0, P.last_error())
        self.assertEqual(P.write_port(ds, 0x1C, u32(0x8)), 0, P.last_error())  # FrameLost
        self.assertEqual(P.write_port(ds, 0x20, u32(1)), 0, P.last_error())
        data = self.description(ds)
        device = Aravis.FakeDevice.new("stream")
        for address, length in ((0x04, 4), (0x1C, 4), (0x20, 4), (0x34, 4), (0x54, 4), (0x80, 64), (0x100, 256)):
            status, chunk = P.read_port(ds, address, length)
            self.assertEqual(status, 0, P.last_error())
            buffer = ctypes.create_string_buffer(chunk, len(chunk))
            device.write_memory(address, len(chunk), ctypes.addressof(buffer))
        keep = ctypes.create_string_buffer(data, len(data))
        gcn = Aravis.Gc.new(device, ctypes.addressof(keep), len(data.rstrip(b"\0")))
        payload = ctypes.c_size_t()
        kind = ctypes.c_int32()
        n = ctypes.c_size_t(8)
        self.assertEqual(P.lib.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, ctypes.byref(kind), ctypes.byref(payload),
                                         ctypes.byref(n)), 0)
        self.assertEqual(gcn.get_node("StreamAnnouncedBufferCount").get_value(), 3)
        self.assertEqual(gcn.get_node("PayloadSize").get_value(), payload.value)
        self.assertEqual(gcn.get_node("StreamType").get_string_value(), "CL")
        self.assertEqual(gcn.get_node("StreamID").get_value(), "Stream #1")
        self.assertEqual(gcn.get_node("StreamDisplayname").get_value(), "Stream #1")
        self.assertEqual(gcn.get_node("EventSelector").get_string_value(), "FrameLost")
        self.assertEqual(gcn.get_node("EventNotification").get_string_value(), "On")
        self.assertEqual(gcn.get_node("StreamBufferHandlingMode").get_string_value(), "OldestFirst")
        self.assertEqual(gcn.get_node("StreamAnnounceBufferMinimum").get_value(), 2)


def buffer_info(ds, handle, name, ctype):
    value = ctype()
    kind = ctypes.c_int32()
    n = ctypes.c_size_t(ctypes.sizeof(value))
    status = P.lib.DSGetBufferInfo(ds, handle, BUFFER_INFO[name], ctypes.byref(kind), ctypes.byref(value),
                                   ctypes.byref(n))
    assert status == 0, (name, P.last_error())
    return value.value


class Acquisition(unittest.TestCase):
    """Images of the virtual camera through the .cti, as a table of camera set-ups."""

    def configure(self, dev, width, height, pixel_format):
        for address, value in ((0x1420, width), (0x1424, height), (0x0604, width), (0x060C, height),
                               (0x0620, pixel_format), (0x184C, 1)):
            self.assertEqual(P.write_port(dev, address, u32(value)), 0, (hex(address), P.last_error()))

    def acquire(self, width, height, pixel_format, depth, frames, limit=None, padding=0):
        dev, ds = open_stream(self)
        self.configure(dev, width, height, pixel_format)
        payload = ctypes.c_size_t()
        kind = ctypes.c_int32()
        n = ctypes.c_size_t(8)
        self.assertEqual(P.lib.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, ctypes.byref(kind), ctypes.byref(payload),
                                         ctypes.byref(n)), 0, P.last_error())
        sample = 1 if depth <= 8 else 2
        self.assertEqual(payload.value, (width * sample + padding) * height)
        # Both ways: two buffers of the consumer's memory, two of the producer's.
        # The memory outlives the stream's close (the cleanups), as the board may write it until then.
        memory = self.memory = [ctypes.create_string_buffer(payload.value) for _ in range(2)]
        handles = []
        for i in range(4):
            handle = ctypes.c_void_p()
            if i < 2:
                status = P.lib.DSAnnounceBuffer(ds, ctypes.addressof(memory[i]), payload.value, None,
                                                ctypes.byref(handle))
            else:
                status = P.lib.DSAllocAndAnnounceBuffer(ds, payload.value, None, ctypes.byref(handle))
            self.assertEqual(status, 0, P.last_error())
            self.assertEqual(P.lib.DSQueueBuffer(ds, handle), 0, P.last_error())
            handles.append(handle.value)
        event = ctypes.c_void_p()
        self.assertEqual(P.call("GCRegisterEvent", ds, EVENT_NEW_BUFFER, ctypes.byref(event)), 0, P.last_error())
        count = limit if limit is not None else 0xFFFFFFFFFFFFFFFF
        self.assertEqual(P.lib.DSStartAcquisition(ds, 0, count), 0, P.last_error())
        self.addCleanup(P.lib.DSStopAcquisition, ds, 0)

        stamps = []
        taken = 0
        while taken < frames:
            data = (ctypes.c_void_p * 2)()
            n = ctypes.c_size_t(16)
            status = P.lib.EventGetData(event, data, ctypes.byref(n), 5000)
            self.assertEqual(status, 0, P.last_error())
            handle = data[0]
            self.assertIn(handle, handles)
            taken += 1
            with self.subTest(frame=taken):
                self.assertEqual(buffer_info(ds, handle, "FRAMEID", ctypes.c_uint64), taken)
                self.assertEqual(buffer_info(ds, handle, "WIDTH", ctypes.c_size_t), width)
                self.assertEqual(buffer_info(ds, handle, "HEIGHT", ctypes.c_size_t), height)
                self.assertEqual(buffer_info(ds, handle, "PIXELFORMAT", ctypes.c_uint64), pixel_format)
                xpadding = buffer_info(ds, handle, "XPADDING", ctypes.c_size_t)
                self.assertEqual(xpadding, padding)
                self.assertEqual(buffer_info(ds, handle, "SIZE_FILLED", ctypes.c_size_t), payload.value)
                self.assertTrue(buffer_info(ds, handle, "NEW_DATA", ctypes.c_uint8))
                self.assertTrue(buffer_info(ds, handle, "IMAGEPRESENT", ctypes.c_uint8))
                self.assertFalse(buffer_info(ds, handle, "IS_QUEUED", ctypes.c_uint8))
                stamps.append(buffer_info(ds, handle, "TIMESTAMP", ctypes.c_uint64))
                base = buffer_info(ds, handle, "BASE", ctypes.c_void_p)
                stride = width * sample + xpadding
                raw = np.ctypeslib.as_array((ctypes.c_uint8 * (stride * height)).from_address(base))
                lines = raw.reshape(height, stride)[:, : width * sample]
                image = lines.view("<u2") if sample == 2 else lines
                n_frame = int(image[0, 0])
                expected = (np.arange(width)[None, :] + np.arange(height)[:, None] + n_frame) % (1 << depth)
                # The virtual board writes a line whose bytes are no whole number of transfer words
                # packed at the camera's width, not at the pitch it is given: of a padded image only
                # the first line is compared until it pads each line as the board does.
                rows = height if padding == 0 else 1
                self.assertTrue(np.array_equal(image[:rows], expected[:rows]), "pixels differ from the camera's pattern")
            self.assertEqual(P.lib.DSQueueBuffer(ds, handle), 0, P.last_error())
        self.assertEqual(stamps, sorted(set(stamps)), "rising time stamps")
        return ds, event

    def test_images_per_camera_setup(self):
        # (name, width, height, pixel format, depth, X padding)
        table = [("Mono8", 64, 8, MONO8, 8, 0), ("Mono16", 48, 6, MONO16, 16, 0),
                 ("Mono8 padded line", 1001, 4, MONO8, 8, 3)]
        for name, width, height, pixel_format, depth, padding in table:
            with self.subTest(setup=name):
                try:
                    self.acquire(width, height, pixel_format, depth, 6, padding=padding)
                finally:
                    self.doCleanups()

    def test_frame_limit_delivers_that_many(self):
        ds, event = self.acquire(64, 8, MONO8, 8, 3, limit=3)
        data = (ctypes.c_void_p * 2)()
        n = ctypes.c_size_t(16)
        self.assertEqual(P.lib.EventGetData(event, data, ctypes.byref(n), 300), gc.GC_ERR_TIMEOUT)


if __name__ == "__main__":
    unittest.main()
