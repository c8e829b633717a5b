"""A small GenTL consumer over ctypes: finds a producer on GENICAM_GENTL64_PATH, loads it and
calls its C functions. It shares no code with the producer; the producer tests drive it."""
import ctypes
import os

GC_ERR_SUCCESS = 0
GC_ERR_ERROR = -1001
GC_ERR_NOT_INITIALIZED = -1002
GC_ERR_NOT_IMPLEMENTED = -1003
GC_ERR_RESOURCE_IN_USE = -1004
GC_ERR_ACCESS_DENIED = -1005
GC_ERR_INVALID_HANDLE = -1006
GC_ERR_INVALID_ID = -1007
GC_ERR_NO_DATA = -1008
GC_ERR_INVALID_PARAMETER = -1009
GC_ERR_IO = -1010
GC_ERR_TIMEOUT = -1011
GC_ERR_ABORT = -1012
GC_ERR_INVALID_BUFFER = -1013

INFO_DATATYPE_STRING = 1
INFO_DATATYPE_INT32 = 5
INFO_DATATYPE_BOOL8 = 11

c_size_p = ctypes.POINTER(ctypes.c_size_t)


class StackEntry(ctypes.Structure):
    _fields_ = [("Address", ctypes.c_uint64), ("pBuffer", ctypes.c_void_p), ("Size", ctypes.c_size_t)]


def find_producer(name):
    for folder in os.environ.get("GENICAM_GENTL64_PATH", "").split(":"):
        candidate = os.path.join(folder, name)
        if folder and os.path.isfile(candidate):
            return candidate
    raise FileNotFoundError(name + " is not on GENICAM_GENTL64_PATH")


class Producer:
    """The producer's functions, each returning its GC_ERROR status."""

    def __init__(self, path):
        self.path = path
        self.lib = ctypes.CDLL(path)
        for name in ("GCInitLib", "GCCloseLib", "TLOpen", "TLClose", "GCGetInfo", "GCGetLastError",
                     "TLGetInfo", "TLGetNumInterfaces", "TLGetInterfaceID", "TLGetInterfaceInfo",
                     "TLOpenInterface", "TLUpdateInterfaceList", "IFClose", "IFGetInfo",
                     "IFGetNumDevices", "IFOpenDevice", "IFGetDeviceInfo", "DSClose", "DevClose",
                     "DSStartAcquisition", "DSGetBufferChunkData", "GCReadPort", "GCWritePort",
                     "GCGetPortURL", "GCGetPortInfo", "GCGetPortURLInfo", "GCGetNumPortURLs",
                     "GCReadPortStacked", "GCWritePortStacked", "GCRegisterEvent", "EventGetData",
                     "EventKill", "EventFlush"):
            getattr(self.lib, name).restype = ctypes.c_int32

    def call(self, name, *args):
        return getattr(self.lib, name)(*args)

    def last_error(self, size=4096):
        code = ctypes.c_int32(0)
        text = ctypes.create_string_buffer(size)
        n = ctypes.c_size_t(size)
        status = self.lib.GCGetLastError(ctypes.byref(code), text, ctypes.byref(n))
        return status, code.value, text.value.decode("utf-8", "replace"), n.value

    def info_string(self, function, *args):
        """A string answer of one of the *GetInfo functions: (status, text, size)."""
        kind = ctypes.c_int32(0)
        text = ctypes.create_string_buffer(1024)
        n = ctypes.c_size_t(1024)
        status = getattr(self.lib, function)(*args, ctypes.byref(kind), text, ctypes.byref(n))
        return status, text.value.decode(), n.value

    def open_tl(self):
        handle = ctypes.c_void_p()
        status = self.lib.TLOpen(ctypes.byref(handle))
        return status, handle

    def open_interface(self, tl, index=0):
        """Opens the system module's interface at `index`: (status, handle)."""
        ident = ctypes.create_string_buffer(256)
        n = ctypes.c_size_t(256)
        status = self.lib.TLGetInterfaceID(tl, index, ident, ctypes.byref(n))
        handle = ctypes.c_void_p()
        if status == GC_ERR_SUCCESS:
            status = self.lib.TLOpenInterface(tl, ident.value, ctypes.byref(handle))
        return status, handle

    def read_port(self, port, address, size):
        data = ctypes.create_string_buffer(size)
        n = ctypes.c_size_t(size)
        status = self.lib.GCReadPort(port, ctypes.c_uint64(address), data, ctypes.byref(n))
        return status, data.raw[: n.value]

    def write_port(self, port, address, data):
        buf = ctypes.create_string_buffer(bytes(data), len(data))
        n = ctypes.c_size_t(len(data))
        return self.lib.GCWritePort(port, ctypes.c_uint64(address), buf, ctypes.byref(n))

    def read_u32(self, port, address):
        status, data = self.read_port(port, address, 4)
        return status, int.from_bytes(data, "little") if status == 0 else None

    def port_url(self, port):
        text = ctypes.create_string_buffer(512)
        n = ctypes.c_size_t(512)
        status = self.lib.GCGetPortURL(port, text, ctypes.byref(n))
        return status, text.value.decode()
