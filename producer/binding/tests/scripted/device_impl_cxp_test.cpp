// CDeviceImpl on a CoaXPress device over the scripted core library: the camera format read at open,
// the register console's commands, I/O, link and error-counter registers as the core library sees them.
#include "DeviceImpl.h"
#include "DeviceInfo.h"
#include "ProducerSettings.h"
#include "ScriptedCore.h"
#include "ZnxChannelHandle.h"
#include "ZnxError.h"
#include "ZnxStreamHandle.h"
#include "tl_test_util.h"

#include "VHLExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace GenICam_GenTL::Client;

namespace {

// Drives CDeviceImpl through its virtual registers and checks the ZNX_ calls that reach the
// scripted library. Much of it concerns the register console: the address goes to 0x04F0, a data
// word to 0x04F4 or an array to 0x2500 with its length at 0x2900, and a write to 0x04F8 then
// starts the transfer. W and R reach the camera, S and G the grabber, which needs a stream handle.
// Tests usually open the device, clear the log, touch a register and compare what was logged.
constexpr uint32_t kBoard1 = 0xC0010001u, kChannel1 = 0xC0010010u;
constexpr uint32_t kMono8 = 0x01080001u;

class CxpDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted::Reset();
        // The settings outlive a single test, so each one starts from the defaults.
        Settings() = ProducerSettings{};
        scripted::Core& core = scripted::script();
        core.setCamera32(0x0004, 0x00020000); // CoaXPress 2.0
        // These three registers hold addresses, not values: width, height and pixel format are
        // found at 0x8000, 0x8004 and 0x8008, where they point.
        core.setCamera32(0x3000, 0x8000);
        core.setCamera32(0x3004, 0x8004);
        core.setCamera32(0x3014, 0x8008);
        core.setCamera32(0x8000, 1024);
        core.setCamera32(0x8004, 768);
        core.setCamera32(0x8008, kMono8);
        core.parameters[ZNX_ACQ_XSUB] = ZNX_ACQ_X1;
        core.parameters[ZNX_ACQ_YSUB] = ZNX_ACQ_X1;
    }
    // Restores the defaults for whichever test runs next in the process, since some tests here
    // switch on cxpv11Enable.
    void TearDown() override { Settings() = ProducerSettings{}; }

    // Builds the device from real channel and stream handles, so opening already produces library
    // calls and log entries. Without withStream, stream_ is left as it stands, which is null in a
    // fresh fixture; a test needing both kinds must open the streamless device first.
    std::shared_ptr<CDeviceImpl> open(bool withStream = true)
    {
        channel_ = std::make_shared<CZnxChannelHandle>(kBoard1, kChannel1, true);
        if (withStream)
            stream_ = std::make_shared<CZnxStreamHandle>(kBoard1, kChannel1, true, true);
        auto record = std::make_shared<CDeviceInfo>("Cam", "Acme CX1", "Acme", "CX1", "CXP", 1, kBoard1,
                                                    kChannel1, "", "", false);
        return std::make_shared<CDeviceImpl>(channel_, stream_, record);
    }

    static uint32_t read32(CDeviceImpl& impl, uint32_t address)
    {
        uint32_t value = 0;
        size_t size = 4;
        impl.GetVirtualRegister(address, &value, &size);
        return value;
    }
    static void write32(CDeviceImpl& impl, uint32_t address, uint32_t value)
    {
        impl.SetVirtualRegister(address, &value, 4);
    }
    // Returns the last value set for a parameter since the log was last cleared. If there was none
    // it returns all 64 bits set, which differs from a logged 0xFFFFFFFF.
    static uint64_t set(uint32_t param)
    {
        uint64_t last = ~0ull;
        for (const scripted::Call& c : scripted::script().calls("ZNX_ParameterSet"))
            if (c.param == param)
                last = c.value;
        return last;
    }

    std::shared_ptr<CZnxChannelHandle> channel_;
    std::shared_ptr<CZnxStreamHandle> stream_;
};

TEST_F(CxpDevice, OpenWritesTheCamerasFormatAbove1_0)
{
    auto impl = open();
    // The comparison is 64 bits wide, so 0xFFFFFFFF here proves a real set and cannot be the
    // helper's answer for a missing one.
    EXPECT_EQ(set(ZNX_CAM_ACTIVE_XLENGTH), 0xFFFFFFFFu);
    EXPECT_EQ(set(ZNX_CAM_ACTIVE_YLENGTH), 0xFFFFFFFFu);
    // 1024 and 768 are the values behind the pointers at 0x3000 and 0x3004.
    EXPECT_EQ(set(ZNX_ROI_XLENGTH), 1024u);
    EXPECT_EQ(set(ZNX_ROI_YLENGTH), 768u);
    EXPECT_EQ(set(ZNX_BUS_FORMAT), ZNX_BUS_FORMAT_MONO8);
    // The depth follows from the pixel format: Mono8 has 8 bits.
    EXPECT_EQ(set(ZNX_CAM_SRC_DEPTH), 8u);
}

TEST_F(CxpDevice, CameraFormatAddressesByVersion)
{
    auto impl = open(false);
    // Above 1.0 the three pointers are read first and then the registers they name. At 1.0 or
    // below only the version is read, unless cxpv11Enable is on; then the configured addresses are
    // read directly, with no pointer step.
    struct Case {
        uint32_t version;
        bool cxpv11;
        uint32_t width; // 0: left untouched
        std::vector<uint32_t> addresses;
    } cases[] = {
        {0x00020000, false, 1024, {0x0004, 0x3000, 0x3004, 0x3014, 0x8000, 0x8004, 0x8008}},
        {0x00010001, false, 1024, {0x0004, 0x3000, 0x3004, 0x3014, 0x8000, 0x8004, 0x8008}},
        {0x00010000, false, 0, {0x0004}},
        {0x00000001, false, 0, {0x0004}}, // 0.1 is older than 1.0
        {0x00010000, true, 640, {0x0004, 0x9000, 0x9004, 0x9008}},
    };
    for (const Case& c : cases) {
        scripted::Core& core = scripted::script();
        core.setCamera32(0x0004, c.version);
        core.setCamera32(0x9000, 640);
        core.setCamera32(0x9004, 480);
        core.setCamera32(0x9008, 0x0101); // a CoaXPress code, not a PFNC code
        Settings().cxpv11Enable = c.cxpv11;
        Settings().cxpv11WidthAddress = 0x9000;
        Settings().cxpv11HeightAddress = 0x9004;
        Settings().cxpv11PixelFormatAddress = 0x9008;
        // Opening the device may have read the camera already, so only the calls of the read below
        // are to be compared.
        core.log.clear();
        VersionTriple version;
        // Starting from 0 lets the rows with width 0 show that the call left the variable alone.
        uint32_t width = 0, height = 0, format = 0;
        impl->ReadCxpCameraFormat(&version, &width, &height, &format, nullptr);
        std::vector<uint32_t> addresses;
        for (const scripted::Call& call : core.calls("ZNX_ControlRead"))
            addresses.push_back(call.address);
        EXPECT_EQ(addresses, c.addresses) << std::hex << c.version;
        EXPECT_EQ(width, c.width);
        // The major number is the upper half: 0x00010001 gives 1 and 0x00000001 gives 0.
        EXPECT_EQ(version.major, static_cast<int32_t>(c.version >> 16));
        if (c.cxpv11) {
            // The CoaXPress code 0x0101 comes back translated to the PFNC value of Mono8.
            EXPECT_EQ(format, kMono8);
        }
    }
}

TEST_F(CxpDevice, PixelFormatsThatAreNoPfncCode)
{
    auto impl = open(false);
    scripted::script().setCamera32(0x8008, 0x0101);
    VersionTriple version;
    // The format starts at 7, a value no step expects, so a match proves the call wrote it.
    uint32_t width = 0, height = 0, format = 7;
    std::string report;
    // The callback receives the complaint about the raw value, although the format is still
    // translated and returned.
    impl->ReadCxpCameraFormat(&version, &width, &height, &format, [&](const std::string& t) { report = t; });
    EXPECT_EQ(format, kMono8);
    EXPECT_EQ(report,
              "Pixel format reported by camera at address 0x8008 is not a valid PFNC value: 0x00000101");

    scripted::script().setCamera32(0x8008, 0x7777); // neither PFNC nor CoaXPress
    // The report callback may be null. A code that cannot be translated gives format 0 on this
    // path, without an exception.
    impl->ReadCxpCameraFormat(&version, &width, &height, &format, nullptr);
    EXPECT_EQ(format, 0u);

    // A 1.0 camera's valid PFNC value is taken as a CoaXPress code too; an unknown one fails.
    scripted::script().setCamera32(0x0004, 0x00010000);
    scripted::script().setCamera32(0x9008, kMono8);
    Settings().cxpv11Enable = true;
    Settings().cxpv11PixelFormatAddress = 0x9008;
    // On the 1.0 path the same kind of unknown code throws instead of giving 0.
    EXPECT_THROW(impl->ReadCxpCameraFormat(&version, &width, &height, &format, nullptr),
                 Varnholt::InvalidParameterException);
}

TEST_F(CxpDevice, CameraCommandsByteOrder)
{
    auto impl = open(false); // camera commands need no stream handle
    scripted::Core& core = scripted::script();
    // Address and data are only stored; the write to 0x04F8 starts the transfer, so it has to come
    // last.
    write32(*impl, 0x04F0, 0x4000);
    write32(*impl, 0x04F4, 0x12345678);
    core.log.clear();
    write32(*impl, 0x04F8, 'W');
    const scripted::Call w = core.calls("ZNX_ControlWrite").at(0);
    EXPECT_EQ(w.param, ZNX_CONTROL_CXP);
    EXPECT_EQ(w.address, 0x4000u);
    EXPECT_EQ(w.data, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    // The console uses the same rule as the channel handle: a 2.0 camera on library 7.5.17 gets
    // the library's own time-out.
    EXPECT_EQ(w.timeout, 0xFFFFFFFEu);

    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 4; ++i)
        core.camera[0x5000 + i] = bytes[i];
    write32(*impl, 0x04F0, 0x5000);
    write32(*impl, 0x04F8, 'R');
    // The camera bytes 78 56 34 12 are joined first byte highest; the grabber test gets 0x12345678
    // from the same four bytes.
    EXPECT_EQ(read32(*impl, 0x04F4), 0x78563412u); // big-endian
    // The command register does not keep the last command; it reads back as 0.
    EXPECT_EQ(read32(*impl, 0x04F8), 0u);

    // Grabber commands need the stream handle.
    EXPECT_EQ(tltest::messageOf([&] { write32(*impl, 0x04F8, 'G'); }),
              "Attempting to write at address 0x000004F8 but there is no ACQ_ONLY handle.");
}

TEST_F(CxpDevice, GrabberCommandsAndTheDataArray)
{
    auto impl = open();
    scripted::Core& core = scripted::script();
    const uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 4; ++i)
        core.grabber[0x100 + i] = bytes[i];
    write32(*impl, 0x04F0, 0x100);
    write32(*impl, 0x04F8, 'G');
    // The word written to 0x04F4 is replaced by what G fetched, so the result is read from the
    // data register.
    EXPECT_EQ(read32(*impl, 0x04F4), 0x12345678u); // little-endian
    write32(*impl, 0x04F4, 0xA1B2C3D4);
    write32(*impl, 0x04F0, 0x200);
    write32(*impl, 0x04F8, 'S');
    // Grabber words go out lowest byte first: 0xA1B2C3D4 puts D4 at 0x200 and A1 at 0x203.
    EXPECT_EQ(core.grabber[0x200], 0xD4);
    EXPECT_EQ(core.grabber[0x203], 0xA1);

    // Length 8 and an eight-byte array: the next 'W' moves the array; a data word makes it a word again.
    write32(*impl, 0x2900, 8);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The array size must equal the length set just before, here 8.
    impl->SetVirtualRegister(0x2500, eight, 8);
    core.log.clear();
    write32(*impl, 0x04F8, 'W');
    EXPECT_EQ(core.calls("ZNX_ControlWrite").at(0).data, std::vector<uint8_t>(eight, eight + 8));
    write32(*impl, 0x04F4, 1);
    write32(*impl, 0x04F8, 'W');
    // The length register was not written again, yet 4 bytes move: writing the data word is what
    // ends array mode.
    EXPECT_EQ(core.calls("ZNX_ControlWrite").at(1).count, 4u);

    // 'R' after a length write reads that length; the next one four bytes.
    write32(*impl, 0x2900, 16);
    core.log.clear();
    write32(*impl, 0x04F8, 'R');
    write32(*impl, 0x04F8, 'R');
    EXPECT_EQ(core.calls("ZNX_ControlRead").at(0).count, 16u);
    // The length written applies to one read only; the second R falls back to a word.
    EXPECT_EQ(core.calls("ZNX_ControlRead").at(1).count, 4u);

    // A shorter length clears the bytes beyond it.
    write32(*impl, 0x2900, 4);
    impl->SetVirtualRegister(0x2500, eight, 4);
    // Shrinking to 2 drops the third and fourth byte, and growing back to 4 must show zeros there,
    // not the old 3 and 4.
    write32(*impl, 0x2900, 2);
    write32(*impl, 0x2900, 4);
    // Filled with nines so that the two zeros expected below must really have been written.
    uint8_t back[4] = {9, 9, 9, 9};
    size_t size = 4;
    impl->GetVirtualRegister(0x2500, back, &size);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{1, 2, 0, 0}));

    EXPECT_EQ(tltest::messageOf([&] { write32(*impl, 0x04F8, 'X'); }), "Unknown command 0x00000058");
    // Zero and 1025 lie just outside the two ends of the range. Both get the same message, and the
    // length of 4 set earlier stays in force.
    for (const uint32_t bad : {0u, 1025u}) {
        EXPECT_EQ(tltest::messageOf([&] { write32(*impl, 0x2900, bad); }),
                  "Data buffer size is greater than maximum allowed size.");
        EXPECT_EQ(read32(*impl, 0x2900), 4u);
    }
    // Two bytes do not match the current length of 4, so the array write is refused even though it
    // would fit.
    EXPECT_EQ(tltest::messageOf([&] { impl->SetVirtualRegister(0x2500, eight, 2); }), "Invalid Buffer Size.");
}

TEST_F(CxpDevice, OutputMethodCarriesTheBitMask)
{
    auto impl = open();
    scripted::Core& core = scripted::script();
    write32(*impl, 0x185C, 3);
    core.parameters[0xC0092E00] = 0x0100000F;
    core.log.clear();
    // The low bits of the library's answer are dropped: 0x0100000F reads as 0x01000000.
    EXPECT_EQ(read32(*impl, 0x1858), 0x01000000u);
    EXPECT_EQ(core.calls("ZNX_ParameterGet").at(0).param, 0xC0092E00u);
    // The mask travels in through the value pointer, which the scripted library logs before it
    // answers.
    EXPECT_EQ(core.calls("ZNX_ParameterGet").at(0).value, 4u);
    write32(*impl, 0x1858, 0x20);
    // The method and the mask are joined in one value, 0x20 | 4 = 0x24, and sent to the identifier
    // one above that used for reading.
    EXPECT_EQ(set(0xC0092E01), 0x24u);
    // The input value is the port's first line.
    core.parameters[0xC0091F00] = 0xFE;
    // Only bit 0 counts: 0xFE has it clear and reads 0, while 3 has it set and reads 1.
    EXPECT_EQ(read32(*impl, 0x1864), 0u);
    core.parameters[0xC0091F00] = 3;
    EXPECT_EQ(read32(*impl, 0x1864), 1u);
}

TEST_F(CxpDevice, LinkConfigurationAndErrorCounter)
{
    auto impl = open();
    scripted::Core& core = scripted::script();
    core.log.clear();
    write32(*impl, 0x2224, 0x124);
    const auto sets = core.calls("ZNX_ParameterSet");
    // One register write becomes two library settings. The size is asserted first because the
    // lines below index both entries.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].param, ZNX_CXP_BITRATE_MODE);
    EXPECT_EQ(sets[0].value, 0xC0091008u);
    EXPECT_EQ(sets[1].param, ZNX_CXP_DISCOVERY_MODE | 1);
    EXPECT_EQ(sets[1].value, 0xC0091204u);
    core.log.clear();
    EXPECT_EQ(tltest::messageOf([&] { write32(*impl, 0x2224, 0x13); }),
              "Unknown or unsupported CxpLinkConfiguration value 0x0013");
    // An unknown value is rejected before the first set, so the link is never left half
    // configured.
    EXPECT_TRUE(core.calls("ZNX_ParameterSet").empty());

    core.parameters[ZNX_CXP_BITRATE_MODE] = 0xC0091006;
    core.parameters[ZNX_CXP_DISCOVERY_MODE] = 0xC0091203;
    // The reverse direction: the two library modes are combined into one register value, here
    // 0x62.
    EXPECT_EQ(read32(*impl, 0x2224), 0x62u);
    core.parameters[ZNX_CXP_DISCOVERY] = 0xC0090401;
    EXPECT_EQ(read32(*impl, 0x2228), 0u);

    write32(*impl, 0x2234, 1);
    // Selecting an unsupported counter is accepted; the error comes only when the counter is read.
    EXPECT_EQ(tltest::messageOf([&] { read32(*impl, 0x2238); }), "This error counter is not supported");
    write32(*impl, 0x2234, 2);
    core.log.clear();
    read32(*impl, 0x2238);
    EXPECT_EQ(core.calls("ZNX_ParameterGet").at(0).param, ZNX_CXP_ERRCOUNT_CRC_STREAM);
    // The read passes 1 in through the value pointer along with the counter's identifier.
    EXPECT_EQ(core.calls("ZNX_ParameterGet").at(0).value, 1u);
}

TEST_F(CxpDevice, SaveDropsQuotesAndTemperatureTakesTheSelector)
{
    auto impl = open();
    scripted::Core& core = scripted::script();
    // Quotes stand at both ends and once in the middle, to show that every one of them is removed,
    // not just an enclosing pair.
    char path[1024] = "\"/tmp/a\"b.zcf\"";
    // The whole 1024-byte array is handed over; the text that reaches the library ends at its
    // first zero byte.
    impl->SetVirtualRegister(0x1C84, path, sizeof path);
    const scripted::Call action = core.calls("ZNX_Action").at(0);
    EXPECT_EQ(action.param, ZNX_ACTION_CONFIG_SAVE);
    EXPECT_EQ(action.value, ZNX_SAVE_ALL);
    EXPECT_EQ(action.text, "/tmp/ab.zcf");

    write32(*impl, 0x1CDC, 5);
    core.log.clear();
    read32(*impl, 0x1CE0);
    EXPECT_EQ(core.calls("ZNX_ParameterGet").at(0).param, ZNX_FPGA_CORE_TEMP);
    // The selector written to 0x1CDC is not a library setting of its own here; it shows up as the
    // value passed into the temperature read.
    EXPECT_EQ(core.calls("ZNX_ParameterGet").at(0).value, 5u);

    core.log.clear();
    write32(*impl, 0x2074, 99);
    EXPECT_EQ(core.calls("ZNX_StreamRead").at(0).param, ZNX_SWTRIG);
}

TEST_F(CxpDevice, AFailureWithoutCoreTextShowsNoEarlierCallsText)
{
    auto impl = open();
    scripted::Core& core = scripted::script();
    // This core library fails these accesses without calling the error handler.
    core.parameterStatus[ZNX_REV_HW_MAJOR] = ZNX_STATUS_BAD_PARAMETER;
    // The failures are scripted only after the device is open, so opening is not affected by them.
    core.parameterStatus[ZNX_BIT_SHIFT] = ZNX_STATUS_BUSY;
    const struct {
        std::function<void()> access;
        const char* message;
    } cases[] = {
        {[&] { read32(*impl, 0x1408); }, "Failed reading Device feature 'ZNX_REV_HW_MAJOR'. "},
        {[&] { write32(*impl, 0x1444, 1); }, "Failed writing Device feature 'ZNX_BIT_SHIFT'. "},
        {[&] {
             uint32_t v = 1;
             // Calling the stream handle directly gives a message naming the library function,
             // whereas the two register accesses name the feature.
             stream_->ParameterSet(ZNX_BIT_SHIFT, &v);
         },
         "Failed calling ZNX_ParameterSet(). "},
    };
    // The stale text is recorded again for each row, so every access has something it could
    // wrongly pick up.
    for (const auto& c : cases) {
        // An earlier, unrelated failure on this thread that the core library did describe.
        ZnxErrorRecord("ZNX_ParameterGet", ZNX_STATUS_BAD_PARAMETER, "Unknown core-library parameter");
        // The comparison covers the entire message, so any text appended after the final space
        // would fail it.
        EXPECT_EQ(tltest::messageOf(c.access), c.message);
    }
}

TEST_F(CxpDevice, CameraLinkDevicesIgnoreTheConsoleCommands)
{
    stream_ = std::make_shared<CZnxStreamHandle>(kBoard1, kChannel1, true, true);
    auto record =
        std::make_shared<CDeviceInfo>("Cam", "Cam", "V", "M", "CL", 1, kBoard1, kChannel1, "", "", true);
    // The channel handle is null, as this device has only a stream. Camera commands therefore have
    // nothing to run on.
    CDeviceImpl impl(nullptr, stream_, record);
    scripted::script().log.clear();
    // X is included because a CoaXPress device answers it with an error; here it must pass
    // silently like the others.
    for (const uint32_t command : {'W', 'R', 'S', 'G', 'X'})
        write32(impl, 0x04F8, command);
    EXPECT_TRUE(scripted::script().calls("ZNX_ControlWrite").empty());
    EXPECT_TRUE(scripted::script().calls("ZNX_ControlRead").empty());
    EXPECT_EQ(read32(impl, 0x2404), 1u);
}

// Two threads at one device's register console at once, each with its own seeded mix of the
// console's steps: every step answers whole (a length the console allows, an array of that length,
// a command moving a word or the array of one moment), the only refusal is that of an array whose
// size the other thread's length made wrong, and the console is sound afterwards. The camera
// commands run without a stream handle, the grabber commands with one (and a switch the port keeps
// beside the console).
TEST_F(CxpDevice, TwoThreadsShareOneConsole)
{
    struct Case {
        const char* name;
        bool withStream;
        // The streamless row has to stay first: opening with a stream fills stream_, and a later
        // streamless open would not empty it.
        uint32_t write, read;
    } cases[] = {{"camera commands", false, 'W', 'R'}, {"grabber commands", true, 'S', 'G'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto impl = open(c.withStream);
        scripted::script().log.clear();
        // The fixed seed makes each thread's sequence of steps repeatable, but how the two
        // sequences interleave still varies from run to run.
        auto steps = [&](uint32_t seed, uint8_t marker) {
            std::mt19937 random(seed);
            std::vector<uint8_t> bytes(CDeviceImpl::kDataArraySize, marker);
            for (int step = 0; step < 1500; ++step) {
                // The modulus gives 0 to kDataArraySize - 1, and adding 1 turns that into the
                // permitted lengths.
                const uint32_t length = 1 + random() % CDeviceImpl::kDataArraySize;
                switch (random() % 8) {
                case 0:
                    // The marker keeps the threads' addresses apart: 0xA0 gives 0xA0000 upwards
                    // and 0xB1 gives 0xB1000 upwards, each plus at most 63.
                    write32(*impl, 0x04F0, 0x1000 * marker + random() % 64);
                    break;
                case 1:
                    write32(*impl, 0x04F4, 0x01010101u * marker);
                    break;
                case 2:
                    write32(*impl, 0x2900, length);
                    break;
                case 3: { // the array at the length this thread set, unless the other moved it meanwhile
                    write32(*impl, 0x2900, length);
                    // Setting the length and writing the array are two separate calls, so the
                    // other thread can change the length in between. The refusal is then the right
                    // answer, and any other message is a failure.
                    const std::string refusal =
                        tltest::messageOf([&] { impl->SetVirtualRegister(0x2500, bytes.data(), length); });
                    if (refusal != "(no exception)") {
                        EXPECT_EQ(refusal, "Invalid Buffer Size.");
                    }
                    break;
                }
                case 4: {
                    // One byte more than the largest array, filled with 0xEE. That last byte must
                    // survive, whatever length is in force when the read happens.
                    std::vector<uint8_t> back(CDeviceImpl::kDataArraySize + 1, 0xEE);
                    size_t size = back.size();
                    impl->GetVirtualRegister(0x2500, back.data(), &size);
                    // The buffer size goes in as room and comes back as the number of bytes
                    // delivered.
                    EXPECT_GE(size, 1u);
                    EXPECT_LE(size, CDeviceImpl::kDataArraySize);
                    EXPECT_EQ(back[CDeviceImpl::kDataArraySize], 0xEE);
                    break;
                }
                case 5: {
                    const uint32_t read = read32(*impl, 0x2900);
                    EXPECT_GE(read, 1u);
                    EXPECT_LE(read, CDeviceImpl::kDataArraySize);
                    break;
                }
                case 6:
                    // Which address, length and data the command uses depends on both threads, so
                    // only the bounds of the transfer can be checked afterwards.
                    write32(*impl, 0x04F8, random() % 2 ? c.write : c.read);
                    break;
                default: // a switch the port keeps beside the console (it needs the stream handle)
                    if (c.withStream) {
                        write32(*impl, 0x050C, random() % 2);
                        // The other thread may have written the switch since, so either 0 or 1 is
                        // correct, but nothing else.
                        EXPECT_LE(read32(*impl, 0x050C), 1u);
                    }
                    break;
                }
            }
        };
        // The lambda captures the device and the case by reference, so the thread must be joined
        // before this loop pass ends.
        std::thread other(steps, 7u, uint8_t{0xB1});
        steps(3u, uint8_t{0xA0});
        other.join();
        // The log is searched without its lock, which is sound only because the other thread has
        // been joined.
        for (const char* function : {"ZNX_ControlWrite", "ZNX_ControlRead"}) {
            for (const scripted::Call& call : scripted::script().calls(function)) {
                EXPECT_GE(call.count, 1u);
                EXPECT_LE(call.count, CDeviceImpl::kDataArraySize);
                // Reads are logged without data. For a write, the bytes must match the count,
                // which shows that length and array were taken at one moment.
                EXPECT_TRUE(call.data.empty() || call.data.size() == call.count);
            }
        }

        // Sound afterwards: a length, an array of it and a write move exactly that array.
        const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The threads leave the console in an unknown state, so length, array and address are all
        // set again before the command.
        write32(*impl, 0x2900, 8);
        impl->SetVirtualRegister(0x2500, eight, 8);
        write32(*impl, 0x04F0, 0x40);
        scripted::script().log.clear();
        write32(*impl, 0x04F8, c.write);
        // Camera and grabber writes are logged under the same function name, so this check serves
        // both rows.
        ASSERT_EQ(scripted::script().calls("ZNX_ControlWrite").size(), 1u);
        EXPECT_EQ(scripted::script().calls("ZNX_ControlWrite").at(0).data, std::vector<uint8_t>(eight, eight + 8));
    }
}

} // namespace
