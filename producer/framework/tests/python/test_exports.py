"""The producer's exported functions as an outside consumer sees them: statuses, the exact
GCGetLastError texts per thread, size queries, stacked reads, wrong and stale handles."""
import ctypes
import os
import tempfile
import threading
import unittest

# A private registry before the producer loads: the default virtual board, no producer settings.
os.environ["VARNHOLT_REGISTRY_DIR"] = tempfile.mkdtemp(prefix="gentl-client-")

import gentl_client as gc  # noqa: E402

OK = "No error, last function reset the last error to GC_ERR_SUCCESS."
NOT_INIT = "GenTL Producer is not initialized. Call GCInitLib() first."
NO_TL = "No valid TL handle. Create one with TLOpen() first."
PRODUCER = gc.Producer(gc.find_producer("TLVarnholt_SXN02.cti"))


def size_t(n=0):
    return ctypes.c_size_t(n)


class Exports(unittest.TestCase):
    def expect(self, status, expected_status, text):
        self.assertEqual(status, expected_status, text)
        _, code, last, _ = PRODUCER.last_error()
        self.assertEqual(last, text)
        self.assertEqual(code, expected_status)

    def test_edge_cases_as_one_table(self):
        p = PRODUCER
        null = ctypes.c_void_p()
        # Before GCInitLib.
        # (the last error cannot be read yet: GCGetLastError too needs the library initialised)
        self.assertEqual(p.call("TLOpen", ctypes.byref(null)), gc.GC_ERR_NOT_INITIALIZED)
        self.assertEqual(p.call("GCCloseLib"), gc.GC_ERR_NOT_INITIALIZED)
        self.assertEqual(p.last_error()[0], gc.GC_ERR_NOT_INITIALIZED)
        self.assertEqual(p.call("GCInitLib"), 0)
        self.expect(0, 0, OK + " [GCInitLib]")

        tl = ctypes.c_void_p()
        kind = ctypes.c_int32()
        cases = [
            # (what, call, status, last-error text)
            ("second GCInitLib", lambda: p.call("GCInitLib"), gc.GC_ERR_RESOURCE_IN_USE,
             "GenTL producer already initialised. Call GCCloseLib() first. [GCInitLib]"),
            ("handle export before TLOpen", lambda: p.call("TLGetNumInterfaces", ctypes.c_void_p(0x1234),
                                                           ctypes.byref(ctypes.c_uint32())),
             gc.GC_ERR_INVALID_HANDLE, NO_TL + " [TLGetNumInterfaces]"),
            ("GCGetInfo without TLOpen", lambda: p.info_string("GCGetInfo", 1)[0], 0, OK + " [GCGetInfo]"),
            ("GCGetInfo command 8", lambda: p.info_string("GCGetInfo", 8)[0], gc.GC_ERR_INVALID_PARAMETER,
             "Unsupported GCInfo parameter [GCGetInfo]"),
            ("TLOpen", lambda: p.call("TLOpen", ctypes.byref(tl)), 0, OK + " [TLOpen]"),
            ("second TLOpen with NULL", lambda: p.call("TLOpen", None), gc.GC_ERR_RESOURCE_IN_USE,
             "System module already opened in this process [TLOpen]"),
            ("NULL handle", lambda: p.call("DSClose", None), gc.GC_ERR_INVALID_HANDLE,
             "Invalid Device Handle [DSClose]"),
            ("system handle to DSClose", lambda: p.call("DSClose", tl), gc.GC_ERR_INVALID_HANDLE,
             "Invalid Device Handle [DSClose]"),
            ("foreign pointer", lambda: p.call("TLClose", ctypes.c_void_p(0x1000)), gc.GC_ERR_INVALID_HANDLE,
             "Invalid Device Handle [TLClose]"),
            ("module as port", lambda: p.read_port(tl, 0x4, 4)[0], 0, OK + " [GCReadPort]"),
            ("module as event source", lambda: p.call("GCRegisterEvent", tl, 0, ctypes.byref(ctypes.c_void_p())),
             gc.GC_ERR_NOT_IMPLEMENTED, "Event ID 0 not implemented [GCRegisterEvent]"),
            ("TLGetInfo command 8", lambda: p.info_string("TLGetInfo", tl, 8)[0], gc.GC_ERR_INVALID_PARAMETER,
             "Invalid cmd [TLGetInfo]"),
            ("zero-sized buffer", lambda: p.call("GCReadPort", tl, ctypes.c_uint64(4),
                                                 ctypes.create_string_buffer(4), ctypes.byref(size_t(0))),
             gc.GC_ERR_INVALID_PARAMETER, "Size of buffer cannot be null. [GCReadPort]"),
            ("NULL size", lambda: p.call("GCReadPort", tl, ctypes.c_uint64(4), None, None),
             gc.GC_ERR_INVALID_PARAMETER, "Null size pointer. [GCReadPort]"),
            ("absent register", lambda: p.read_port(tl, 0x3000, 4)[0], gc.GC_ERR_ERROR,
             "Register 3000 is not available (does not exist). [GCReadPort]"),
            ("read-only register", lambda: p.write_port(tl, 0x4, b"\1\0\0\0"), gc.GC_ERR_ERROR,
             "Register 4 is not writable. [GCWritePort]"),
            ("URL index 1", lambda: p.call("GCGetPortURLInfo", tl, 1, 0, ctypes.byref(kind),
                                           None, ctypes.byref(size_t())),
             gc.GC_ERR_INVALID_PARAMETER, "URL Index 1 is out of range [GCGetPortURLInfo]"),
            ("URL command 6", lambda: p.call("GCGetPortURLInfo", tl, 0, 6, ctypes.byref(kind),
                                             None, ctypes.byref(size_t())),
             gc.GC_ERR_INVALID_PARAMETER, "Invalid URL_INFO_CMD Command 00000006 [GCGetPortURLInfo]"),
            ("unknown interface", lambda: p.call("TLOpenInterface", tl, b"nothing", ctypes.byref(ctypes.c_void_p())),
             gc.GC_ERR_INVALID_PARAMETER, "Invalid Child's name: nothing [TLOpenInterface]"),
        ]
        for what, call, status, text in cases:
            with self.subTest(what):
                self.expect(call(), status, text)

        # GCGetLastError: a size query, then a buffer one byte too small.
        p.read_port(tl, 0x4, 4)
        status, code, _, needed = 0, 0, "", 0
        n = size_t(0)
        code_v = ctypes.c_int32(-1)
        self.assertEqual(p.lib.GCGetLastError(ctypes.byref(code_v), None, ctypes.byref(n)), 0)
        self.assertEqual(code_v.value, 0)
        self.assertEqual(n.value, len(OK + " [GCReadPort]") + 1)
        small = ctypes.c_size_t(n.value - 1)
        self.assertEqual(p.lib.GCGetLastError(ctypes.byref(code_v), ctypes.create_string_buffer(n.value),
                                              ctypes.byref(small)), gc.GC_ERR_INVALID_BUFFER)
        self.expect(gc.GC_ERR_INVALID_BUFFER, gc.GC_ERR_INVALID_BUFFER,
                    "Size of buffer is too small to contain error messsage. [GCGetLastError]")

        # GCGetInfo answers and their size query.
        status, text, size = p.info_string("GCGetInfo", 0)
        self.assertEqual((status, text), (0, "TLVarnholt_SXN02.cti"))
        self.assertEqual(p.info_string("GCGetInfo", 6)[1], os.path.realpath(p.path))
        self.assertEqual(p.info_string("GCGetInfo", 2)[1], "CL Transport Layer")
        self.assertEqual(p.info_string("GCGetInfo", 7)[1], "Varnholt Camera Link")
        n = size_t(0)
        self.assertEqual(p.lib.GCGetInfo(1, ctypes.byref(kind), None, ctypes.byref(n)), 0)
        self.assertEqual((kind.value, n.value), (gc.INFO_DATATYPE_STRING, len("Varnholt") + 1))
        self.assertEqual(p.port_url(tl)[1].split(";")[:2], ["Local:VarnholtTLSystem.xml", "940"])

        # Stacked reads: the second of three entries fails.
        words = [ctypes.create_string_buffer(4) for _ in range(3)]
        entries = (gc.StackEntry * 3)((0x4, ctypes.addressof(words[0]), 4), (0x3000, ctypes.addressof(words[1]), 4),
                                      (0xD8, ctypes.addressof(words[2]), 4))
        count = size_t(3)
        self.assertEqual(p.call("GCReadPortStacked", tl, entries, ctypes.byref(count)), gc.GC_ERR_ERROR)
        self.assertEqual(count.value, 1)
        count = size_t(0)
        self.assertEqual(p.call("GCReadPortStacked", tl, entries, ctypes.byref(count)), 0)
        entries[1].Address = 0xDC
        count = size_t(3)
        self.assertEqual(p.call("GCReadPortStacked", tl, entries, ctypes.byref(count)), 0)
        self.assertEqual([int.from_bytes(w.raw, "little") for w in words[1:]], [1, 3])

        # An interface: flags checks, then a stale handle after IFClose.
        n_if = ctypes.c_uint32()
        self.assertEqual(p.call("TLGetNumInterfaces", tl, ctypes.byref(n_if)), 0)
        self.assertEqual(n_if.value, 1)
        ident = ctypes.create_string_buffer(256)
        n = size_t(0)
        self.assertEqual(p.call("TLGetInterfaceID", tl, 0, None, ctypes.byref(n)), 0)
        self.assertEqual(n.value, len("SXN13-CL-Deca-#1") + 1)
        n = size_t(256)
        p.call("TLGetInterfaceID", tl, 0, ident, ctypes.byref(n))
        iface = ctypes.c_void_p()
        self.assertEqual(p.call("TLOpenInterface", tl, ident.value, ctypes.byref(iface)), 0)
        self.expect(p.call("TLOpenInterface", tl, ident.value, ctypes.byref(ctypes.c_void_p())),
                    gc.GC_ERR_RESOURCE_IN_USE, "Interface 'SXN13-CL-Deca-#1' is already opened. [TLOpenInterface]")
        dev = ctypes.c_void_p()
        for flags in (1, 5, 0, -1):
            self.expect(p.call("IFOpenDevice", iface, b"cam", flags, ctypes.byref(dev)), gc.GC_ERR_INVALID_PARAMETER,
                        "Invalid DEVICE_ACCESS_FLAGS. [IFOpenDevice]")
        self.expect(p.call("IFOpenDevice", iface, b"cam", 1000, ctypes.byref(dev)), gc.GC_ERR_INVALID_PARAMETER,
                    "Invalid Child's name: cam [IFOpenDevice]")
        self.assertEqual(p.port_url(iface)[1].split(";")[:2], ["Local:VarnholtTLInterface.xml", "700"])
        self.assertEqual(p.info_string("IFGetInfo", iface, 1)[1], "Strixon SXN13-CL-DECA #1")
        self.assertEqual(p.call("IFClose", iface), 0)
        self.expect(p.info_string("IFGetInfo", iface, 0)[0], gc.GC_ERR_INVALID_HANDLE,
                    "Invalid Device Handle [IFGetInfo]")
        self.assertEqual(p.read_port(iface, 0x0, 4)[0], gc.GC_ERR_INVALID_HANDLE)

        # Each thread keeps its own last error; a thread that never called has an empty one.
        seen = {}

        def other():
            seen["fresh"] = p.last_error()[1:3]
            p.call("DSClose", None)
            seen["after"] = p.last_error()[2]

        p.read_port(tl, 0x4, 4)
        worker = threading.Thread(target=other)
        worker.start()
        worker.join()
        self.assertEqual(seen["fresh"], (0, " []"))
        self.assertEqual(seen["after"], "Invalid Device Handle [DSClose]")
        self.assertEqual(p.last_error()[2], OK + " [GCReadPort]")

        # Close and open again.
        self.assertEqual(p.call("TLClose", tl), 0)
        self.expect(p.call("TLGetNumInterfaces", tl, ctypes.byref(n_if)), gc.GC_ERR_INVALID_HANDLE,
                    NO_TL + " [TLGetNumInterfaces]")
        self.assertEqual(p.call("TLOpen", ctypes.byref(tl)), 0)
        self.assertEqual(p.call("GCCloseLib"), 0)
        self.assertEqual(p.call("GCInitLib"), 0)
        self.assertEqual(p.call("TLOpen", ctypes.byref(tl)), 0)
        self.assertEqual(p.call("GCCloseLib"), 0)


if __name__ == "__main__":
    unittest.main()
