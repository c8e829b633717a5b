"""The Camera Link camera's port judged from outside: xmllint accepts the description behind its
file URL, and Aravis, evaluating that description over the registers read through the port, agrees
with what the camera's own REG? commands answer and reads it as an area-scan camera with its lock."""
import ctypes
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "framework", "tests",
                                "python"))
import genapi_schema  # noqa: E402

BIN = os.environ["GENICAM_GENTL64_PATH"].split(":")[0]


def probe():
    scratch = tempfile.mkdtemp(prefix="camera-port-")
    env = dict(os.environ, VARNHOLT_REGISTRY_DIR=os.path.join(scratch, "registry"),
               XDG_CACHE_HOME=os.path.join(scratch, "cache"))
    env.pop("LD_PRELOAD", None)  # the probe carries its own sanitizer runtime
    out = subprocess.run([os.path.join(BIN, "camera_port_probe")], env=env, capture_output=True, text=True,
                         check=True).stdout
    answers = {}
    for line in out.splitlines():
        if line.startswith("url "):
            answers["url"] = line[4:]
        elif line.startswith("registers "):
            answers["registers"] = bytes.fromhex(line[10:])
        elif "=" in line:
            name, value = line.split("=", 1)
            answers[name] = value
    return answers


class CameraPort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.answers = probe()
        import gi
        gi.require_version("Aravis", "0.8")
        from gi.repository import Aravis
        cls.Aravis = Aravis

    def test_description_behind_the_url(self):
        url = self.answers["url"]
        self.assertTrue(url.startswith("file:///"), url)
        subprocess.run(["xmllint", "--noout", url[7:]], check=True)
        with open(url[7:], "rb") as f:
            self.assertEqual(genapi_schema.problems(f.read()), [], "what the GenApi 1.1 schema refuses")

    def genicam(self):
        """Aravis's node map of the description over the registers the probe read."""
        with open(self.answers["url"][7:], "rb") as f:
            xml = f.read()
        registers = self.answers["registers"]
        device = self.Aravis.FakeDevice.new("camera")
        data = ctypes.create_string_buffer(registers, len(registers))
        device.write_memory(0, len(registers), ctypes.addressof(data))
        self.device = device
        self.keep = ctypes.create_string_buffer(xml, len(xml))
        return self.Aravis.Gc.new(device, ctypes.addressof(self.keep), len(xml))

    def test_aravis_agrees_with_the_camera(self):
        gcn = self.genicam()
        self.assertEqual(gcn.get_node("Width").get_value(), int(self.answers["WIDTH"]))
        self.assertEqual(gcn.get_node("Width").get_value(), 800)
        self.assertEqual(gcn.get_node("Height").get_value(), int(self.answers["HEIGHT"]))
        self.assertEqual(gcn.get_node("PixelFormat").get_int_value(), int(self.answers["PIXELFORMAT"]))
        self.assertEqual(gcn.get_node("PixelFormat").get_string_value(), "Mono10")
        self.assertEqual(gcn.get_node("Gain").get_value(), int(self.answers["GAIN"]))
        self.assertEqual(gcn.get_node("ExposureTime").get_value(), float(self.answers["EXPOSURE"]))
        self.assertEqual(gcn.get_node("DeviceVendorName").get_value(), "Varnholt")
        self.assertEqual(gcn.get_node("DeviceModelName").get_value(), "VCL-1")
        self.assertEqual(gcn.get_node("DeviceSerialNumber").get_value(), "VB0000-1")

    def test_aravis_reads_an_area_scan_camera_with_its_lock(self):
        gcn = self.genicam()
        self.assertEqual(gcn.get_node("DeviceScanType").get_string_value(), "Areascan")
        self.assertEqual(gcn.get_node("DeviceTapGeometry").get_string_value(), "Geometry_1X_1Y")
        # The probe left the camera locked: the features that shape the payload are locked with it.
        self.assertEqual(gcn.get_node("TLParamsLocked").get_value(), 1)
        for name in ("Width", "Height", "PixelFormat"):
            self.assertTrue(gcn.get_node(name).is_locked(), name)
        self.assertFalse(gcn.get_node("Gain").is_locked())
        # Every entry shows its own name, as a real camera's description gives it.
        pixel_format = gcn.get_node("PixelFormat")
        self.assertEqual(pixel_format.dup_available_display_names(),
                         pixel_format.dup_available_string_values())
        self.assertEqual(gcn.get_node("ExposureTime").get_display_name(), "Exposure Time")


if __name__ == "__main__":
    unittest.main()
