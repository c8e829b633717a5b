// The Camera Link camera's port over the virtual board's camera, and the discovery's handling of
// open devices.
#include "DevicePortCl.h"
#include "InterfaceImpl.h"
#include "ModuleFile.h"
#include "ProducerSettings.h"

#include "dva.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace GenICam_GenTL::Client;

namespace {

// The line the camera is attached to. One port at a time can hold it, so a test that opens a port
// has to let it go out of scope before another can use the line.
constexpr const char* kPort = "Varnholt#ZNX001.1.1";
// Fields are separated by '#'. The port leaves out the first two in its own ID and takes its
// vendor and model from the rest: "Varnholt" is the third field and "VCL-1" the fifth.
constexpr const char* kCamera = "libclpdvarnholt.so#VarnholtVCL#Varnholt#VirtualCL#VCL-1#1.0.0#VB0000-1";

// Turns the outcome of a call into a text that can be compared. The two exception families keep
// their text in different places, hence two handlers; an exception of another type passes through
// and fails the test.
std::string Message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Varnholt::CVHLException& e) {
        return e.what();
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    }
    return "no exception";
}

class CameraPort : public ::testing::Test {
protected:
    // Checks the reported data type on the way, so each text comparison covers the type as well.
    // An exception from the port passes through to the caller, which the test of command 13 relies
    // on.
    std::string Text(CDevicePortCl& port, int32_t cmd)
    {
        char text[256] = {};
        size_t size = sizeof text;
        INFO_DATATYPE type = 0;
        port.GetPortInfo(cmd, &type, text, &size);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        return text;
    }
    bool Flag(CDevicePortCl& port, int32_t cmd)
    {
        // The start value counts as true, so an expectation of false also shows that the port
        // wrote the flag.
        uint8_t flag = 0xAA;
        size_t size = 1;
        INFO_DATATYPE type = 0;
        port.GetPortInfo(cmd, &type, &flag, &size);
        EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
        return flag != 0;
    }
    int32_t UrlNumber(CDevicePortCl& port, int32_t cmd)
    {
        // No version part is negative, so -1 shows up if the port leaves the value alone.
        int32_t value = -1;
        size_t size = 4;
        INFO_DATATYPE type = 0;
        port.GetPortURLInfo(0, cmd, &type, &value, &size);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        return value;
    }

    vhtest::ScopedRegistry registry_;
    // Members are built in the order they are declared, and the variable below takes its value
    // from this directory, so the directory has to come first. It also outlives the variable, as
    // destruction runs in reverse.
    vhtest::ScopedTempDir cache_{"clpcache"};
    vhtest::ScopedEnv cacheEnv_{"XDG_CACHE_HOME", cache_.str()};
};

TEST_F(CameraPort, PortInformation)
{
    CDevicePortCl port(DEVICE_ACCESS_CONTROL, kPort, kCamera);
    EXPECT_EQ(port.GetModuleName(), "Remote Device");
    EXPECT_EQ(port.GetModuleType(), 6u);
    EXPECT_EQ(Text(port, PORT_INFO_ID), "Varnholt#VirtualCL#VCL-1#1.0.0#VB0000-1");
    EXPECT_EQ(Text(port, PORT_INFO_VENDOR), "Varnholt");
    EXPECT_EQ(Text(port, PORT_INFO_MODEL), "VCL-1");
    EXPECT_EQ(Text(port, PORT_INFO_TLTYPE), "CL");
    EXPECT_EQ(Text(port, PORT_INFO_MODULE), "Device");
    EXPECT_EQ(Text(port, PORT_INFO_PORTNAME), "Device");
    // The version is that of the producer's module file, not the 1.0.0 in the camera's ID.
    EXPECT_EQ(Text(port, PORT_INFO_VERSION), GetFileVersionString());
    // Byte order is the camera's: big-endian, unlike the grabber's own port, so callers must put
    // register values together byte by byte.
    EXPECT_FALSE(Flag(port, PORT_INFO_LITTLE_ENDIAN));
    EXPECT_TRUE(Flag(port, PORT_INFO_BIG_ENDIAN));
    EXPECT_TRUE(Flag(port, PORT_INFO_ACCESS_READ));
    EXPECT_TRUE(Flag(port, PORT_INFO_ACCESS_WRITE));
    EXPECT_FALSE(Flag(port, PORT_INFO_ACCESS_NA));
    EXPECT_FALSE(Flag(port, PORT_INFO_ACCESS_NI));
    // Text passes the number on unchecked, and the port names it in hexadecimal: 13 appears as
    // 0x0000000D.
    EXPECT_EQ(Message([&] { Text(port, 13); }), "Invalid PORT_INFO_CMD 0x0000000D.");
    EXPECT_EQ(Message([&] { port.Register(2); }), "Event ID 2 not implemented");
    EXPECT_EQ(Message([&] { port.Unregister(2); }), "Event ID 2 not implemented");
}

TEST_F(CameraPort, ReadOnlyRefusalAndPointerChecks)
{
    CDevicePortCl port(DEVICE_ACCESS_READONLY, kPort, kCamera);
    EXPECT_FALSE(Flag(port, PORT_INFO_ACCESS_WRITE));
    // The 9 is a value the register doesn't hold, so the read at the end can tell whether the
    // refused write got through.
    uint8_t bytes[4] = {0, 0, 0, 9};
    size_t size = 4;
    EXPECT_EQ(Message([&] { port.WriteData(0x10C, bytes, &size); }),
              "Cannot write to RemoteDevice's Port in READONLY mode.");
    EXPECT_EQ(Message([&] { port.ReadData(0x100, nullptr, &size); }), "Null pBuffer pointer");
    EXPECT_EQ(Message([&] { port.ReadData(0x100, bytes, nullptr); }), "Null iSize pointer");
    EXPECT_EQ(Message([&] { port.WriteData(0x100, nullptr, &size); }), "Null pBuffer pointer");
    // Just the size pointer is required: a null buffer alone is a valid question for the length,
    // as the URL test uses it.
    EXPECT_EQ(Message([&] { port.GetURL(nullptr, nullptr); }), "Null size pointer");
    // Reading still works in read-only mode, and it overwrites the 9 in the same buffer.
    port.ReadData(0x10C, bytes, &size);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(bytes[3], 0) << "the refused write reached nothing";
}

TEST_F(CameraPort, RegistersThroughThePort)
{
    CDevicePortCl port(DEVICE_ACCESS_EXCLUSIVE, kPort, kCamera);
    uint8_t width[4] = {};
    size_t size = 4;
    port.ReadData(0x100, width, &size);
    // 640 is 0x0280, so the last two of the four bytes are 0x02 and 0x80: 2 * 256 + 128.
    EXPECT_EQ(width[2] << 8 | width[3], 640) << "big-endian";
    const uint8_t gain[4] = {0, 0, 0, 12};
    port.WriteData(0x10C, gain, &size);
    // Reading into a separate zeroed array means that the 12 can only have come from the camera.
    uint8_t back[4] = {};
    port.ReadData(0x10C, back, &size);
    EXPECT_EQ(back[3], 12);
    // Puts the register back to 0, the value the read-only test expects to find there.
    const uint8_t zero[4] = {};
    port.WriteData(0x10C, zero, &size);
    // Address 0x0 is turned down even with exclusive access. Only a part of the text is compared,
    // as the wording around it isn't what matters.
    EXPECT_NE(Message([&] { port.WriteData(0x0, gain, &size); }).find("refused"), std::string::npos);
}

TEST_F(CameraPort, UrlOfTheCachedDescription)
{
    CDevicePortCl port(DEVICE_ACCESS_CONTROL, kPort, kCamera);
    uint32_t count = 0;
    port.GetNumPortURLs(&count);
    EXPECT_EQ(count, 1u);
    // The length is asked for first, then a buffer of exactly that size is filled, so a port that
    // reported too little would fail here.
    size_t size = 0;
    port.GetURL(nullptr, &size);
    std::vector<char> url(size);
    port.GetURL(url.data(), &size);
    const std::string text(url.data());
    EXPECT_EQ(size, text.size() + 2) << "the URL and two zero bytes";
    EXPECT_EQ(url[size - 1], '\0');
    // The prefix holds the temporary directory set through XDG_CACHE_HOME, which proves that the
    // description was put in the test's own cache.
    const std::string prefix = "file://" + cache_.str() + "/varnholt/clprotocol/";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_NE(vhtest::readFile(text.substr(7)).find("<RegisterDescription"), std::string::npos);
    EXPECT_EQ(UrlNumber(port, URL_INFO_SCHEMA_VER_MAJOR), 1);
    EXPECT_EQ(UrlNumber(port, URL_INFO_SCHEMA_VER_MINOR), 1);
    EXPECT_EQ(UrlNumber(port, URL_INFO_FILE_VER_MAJOR), 1);
    EXPECT_EQ(UrlNumber(port, URL_INFO_FILE_VER_MINOR), 1);
    EXPECT_EQ(UrlNumber(port, URL_INFO_FILE_VER_SUBMINOR), 1);
    int32_t value = 0;
    size = 4;
    INFO_DATATYPE type = 0;
    // The index is checked even though the command is valid, and the call below does the reverse:
    // a valid index with an unknown command.
    EXPECT_EQ(Message([&] { port.GetPortURLInfo(1, URL_INFO_URL, &type, &value, &size); }),
              "URL Index 1 is out of range");
    EXPECT_EQ(Message([&] { port.GetPortURLInfo(0, 6, &type, &value, &size); }),
              "Invalid URL_INFO_CMD Command 00000006");
}

TEST_F(CameraPort, DebugUrlStandsInForTheCamerasOwn)
{
    // Settings gives access to one object shared by the whole process, so a copy is kept and put
    // back before the checks; otherwise later tests would also get the debug URL.
    const ProducerSettings saved = Settings();
    Settings().enableDebugCameraURL = true;
    Settings().debugCameraURL = "file:///opt/varnholt/debug camera.xml";
    // Built after the settings are changed, so the port sees them whether it reads them now or
    // when asked for the URL.
    CDevicePortCl port(DEVICE_ACCESS_CONTROL, kPort, kCamera);
    char url[256] = {};
    size_t size = sizeof url;
    port.GetURL(url, &size);
    Settings() = saved;
    // The URL is handed on as configured: the space in it isn't escaped.
    EXPECT_STREQ(url, "file:///opt/varnholt/debug camera.xml");
    EXPECT_EQ(size, std::strlen(url) + 2);
}

TEST_F(CameraPort, BaudRates)
{
    CDevicePortCl port(DEVICE_ACCESS_CONTROL, kPort, kCamera);
    EXPECT_EQ(port.GetBaudRate(), 9600u);
    // 0x3F is a mask with the six lowest bits set, one for each supported rate.
    EXPECT_EQ(port.GetSupportedBaudRates(), 0x3Fu);
    // 14400 isn't a rate the port knows, so it is refused with the port's own text and the current
    // rate stays as it was.
    EXPECT_EQ(Message([&] { port.SetBaudRate(14400); }), "Invalid Baud Rate value (14400).");
    EXPECT_EQ(port.GetBaudRate(), 9600u) << "nothing reached the camera";
    port.SetBaudRate(115200);
    EXPECT_EQ(port.GetBaudRate(), 115200u);
    // 921600 fails differently: it is a refusal text and not the invalid-value one, so callers
    // have to expect both.
    EXPECT_NE(Message([&] { port.SetBaudRate(921600); }).find("refused"), std::string::npos);
    // Returns the line to the 9600 it started with.
    port.SetBaudRate(9600);
}

TEST_F(CameraPort, ASecondPortOnTheSameLineIsRefused)
{
    CDevicePortCl port(DEVICE_ACCESS_CONTROL, kPort, kCamera);
    // The constructor itself throws, so no second object ever exists, and the first port holds the
    // line until the end of the test.
    EXPECT_EQ(Message([&] { CDevicePortCl(DEVICE_ACCESS_CONTROL, kPort, kCamera); }),
              std::string("Port ") + kPort + " is in use");
}

TEST_F(CameraPort, DiscoveryKeepsTheRecordOfAnOpenDevice)
{
    ASSERT_EQ(DVA_BoardTableInit(), 0);
    auto info = std::make_shared<CInterfaceInfo>("SXN13-CL-Deca-#1", "Strixon", "CL", 0xC0010001u, "",
                                                 std::vector<uint32_t>{0xC0010010u});
    CInterfaceImpl impl(info);
    // The record carries the same board and channel codes as the interface above, which is how it
    // can be matched to the channel being searched.
    auto open = std::make_shared<CDeviceInfo>("kept", "Kept Camera (Channel #1)", "V", "M", "CL", 1,
                                              0xC0010001u, 0xC0010010u, kPort, kCamera, true);
    // The open device holds the camera's line: probing it again would fail.
    CDevicePortCl port(DEVICE_ACCESS_CONTROL, kPort, kCamera);
    std::list<std::shared_ptr<CDeviceInfo>> found;
    impl.UpdateDeviceList(found, {open});
    ASSERT_EQ(found.size(), 1u);
    // Compares pointers: the list must hold the very record that was passed in, not an equal copy,
    // so those who already hold it keep seeing the same object.
    EXPECT_EQ(found.front(), open);

    found.clear();
    // The same channel with no open device passed in: the kept record is no longer used, and a new
    // one named after the channel takes its place.
    impl.UpdateDeviceList(found, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->GetID(), "Channel #1") << "no map file: an unknown camera";
    EXPECT_EQ(found.front()->GetDisplayName(), "Unknown Device (Channel #1)");

    // A CoaXPress interface on the same board, which must leave the list empty instead of failing.
    auto cxp = std::make_shared<CInterfaceInfo>("X", "X", "CXP", 0xC0010001u, "", std::vector<uint32_t>{});
    found.clear();
    CInterfaceImpl(cxp).UpdateDeviceList(found, {});
    EXPECT_TRUE(found.empty()) << "only Camera Link interfaces have Camera Link cameras";
}

} // namespace
