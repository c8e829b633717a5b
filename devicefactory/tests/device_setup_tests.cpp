// Open's feature set-up against a camera with a port of its own: the grabber's parameters unlocked,
// the camera's width, height, pixel format, scan type and tap geometry carried over to the grabber,
// and the acquisition commands taken; judged by what the camera's and the grabber's registers hold.
#include "device_test_fixture.h"
#include "kivo_test_support.h"

#include "VHLExceptions.h"

#include <map>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;
using kivotest::DeviceTest;

namespace {

// Both sides keep their features in 32-bit little-endian registers at the same addresses.
enum Address : uint64_t {
    kLocked = 0x00,
    kWidth = 0x04,
    kHeight = 0x08,
    kFormat = 0x0C,
    kScan = 0x10,
    kTaps = 0x14,
    kStart = 0x20,
    kStop = 0x24,
};

std::string Reg(const std::string& name, uint64_t address, const std::string& access, bool noCache = false)
{
    return "<IntReg Name=\"" + name + "Reg\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>" + access + "</AccessMode><pPort>Device</pPort>" +
           (noCache ? "<Cachable>NoCache</Cachable>" : "") + "<Endianess>LittleEndian</Endianess></IntReg>\n";
}

std::string Integer(const std::string& name, uint64_t address, const std::string& access = "RW")
{
    return "<Integer Name=\"" + name + "\"><pValue>" + name + "Reg</pValue></Integer>\n" +
           Reg(name, address, access);
}

std::string Enumeration(const std::string& name, uint64_t address,
                        const std::vector<std::pair<std::string, int64_t>>& entries,
                        const std::string& access = "RW")
{
    std::string xml = "<Enumeration Name=\"" + name + "\">";
    for (const auto& entry : entries)
        xml += "<EnumEntry Name=\"" + entry.first + "\"><Value>" + std::to_string(entry.second) +
               "</Value></EnumEntry>";
    return xml + "<pValue>" + name + "Reg</pValue></Enumeration>\n" + Reg(name, address, access);
}

std::string Command(const std::string& name, uint64_t address)
{
    return "<Command Name=\"" + name + "\"><pValue>" + name +
           "Reg</pValue><CommandValue>1</CommandValue></Command>\n" + Reg(name, address, "RW", true);
}

std::string Description(const std::string& model, const std::string& features)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"" +
           model +
           "\" VendorName=\"Varnholt\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" "
           "SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" "
           "SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "<Category Name=\"Root\" NameSpace=\"Standard\"></Category>\n" +
           features + "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

// The grabber: its own numbering of the pixel formats, the newer tap-geometry names only.
std::string Grabber(bool withLocked = true, const std::string& scanAccess = "RW")
{
    return Description(
        "Grabber", (withLocked ? Integer("TLParamsLocked", kLocked) : "") + Integer("Width", kWidth) +
                       Integer("Height", kHeight) +
                       Enumeration("PixelFormat", kFormat, {{"Mono8", 1}, {"Mono10", 2}, {"RGB8", 3}}) +
                       Enumeration("DeviceScanType", kScan, {{"Areascan", 0}, {"Linescan", 1}}, scanAccess) +
                       Enumeration("DeviceTapGeometry", kTaps,
                                   {{"Geometry_1X_1Y", 0}, {"Geometry_1X2_1Y", 1}, {"Geometry_2X_1Y", 2}}));
}

struct CameraShape {
    std::string widthAccess = "RW"; // width and pixel format
    bool withLocked = true;
    bool withTaps = true;
    std::string scanAccess = "RO";
};

// The camera: pixel-format values as the pixel-format naming convention has them, tap geometries of
// both spellings (and one with text before "Geometry").
std::string Camera(const CameraShape& shape)
{
    return Description(
        "Camera",
        Command("AcquisitionStart", kStart) + Command("AcquisitionStop", kStop) +
            (shape.withLocked ? Integer("TLParamsLocked", kLocked) : "") +
            Integer("Width", kWidth, shape.widthAccess) + Integer("Height", kHeight) +
            Enumeration("PixelFormat", kFormat,
                        {{"Mono8", 0x01080001}, {"Mono10", 0x01100003}, {"RGB8", 0x02180014}},
                        shape.widthAccess) +
            Enumeration("DeviceScanType", kScan, {{"Areascan", 0}, {"Linescan", 1}}, shape.scanAccess) +
            (shape.withTaps ? Enumeration("DeviceTapGeometry", kTaps,
                                          {{"Geometry_1X_1Y", 0},
                                           {"Geometry1X2_1Y", 1},
                                           {"Geometry_2X_1Y", 2},
                                           {"TapGeometry1X_1Y", 3}})
                            : ""));
}

// The grabber starts locked with its own settings; the camera's registers say what it holds.
const std::map<uint64_t, uint32_t> kGrabberStart = {{kLocked, 1}, {kWidth, 640}, {kHeight, 480},
                                                    {kFormat, 1}, {kScan, 0},    {kTaps, 2}};

class DeviceSetUpTest : public DeviceTest {
protected:
    // Opens the first device over a camera of the shape holding the registers given.
    CKivoDevicePtr OpenOver(const CameraShape& shape, std::map<uint64_t, uint32_t> camera,
                            const std::string& grabber = Grabber())
    {
        copy.Script([&](fixture::Tree& t) {
            t.description = grabber;
            t.remoteDescription = Camera(shape);
            t.remoteValues = std::move(camera);
            t.deviceValues = kGrabberStart;
        });
        kivotest::g_reports.clear();
        KivoDeviceFactory_SetErrorHandler(&kivotest::CollectReport);
        CKivoDevicePtr device(factory->CreateDevice(0));
        device->Open(3, 0);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_TRUE(kivotest::g_reports.empty()) << kivotest::g_reports.front(); // the set-up stays silent
        return device;
    }
    // What the grabber holds after the set-up: locked, width, height, format, scan, taps.
    std::vector<uint32_t> Grabbed()
    {
        fixture::Module* local = DeviceModule();
        std::vector<uint32_t> values;
        for (uint64_t address : {kLocked, kWidth, kHeight, kFormat, kScan, kTaps})
            values.push_back(Register(local, address));
        return values;
    }
};

const std::map<uint64_t, uint32_t> kCamera = {{kLocked, 1},          {kWidth, 1024}, {kHeight, 768},
                                              {kFormat, 0x01100003}, {kScan, 1},     {kTaps, 1}};

} // namespace

TEST_F(DeviceSetUpTest, TheCameraSettingsReachTheUnlockedGrabber)
{
    CKivoDevicePtr device = OpenOver({}, kCamera);
    fixture::Module* camera = CameraModule();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera, DeviceModule());
    EXPECT_EQ(Register(camera, kLocked), 0u);
    // Mono10 by its name (the grabber numbers it 2); the older tap-geometry spelling in the newer form.
    EXPECT_EQ(Grabbed(), (std::vector<uint32_t>{0, 1024, 768, 2, 1, 1}));

    // The camera's own commands run with the stream.
    std::vector<uint8_t> memory(4096);
    device->AnnounceBuffer(memory.size(), memory.data(), nullptr);
    device->AcquisitionStart(GENTL_INFINITE);
    EXPECT_EQ(Register(camera, kStart), 1u);
    EXPECT_EQ(Register(camera, kStop), 0u);
    device->AcquisitionStop();
    EXPECT_EQ(Register(camera, kStop), 1u);
    device.Release();
    copy.ExpectAllClosedOnce("after the device went");
}

// What reaches the grabber for cameras of different shapes; each row starts from kGrabberStart
// (locked, 640×480, Mono8, area scan, Geometry_2X_1Y).
TEST_F(DeviceSetUpTest, WhatReachesTheGrabberDependsOnTheCamera)
{
    struct Case {
        const char* what;
        CameraShape shape;
        std::map<uint64_t, uint32_t> camera;
        std::string grabber;
        std::vector<uint32_t> grabbed;
        uint32_t cameraLocked;
    };
    auto with = [](std::map<uint64_t, uint32_t> values, uint64_t address, uint32_t value) {
        values[address] = value;
        return values;
    };
    CameraShape readOnly;
    readOnly.widthAccess = "RO";
    CameraShape unlockedCamera;
    unlockedCamera.withLocked = false;
    CameraShape noTaps; // a CoaXPress camera
    noTaps.withTaps = false;
    CameraShape writeOnlyScan;
    writeOnlyScan.scanAccess = "WO";
    const std::vector<Case> cases = {
        {"newer tap spelling unchanged", {}, with(kCamera, kTaps, 0), Grabber(), {0, 1024, 768, 2, 1, 0}, 0},
        {"text before Geometry dropped", {}, with(kCamera, kTaps, 3), Grabber(), {0, 1024, 768, 2, 1, 0}, 0},
        {"read-only width and format stay", readOnly, kCamera, Grabber(), {0, 640, 768, 1, 1, 1}, 0},
        // The camera's register without a feature over it stays as it was.
        {"camera without TLParamsLocked", unlockedCamera, kCamera, Grabber(), {0, 1024, 768, 2, 1, 1}, 1},
        {"camera without tap geometry", noTaps, kCamera, Grabber(), {0, 1024, 768, 2, 1, 2}, 0},
        {"scan type not readable on the camera",
         writeOnlyScan,
         kCamera,
         Grabber(),
         {0, 1024, 768, 2, 0, 1},
         0},
        {"scan type read-only on the grabber", {}, kCamera, Grabber(true, "RO"), {0, 1024, 768, 2, 0, 1}, 0},
        // A camera register holding a value no entry names: the feature counts as missing.
        {"scan type value without an entry",
         {},
         with(kCamera, kScan, 7),
         Grabber(),
         {0, 1024, 768, 2, 0, 1},
         0},
        {"tap geometry value without an entry",
         {},
         with(kCamera, kTaps, 9),
         Grabber(),
         {0, 1024, 768, 2, 1, 2},
         0},
        // The grabber must have TLParamsLocked: without it nothing after the commands is done.
        {"grabber without TLParamsLocked", {}, kCamera, Grabber(false), {1, 640, 480, 1, 0, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKivoDevicePtr device = OpenOver(c.shape, c.camera, c.grabber);
        EXPECT_EQ(Grabbed(), c.grabbed);
        EXPECT_EQ(Register(CameraModule(), kLocked), c.cameraLocked);
        // The commands were taken before anything the set-up could stop at.
        std::vector<uint8_t> memory(4096);
        device->AnnounceBuffer(memory.size(), memory.data(), nullptr);
        device->AcquisitionStart(GENTL_INFINITE);
        EXPECT_EQ(Register(CameraModule(), kStart), 1u);
        device->Close();
    }
}

// The set-up needs the camera's port and writes to both sides. A device without a camera port of its
// own, or one the producer has none for, still opens quietly; a request the producer fails otherwise
// (the port in use, a write refused) fails the open with the producer's reason and leaves the object
// closed, never open with the grabber's settings left as they were.
TEST_F(DeviceSetUpTest, AnOpenWhoseSetUpTheProducerFailsFailsWithItsReason)
{
    struct Case {
        const char* function;
        GenTL::GC_ERROR status;
        const char* reason; // what the open fails with; null: it opens
    };
    const char* const noCameraPort = "Failed retrieving Remote Device nodemap for Device FG|DEV0";
    const Case cases[] = {
        {"DevGetPort", GenTL::GC_ERR_NOT_IMPLEMENTED, nullptr},
        {"DevGetPort", GenTL::GC_ERR_NOT_AVAILABLE, nullptr},
        {"DevGetPort", GenTL::GC_ERR_RESOURCE_IN_USE, noCameraPort},
        {"DevGetPort", GenTL::GC_ERR_IO, noCameraPort},
        {"GCWritePort", GenTL::GC_ERR_ACCESS_DENIED, "Failed accessing GenICam feature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " answering " + std::to_string(c.status));
        copy.Script([&](fixture::Tree& t) {
            t.description = Grabber();
            t.remoteDescription = Camera({});
            t.remoteValues = kCamera;
            t.deviceValues = kGrabberStart;
        });
        CKivoDevicePtr device(factory->CreateDevice(0));
        ASSERT_TRUE(copy.control->SetStatus(c.function, c.status));
        std::string thrown = "(nothing thrown)";
        try {
            device->Open(3, 0);
        } catch (const Varnholt::CVHLException& e) {
            thrown = e.what();
        }
        copy.control->Reset();
        if (!c.reason) {
            EXPECT_EQ(thrown, "(nothing thrown)");
            EXPECT_TRUE(device->IsOpen());
            EXPECT_EQ(Grabbed(), (std::vector<uint32_t>{1, 640, 480, 1, 0, 2})) << "nothing set up";
        } else {
            EXPECT_EQ(thrown.find(c.reason), 0u) << thrown;
            EXPECT_FALSE(device->IsOpen());
            EXPECT_EQ(kivotest::RefusalOf([&] { device->GetDeviceNodemap(); }),
                      "Invalid operation, Device not open.");
            copy.ExpectAllClosedOnce("after the failed open");
            // The same object opens once the producer answers.
            device->Open(3, 0);
            EXPECT_EQ(Grabbed(), (std::vector<uint32_t>{0, 1024, 768, 2, 1, 1}));
        }
        device->Close();
    }
}
