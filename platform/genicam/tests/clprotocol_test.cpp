// The CLProtocol stand-in over one virtual board: ports, templates, probing, the connection's
// registers, descriptions in the cache, and baud rates on the camera's line.
#include "clprotocol_fixture.h"

#include "CLProtocol/CLProtocol.h"
#include "clser.h"
#include "vh_virtual_serial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

using namespace CLProtocol;
using GenICam::gcstring;
using GenICam::gcstring_vector;

namespace {

// The ID of the one board's port. PortsAndTemplates expects the port list to hold exactly this
// string, so a change to the board setup shows there first.
constexpr const char* kPort = "Varnholt#ZNX001.1.1";
// Seven fields parted by "#": driver file and driver name (both from kDriver), manufacturer,
// family, model, version and serial number. VB0000-1 is the default serial number, which the suite
// gets by leaving the board's own one empty.
const std::string kCamera = std::string(clptest::kDriver) + "#Varnholt#VirtualCL#VCL-1#1.0.0#VB0000-1";

// The tests of this suite share one board, and a setting made on it outlives the test that made
// it. So a test that changes gain, baud rate or the hold on the serial line has to put it back.
class OneBoard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { clptest::UseBoards({{0, ""}}); }
};

// Turns an expected failure into text to search. Exceptions of other types pass through and fail
// the test by themselves. The text for a call that did not throw contains none of the fragments
// the tests look for, so a missing exception fails the check too.
std::string Message(const std::function<void()>& call)
{
    try {
        call();
    } catch (const CLErrException& e) {
        return e.GetDescription();
    }
    return "no CLErrException";
}

// What the camera's own command answers, through the serial library directly.
std::string Ask(const std::string& command)
{
    // Opens the line itself, so a CCLPort connected to the same port has to be gone first.
    hSerRef port = nullptr;
    EXPECT_EQ(clSerialInit(0, &port), CL_ERR_NO_ERR);
    // A command ends with a carriage return alone, while the answer ends with carriage return and
    // line feed.
    std::string text = command + "\r";
    uint32_t count = static_cast<uint32_t>(text.size());
    clSerialWrite(port, text.data(), &count, 1000);
    std::string answer;
    // Stops at the line end, at 256 characters or at the first read that fails. The 2000 ms apply
    // to one character, not to the whole answer.
    while (answer.size() < 256 && answer.find("\r\n") == std::string::npos) {
        char c = 0;
        // The count is both input and output: the bytes wanted going in, the bytes received coming
        // out. It is therefore set again before each read.
        count = 1;
        if (clSerialRead(port, &c, &count, 2000) != CL_ERR_NO_ERR || count != 1)
            break;
        answer.push_back(c);
    }
    clSerialClose(port);
    // Without a line end, find gives npos and substr keeps the whole text, so a cut-off answer
    // comes back as far as it got. "300\r\n" gives "300".
    return answer.substr(0, answer.find("\r\n"));
}

uint32_t ReadBigEndian(CCLPort& port, int64_t address)
{
    uint8_t bytes[4] = {};
    port.Read(bytes, address, 4);
    // The widening comes before the shift, since a byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit. The bytes 01 08 00 01 give 0x01080001.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

TEST(Identifiers, DeviceIdFieldsAndTemplates)
{
    CDeviceID id;
    ASSERT_TRUE(id.FromString("drv.so#Drv#Maker#Family#Model#2.1#SN-7"));
    EXPECT_EQ(id.GetDriverFileName(), "drv.so");
    EXPECT_EQ(id.GetCameraManufacturer(), "Maker");
    EXPECT_EQ(id.GetCameraModel(), "Model");
    EXPECT_EQ(id.GetCameraSerialNumber(), "SN-7");
    // The short form drops the first two fields, the driver's file and name.
    EXPECT_EQ(id.GetShortDeviceID(), "Maker#Family#Model#2.1#SN-7");
    EXPECT_EQ(id.ToString(), "drv.so#Drv#Maker#Family#Model#2.1#SN-7");

    CDeviceID pattern;
    // Empty fields of a pattern match anything. This one sets only the third field (manufacturer)
    // and the fifth (model).
    ASSERT_TRUE(pattern.FromString("##Maker##Model##"));
    EXPECT_TRUE(pattern.Matches(id));
    ASSERT_TRUE(pattern.FromString("##Maker##Other##"));
    EXPECT_FALSE(pattern.Matches(id));

    // One, six and eight fields: only exactly seven parse. The identifier still holds the drv.so
    // value when the loop starts, so the first pass also shows that a failed parse clears it.
    for (const char* bad : {"", "a#b#c#d#e#f", "a#b#c#d#e#f#g#h"}) {
        EXPECT_FALSE(id.FromString(bad)) << bad;
        EXPECT_EQ(id.ToString(), "######") << "a failed parse leaves the identifier empty";
    }
}

TEST(Identifiers, XmlIdVersions)
{
    CXMLID id;
    ASSERT_TRUE(id.FromString(clptest::kXmlId));
    EXPECT_EQ(id.GetSchemaVersion().Major, 1);
    EXPECT_EQ(id.GetSchemaVersion().Minor, 1);
    // The fourth field is 1.1.1 and the fifth 1.1.0, so a subminor of 0 shows that the schema
    // version is taken from the last field and the device version from the one before.
    EXPECT_EQ(id.GetSchemaVersion().SubMinor, 0);
    EXPECT_EQ(id.GetDeviceVersion().Major, 1);
    EXPECT_EQ(id.GetModel(), "VCL-1");
    EXPECT_EQ(id.ToString(), clptest::kXmlId);
    // In turn: a version of two parts, a sixth field, a part of 70000 (more than 16 bits hold),
    // and a letter after the last digit.
    for (const char* bad :
         {"a#b#c#1.0#1.1.0", "a#b#c#1.0.0#1.1.0#x", "a#b#c#1.0.0#70000.1.0", "a#b#c#1.0.0x#1.1.0"})
        EXPECT_FALSE(id.FromString(bad)) << bad;
}

TEST_F(OneBoard, PortsAndTemplates)
{
    gcstring_vector ports;
    CCLPort::GetPortIDs(ports);
    EXPECT_EQ(ports, gcstring_vector{kPort});
    gcstring_vector templates;
    CCLPort::GetDeviceIDTemplates(templates);
    EXPECT_EQ(templates, gcstring_vector{clptest::kTemplate});
}

TEST_F(OneBoard, ProbeOfTheKnownCamera)
{
    EXPECT_EQ(CCLPort::ProbeDevice(kPort, clptest::kTemplate, clptest::kFoundMs), kCamera);
    EXPECT_EQ(CCLPort::ProbeDevice(kPort, "######", clptest::kFoundMs), kCamera)
        << "an empty template matches any camera";
    // Manufacturer, model and serial number are set; driver, family and version stay open.
    EXPECT_EQ(CCLPort::ProbeDevice(kPort, "##Varnholt##VCL-1##VB0000-1", clptest::kFoundMs), kCamera);
}

TEST_F(OneBoard, ProbeRefusals)
{
    // The template is well formed and differs from the camera in the model alone, so the probe
    // gets as far as comparing the camera's identity.
    const std::string other =
        Message([] { CCLPort::ProbeDevice(kPort, "##Varnholt#VirtualCL#VCL-9##", 500); });
    EXPECT_NE(other.find("No camera matching"), std::string::npos) << other;
    EXPECT_NE(other.find(kPort), std::string::npos) << other;
    EXPECT_NE(
        Message([] { CCLPort::ProbeDevice(kPort, "Varnholt#VCL-1", 500); }).find("Invalid device identifier"),
        std::string::npos);
    EXPECT_NE(Message([] { CCLPort::ProbeDevice(kPort, "nodriver.so######", 500); }).find("No camera driver"),
              std::string::npos);
    EXPECT_NE(Message([] {
                  CCLPort::ProbeDevice("Varnholt#ZNX009.9.9", clptest::kTemplate, 500);
              }).find("Unknown port"),
              std::string::npos);
}

TEST_F(OneBoard, ProbeOfASilentCameraEndsInTime)
{
    // While held, the camera stays silent. The hold is released before the checks, because the
    // probe below and the later tests need answers from the same board.
    vhkd::vboard::serialHold(0, 0, true);
    const auto start = std::chrono::steady_clock::now();
    const std::string message = Message([] { CCLPort::ProbeDevice(kPort, clptest::kTemplate, 300); });
    const auto took = std::chrono::steady_clock::now() - start;
    vhkd::vboard::serialHold(0, 0, false);
    EXPECT_NE(message.find("did not answer in time"), std::string::npos) << message;
    // Bounded, not measured: a probe that waited on a silent line for good would never come back.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(CCLPort::ProbeDevice(kPort, clptest::kTemplate, clptest::kFoundMs), kCamera)
        << "the port is free again";
}

// A camera that answers after the driver gave up on it: the late answer must never be taken for
// the answer to a later command, in the same connection or in the next one.
TEST_F(OneBoard, ALateAnswerNeverAnswersALaterCommand)
{
    char text[32] = {};
    // Later rounds start on a line that has already carried late answers, so leftovers of one
    // round would show in the next.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            CCLPort port;
            port.Connect(kPort, kCamera);
            vhkd::vboard::serialHold(0, 0, true);
            // The held read asks for the serial number at 0x80. Were its late answer taken for the
            // next one, the read at 0x40 would give "VB0000-1" instead of "VCL-1".
            EXPECT_NE(Message([&] { port.Read(text, 0x80, sizeof text); }).find("did not answer in time"),
                      std::string::npos);
            vhkd::vboard::serialHold(0, 0, false); // the camera answers the read it held
            port.Read(text, 0x40, sizeof text);
            EXPECT_STREQ(text, "VCL-1");
            EXPECT_EQ(port.GetDeviceBauderate(), 1u);
        }
        // A probe that gave up, then a connection of its own.
        vhkd::vboard::serialHold(0, 0, true);
        // The port of the inner block is gone by now. Were it still open, the message would say
        // that the port is in use.
        EXPECT_NE(Message([] {
                      CCLPort::ProbeDevice(kPort, clptest::kTemplate, 300);
                  }).find("did not answer in time"),
                  std::string::npos);
        vhkd::vboard::serialHold(0, 0, false);
        CCLPort port;
        port.Connect(kPort, kCamera);
        port.Read(text, 0x40, sizeof text);
        EXPECT_STREQ(text, "VCL-1");
        EXPECT_EQ(port.GetDeviceBauderate(), 1u);
    }
}

TEST_F(OneBoard, APortInUseIsRefusedByName)
{
    CCLPort port;
    port.Connect(kPort, kCamera);
    EXPECT_TRUE(port.IsConnected());
    EXPECT_EQ(Message([] { CCLPort::ProbeDevice(kPort, clptest::kTemplate, 500); }),
              std::string("Port ") + kPort + " is in use");
    CCLPort second;
    EXPECT_EQ(Message([&] { second.Connect(kPort, kCamera); }), std::string("Port ") + kPort + " is in use");
    EXPECT_FALSE(second.IsConnected());
    port.Disconnect();
    EXPECT_EQ(CCLPort::ProbeDevice(kPort, clptest::kTemplate, clptest::kFoundMs), kCamera);
}

TEST_F(OneBoard, ConnectRefusesAnotherCamera)
{
    CCLPort port;
    const std::string message = Message([&] {
        // Only the serial number differs from kCamera, so the refusal rests on that field.
        port.Connect(kPort, std::string(clptest::kDriver) + "#Varnholt#VirtualCL#VCL-1#1.0.0#OTHER-1");
    });
    EXPECT_NE(message.find("Cannot connect"), std::string::npos) << message;
    EXPECT_FALSE(port.IsConnected());
    EXPECT_EQ(port.GetAccessMode(), GenApi::NA);
    EXPECT_NE(Message([&] { port.GetDeviceBauderate(); }).find("not connected"), std::string::npos);
}

TEST_F(OneBoard, RegistersAgreeWithTheCameraCommands)
{
    {
        CCLPort port;
        port.Connect(kPort, kCamera);
        EXPECT_EQ(port.GetAccessMode(), GenApi::RW);
        char text[32] = {};
        port.Read(text, 0x80, sizeof text);
        EXPECT_STREQ(text, "VB0000-1");
        port.Read(text, 0x40, sizeof text);
        EXPECT_STREQ(text, "VCL-1");
        EXPECT_EQ(ReadBigEndian(port, 0x108), 0x01080001u);
        // Big-endian 0x0000012C: 1 * 256 + 44 = 300, the value the camera's own GAIN command
        // reports below.
        const uint8_t gain[4] = {0, 0, 0x01, 0x2C};
        port.Write(gain, 0x10C, 4);
        EXPECT_EQ(ReadBigEndian(port, 0x10C), 300u);
        std::vector<uint8_t> all(0x200);
        port.Read(all.data(), 0, static_cast<int64_t>(all.size())); // several exchanges
        // The gain register covers 0x10C to 0x10F, so its lowest byte lies at 0x10F. Finding it
        // there shows that the pieces of the long read were joined at the right offsets.
        EXPECT_EQ(all[0x10F], 0x2C);
        EXPECT_NE(Message([&] { port.Write(gain, 0x40, 4); }).find("refused"), std::string::npos)
            << "the identity texts are read only";
        // The lock an acquiring application holds; the scan type (area) and tap geometry are fixed.
        const uint8_t locked[4] = {0, 0, 0, 1};
        port.Write(locked, 0x114, 4);
        EXPECT_EQ(ReadBigEndian(port, 0x114), 1u);
        EXPECT_EQ(ReadBigEndian(port, 0x118), 0u);
        EXPECT_EQ(ReadBigEndian(port, 0x11C), 0u);
        for (int64_t fixed : {0x118, 0x11C})
            EXPECT_NE(Message([&] { port.Write(locked, fixed, 4); }).find("refused"), std::string::npos)
                << std::hex << fixed;
        // The space ends at 0x200, and 0x1FE + 4 = 0x202 runs two bytes past it. A read that
        // starts inside the space is refused as well.
        EXPECT_NE(Message([&] { port.Read(text, 0x1FE, 4); }).find("refused"), std::string::npos)
            << "beyond the register space";
    }
    EXPECT_EQ(Ask("REG? GAIN"), "300");
    // Puts the gain back, as the board goes on to serve the other tests.
    EXPECT_EQ(Ask("REG GAIN 0"), "OK");
    EXPECT_EQ(Ask("REG? WIDTH"), "640");
}

TEST_F(OneBoard, DescriptionInThePrivateCache)
{
    CCLPort port;
    port.Connect(kPort, kCamera);
    gcstring_vector ids;
    port.GetXMLIDs(ids);
    ASSERT_EQ(ids, gcstring_vector{clptest::kXmlId});
    const gcstring xml = port.GetXML(ids[0], true);
    EXPECT_NE(xml.str().find("<RegisterDescription"), std::string::npos);
    const std::string url = port.MakeURLfromXMLID(ids[0]).str();
    const std::string folder = clptest::CacheHome() + "/varnholt/clprotocol";
    ASSERT_EQ(url.compare(0, 7 + folder.size(), "file://" + folder), 0) << url;
    const std::string path = url.substr(7);
    EXPECT_TRUE(clptest::IsCacheName(path.substr(folder.size()))) << path;
    EXPECT_EQ(vhtest::readFile(path), xml.str());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the cached description is the user's alone";
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(Message([&] {
                  port.GetXML("Varnholt#VirtualCL#VCL-1#9.0.0#1.1.0", false);
              }).find("Reading the description"),
              std::string::npos);
    // The unknown description requested above must leave nothing behind either. A test that cached
    // a second description in this process would change this count.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file stays";
}

TEST_F(OneBoard, BaudRatesReachTheCameraLine)
{
    CCLPort port;
    port.Connect(kPort, kCamera);
    EXPECT_EQ(port.GetDeviceBauderate(), 1u) << "9600 baud";
    // Rates are single bits, from 1 for 9600 over 8 for 57600 to 32 for 230400; the six together
    // give 0x3F.
    EXPECT_EQ(port.SupportedBaudrates(), 0x3Fu) << "9600 to 230400 baud";
    port.SetDeviceBauderate(8);
    EXPECT_EQ(port.GetDeviceBauderate(), 8u) << "the camera answers at its new rate";
    const std::vector<std::string> lines = clptest::OpenTerminals();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(vhtest::sttySpeed(lines[0]), "57600");
    // 3 sets two bits and so names no rate, while 64 is a proper code that lies outside the
    // supported mask. The two fail with different messages, and the rate stays at 8.
    EXPECT_NE(Message([&] { port.SetDeviceBauderate(3); }).find("Invalid baud rate code 3"),
              std::string::npos);
    EXPECT_NE(Message([&] { port.SetDeviceBauderate(64); }).find("refused"), std::string::npos)
        << "460800 baud is beyond the camera";
    EXPECT_EQ(port.GetDeviceBauderate(), 8u);
    // Back to 9600 baud, which other tests on this board expect as code 1.
    port.SetDeviceBauderate(1);
    EXPECT_EQ(vhtest::sttySpeed(lines[0]), "9600");
}

} // namespace
