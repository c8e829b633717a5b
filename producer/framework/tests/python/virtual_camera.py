"""One Camera Link camera on a virtual board, found by the producer's discovery: a private registry,
cache and data folder, the board's installation and the CLProtocol map, set up before the producer
loads. `open_camera` then opens the system, the first interface and lists the camera."""
import ctypes
import os
import subprocess
import tempfile

BIN = os.environ["GENICAM_GENTL64_PATH"].split(":")[0]


def prepare(prefix):
    """The private folders and the virtual board; call before gentl_client loads the producer."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    os.environ["VARNHOLT_REGISTRY_DIR"] = os.path.join(scratch, "registry")
    os.environ["XDG_CACHE_HOME"] = os.path.join(scratch, "cache")
    os.environ["XDG_DATA_HOME"] = os.path.join(scratch, "data")
    subprocess.run([os.path.join(BIN, "registry_set"), "HKLM", "SOFTWARE\\Varnholt\\VirtualBoard\\Board0",
                    "Cameras", "multi", "CameraLink"], check=True)
    subprocess.run([os.path.join(BIN, "vhinstall")], check=True, stdout=subprocess.DEVNULL)
    map_file = os.path.join(scratch, "data", "varnholt", "CLProtocolMap.txt")
    os.makedirs(os.path.dirname(map_file), exist_ok=True)
    with open(map_file, "wb") as f:
        f.write(b"Varnholt#ZNX001.1.1:Varnholt#VirtualCL#VCL-1##\r\n")
    return scratch


def open_camera(producer):
    """(system, interface, device id) with the camera listed; asserts on any failure."""
    lib = producer.lib
    for name in ("IFGetDeviceID", "IFUpdateDeviceList"):
        getattr(lib, name).restype = ctypes.c_int32
    assert producer.call("GCInitLib") == 0
    status, tl = producer.open_tl()
    assert status == 0
    status, iface = producer.open_interface(tl)
    assert status == 0
    assert lib.IFUpdateDeviceList(iface, None, ctypes.c_uint64(1000)) == 0
    ident = ctypes.create_string_buffer(256)
    n = ctypes.c_size_t(256)
    assert lib.IFGetDeviceID(iface, 0, ident, ctypes.byref(n)) == 0, producer.last_error()
    return tl, iface, ident.value
