"""Device modules as an outside consumer opens them: one Camera Link camera on a virtual board, listed
by discovery, opened per access mode; streams offered, writes refused, stored registers, the URL and
port information, and the camera's port from DevGetPort."""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import virtual_camera  # noqa: E402

virtual_camera.prepare("gentl-device-")

import genapi_schema  # noqa: E402
import gentl_client as gc  # noqa: E402

P = gc.Producer(gc.find_producer("TLVarnholt_SXN02.cti"))
for name in ("DevGetPort", "DevGetNumDataStreams", "DevGetDataStreamID", "DevOpenDataStream", "DevGetInfo",
             "IFGetDeviceID", "GCUnregisterEvent"):
    getattr(P.lib, name).restype = ctypes.c_int32
READONLY, CONTROL, EXCLUSIVE = 2, 3, 4
DEVICE_INFO_ACCESS_STATUS = 5
PORT_INFO = {"ID": 0, "VENDOR": 1, "MODEL": 2, "TLTYPE": 3, "MODULE": 4, "LITTLE_ENDIAN": 5, "BIG_ENDIAN": 6,
             "ACCESS_READ": 7, "ACCESS_WRITE": 8, "ACCESS_NA": 9, "ACCESS_NI": 10, "VERSION": 11, "PORTNAME": 12}


class Module:
    tl = None
    iface = None
    device_id = None


def setUpModule():
    Module.tl, Module.iface, Module.device_id = virtual_camera.open_camera(P)


def tearDownModule():
    P.call("GCCloseLib")


def open_device(flags, test=None):
    """Opens the camera; a test's cleanup closes it again should the test fail half-way."""
    dev = ctypes.c_void_p()
    status = P.call("IFOpenDevice", Module.iface, Module.device_id, flags, ctypes.byref(dev))
    assert status == 0, P.last_error()
    if test is not None:
        test.addCleanup(P.call, "DevClose", dev)
    return dev


def text(dev, address, size=256):
    status, data = P.read_port(dev, address, size)
    assert status == 0, P.last_error()
    return data.split(b"\0")[0].decode()


class DeviceOpens(unittest.TestCase):
    def test_per_access_mode(self):
        # (flags, streams, StreamID_Reg, DevConfigAvailable, access status, port writable)
        table = [(READONLY, 0, "-", 0, 2, 0), (CONTROL, 1, "Stream #1", 1, 1, 1), (EXCLUSIVE, 1, "Stream #1", 1, 1, 1)]
        for flags, streams, stream_id, config, access, writable in table:
            with self.subTest(flags=flags):
                dev = open_device(flags, self)
                n = ctypes.c_uint32(9)
                self.assertEqual(P.lib.DevGetNumDataStreams(dev, ctypes.byref(n)), 0)
                self.assertEqual(n.value, streams)
                ident = ctypes.create_string_buffer(64)
                size = ctypes.c_size_t(64)
                status = P.lib.DevGetDataStreamID(dev, 0, ident, ctypes.byref(size))
                ds = ctypes.c_void_p()
                if streams == 0:
                    self.assertEqual(status, gc.GC_ERR_NOT_IMPLEMENTED)
                    self.assertEqual(P.last_error()[2],
                                     "DataStream not supported with current Device Access Flag. [DevGetDataStreamID]")
                    self.assertEqual(P.lib.DevOpenDataStream(dev, b"Stream #1", ctypes.byref(ds)),
                                     gc.GC_ERR_NOT_IMPLEMENTED)
                    for address in (0x0604, 0x03EC, 0x144C, 0x2900):
                        self.assertEqual(P.write_port(dev, address, b"\0\0\0\0"), gc.GC_ERR_ACCESS_DENIED)
                        self.assertEqual(P.last_error()[2], "Cannot write to device in READONLY mode. [GCWritePort]")
                else:
                    self.assertEqual((status, ident.value, size.value), (0, b"Stream #1", 10))
                    self.assertEqual(P.lib.DevGetDataStreamID(dev, 1, ident, ctypes.byref(size)),
                                     gc.GC_ERR_INVALID_PARAMETER)
                    self.assertEqual(P.last_error()[2], "Child #1 does not exist. [DevGetDataStreamID]")
                self.assertEqual(text(dev, 0x03F0), stream_id)
                self.assertEqual(P.read_u32(dev, 0x03E8), (0, streams))
                self.assertEqual(P.read_u32(dev, 0x0508), (0, streams))
                self.assertEqual(P.read_u32(dev, 0x0524), (0, config))
                self.assertEqual(P.read_u32(dev, 0x0518), (0, 0))
                self.assertEqual(text(dev, 0x0000), Module.device_id.decode())
                kind = ctypes.c_int32()
                value = ctypes.c_int32()
                size = ctypes.c_size_t(4)
                self.assertEqual(P.lib.DevGetInfo(dev, DEVICE_INFO_ACCESS_STATUS, ctypes.byref(kind),
                                                  ctypes.byref(value), ctypes.byref(size)), 0)
                self.assertEqual((kind.value, value.value), (gc.INFO_DATATYPE_INT32, access))
                flag = ctypes.c_uint8(9)
                size = ctypes.c_size_t(1)
                P.lib.GCGetPortInfo(dev, PORT_INFO["ACCESS_WRITE"], ctypes.byref(kind), ctypes.byref(flag),
                                    ctypes.byref(size))
                self.assertEqual(flag.value, writable)
                self.assertEqual(P.call("DevClose", dev), 0)
                self.assertEqual(P.lib.DevGetNumDataStreams(dev, ctypes.byref(n)), gc.GC_ERR_INVALID_HANDLE)

    def test_stream_selector(self):
        dev = open_device(CONTROL, self)
        self.assertEqual(P.write_port(dev, 0x03EC, (1).to_bytes(4, "little")), gc.GC_ERR_INVALID_PARAMETER)
        self.assertEqual(P.last_error()[2], "Child #1 does not exist. [GCWritePort]")
        self.assertEqual(text(dev, 0x03F0), "Stream #1")
        self.assertEqual(P.write_port(dev, 0x03EC, (0).to_bytes(4, "little")), 0)
        self.assertEqual(text(dev, 0x03F0), "Stream #1")

    def test_url_port_and_url_information(self):
        dev = open_device(CONTROL, self)
        buf = ctypes.create_string_buffer(512)
        size = ctypes.c_size_t(512)
        self.assertEqual(P.call("GCGetPortURL", dev, buf, ctypes.byref(size)), 0)
        url = buf.value.decode()
        self.assertTrue(url.startswith("Local:VarnholtTLDevice.xml;2904;"), url)
        self.assertFalse(url.endswith(";"))
        self.assertEqual(size.value, len(url) + 1)
        length = int(url.split(";")[2], 16)
        status, data = P.read_port(dev, 0x2904, length)
        self.assertEqual(status, 0)
        description = data.rstrip(b"\0")
        self.assertTrue(description.startswith(b"\xef\xbb\xbf"), "UTF-8 with byte-order mark")
        self.assertGreater(len(data), len(description), "at least one zero byte follows the text")
        with open(os.path.join(HERE, "..", "..", "xml", "VarnholtTLDevice.xml"), "rb") as f:
            self.assertEqual(description, f.read())
        with tempfile.NamedTemporaryFile(suffix=".xml") as f:
            f.write(description)
            f.flush()
            lint = subprocess.run(["xmllint", "--noout", f.name], capture_output=True, text=True)
            self.assertEqual(lint.returncode, 0, lint.stderr)
        self.assertEqual(genapi_schema.problems(description), [], "what the GenApi 1.1 schema refuses")
        kind = ctypes.c_int32()
        for name, expected in (("ID", Module.device_id.decode()), ("VENDOR", "Varnholt"),
                               ("MODEL", "CL Transport Layer"), ("TLTYPE", "CL"), ("MODULE", "TLDevice"),
                               ("PORTNAME", "DevicePort")):
            self.assertEqual(P.info_string("GCGetPortInfo", dev, PORT_INFO[name])[1], expected, name)
        for name, expected in (("LITTLE_ENDIAN", 1), ("BIG_ENDIAN", 0), ("ACCESS_READ", 1), ("ACCESS_NA", 0),
                               ("ACCESS_NI", 0)):
            flag = ctypes.c_uint8(9)
            size = ctypes.c_size_t(1)
            P.lib.GCGetPortInfo(dev, PORT_INFO[name], ctypes.byref(kind), ctypes.byref(flag), ctypes.byref(size))
            self.assertEqual(flag.value, expected, name)
        for cmd, expected in ((1, 1), (2, 1), (3, 2), (4, 5), (5, 10)):
            value = ctypes.c_int32()
            size = ctypes.c_size_t(4)
            self.assertEqual(P.call("GCGetPortURLInfo", dev, 0, cmd, ctypes.byref(kind), ctypes.byref(value),
                                    ctypes.byref(size)), 0)
            self.assertEqual(value.value, expected, cmd)
        self.assertEqual(P.info_string("GCGetPortURLInfo", dev, 0, 0)[1], url)
        self.assertEqual(P.call("GCGetPortURLInfo", dev, 1, 0, ctypes.byref(kind), buf, ctypes.byref(size)),
                         gc.GC_ERR_INVALID_PARAMETER)
        self.assertEqual(P.last_error()[2], "URL Index 1 is out of range [GCGetPortURLInfo]")

    def test_camera_port(self):
        dev = open_device(CONTROL, self)
        # Before the camera's port exists the serial registers answer for 9600 baud alone.
        self.assertEqual(P.read_u32(dev, 0x051C), (0, 9600))
        self.assertEqual(P.read_u32(dev, 0x0520), (0, 1))
        first, second = ctypes.c_void_p(), ctypes.c_void_p()
        self.assertEqual(P.lib.DevGetPort(dev, ctypes.byref(first)), 0, P.last_error())
        self.assertEqual(P.lib.DevGetPort(dev, ctypes.byref(second)), 0)
        self.assertEqual(first.value, second.value)
        self.assertEqual(P.info_string("GCGetPortInfo", first, PORT_INFO["MODULE"])[1], "Device")
        status, data = P.read_port(first, 0x0, 4)
        self.assertEqual(status, 0, P.last_error())
        # Now the camera answers for its rate, and a rate written goes to the camera.
        status, rates = P.read_u32(dev, 0x0520)
        self.assertEqual(status, 0)
        self.assertTrue(rates & 1)
        self.assertGreater(rates, 1, "the virtual camera offers more than 9600 baud")
        self.assertEqual(P.read_u32(dev, 0x051C), (0, 9600))
        fastest = [9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600][rates.bit_length() - 1]
        self.assertEqual(P.write_port(dev, 0x051C, fastest.to_bytes(4, "little")), 0, P.last_error())
        self.assertEqual(P.read_u32(dev, 0x051C), (0, fastest))
        self.assertEqual(P.write_port(dev, 0x051C, (1234).to_bytes(4, "little")), gc.GC_ERR_INVALID_PARAMETER)
        self.assertEqual(P.write_port(dev, 0x051C, (9600).to_bytes(4, "little")), 0)


if __name__ == "__main__":
    unittest.main()
