// CZnxChannelHandle over the scripted core library: identification texts, the failed state, camera
// transfers by core-library version and their failures.
#include "ScriptedCore.h"
#include "TLErrors.h"
#include "ZnxChannelHandle.h"
#include "tl_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using GenICam_GenTL::Client::CZnxChannelHandle;

namespace {

// Builds CZnxChannelHandle objects on the scripted library and checks both what they answer and
// which ZNX_ calls they caused. The fixture provides a CoaXPress 2.0 camera with serial, vendor
// and model texts. Whatever construction must see, such as a failing address or an older library
// version, is scripted before the handle is made. Tests that judge later transfers clear the log
// after construction, so that its own reads are not counted.
constexpr uint32_t kBoard1 = 0xC0010001u, kChannel1 = 0xC0010010u;

void setText(uint32_t address, const char* text)
{
    // The loop includes the terminating zero, so a shorter text ends correctly over a longer one;
    // an empty text puts a zero in the first byte.
    for (size_t i = 0; i <= std::strlen(text); ++i)
        scripted::script().camera[address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(text[i]);
}

class ChannelHandle : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted::Reset();
        // The major version sits in the upper 16 bits, so 0x00020000 is 2.0.
        scripted::script().setCamera32(0x0004, 0x00020000);
        setText(0x20B0, "SN42");
        setText(0x2000, "Acme");
        setText(0x2020, "CX1");
    }
};

TEST_F(ChannelHandle, TextsOfAFoundCamera)
{
    struct Case {
        const char* serial;
        const char* user;
        bool vendorFails;
        const char* id;
        const char* displayName;
    } cases[] = {
        {"SN42", "", false, "Channel #1 (SN42)", "Acme CX1 Channel #1"},
        {"", "", false, "Channel #1 ()", "Acme CX1 Channel #1"},
        {"SN42", "Left", false, "Channel #1 (SN42)", "Acme CX1 (Left) Channel #1"},
        {"SN42", "", true, "Channel #1 (SN42)", "Unnamed Vendor CX1 Channel #1"},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh script, so neither a user name nor a scripted failure
        // reaches the next row.
        SetUp();
        setText(0x20B0, c.serial);
        setText(0x20C0, c.user);
        // Only the read starting at the vendor's address fails. The model at 0x2020 stays
        // readable, which is why the name still contains CX1.
        if (c.vendorFails)
            scripted::script().cameraStatus[0x2000] = ZNX_STATUS_PROTOCOL_ERROR;
        CZnxChannelHandle handle(kBoard1, kChannel1, true);
        EXPECT_EQ(handle.GetID(), c.id);
        EXPECT_EQ(handle.GetDisplayName(), c.displayName);
        EXPECT_EQ(handle.GetTechnology(), "CXP");
        EXPECT_TRUE(handle.CameraFound());
        EXPECT_TRUE(handle.CameraAboveV10());
    }
}

TEST_F(ChannelHandle, WithoutACameraTheHandleStaysValid)
{
    // A time-out on the version register is how these tests present a channel without a camera.
    scripted::script().cameraStatus[0x0004] = ZNX_STATUS_TIMEOUT;
    CZnxChannelHandle handle(kBoard1, 0xC0010021u, true);
    EXPECT_EQ(handle.GetID(), "Channel #3");
    EXPECT_EQ(handle.GetDisplayName(), "Unknown Device Channel #3");
    EXPECT_EQ(handle.GetVendor(), "Unknown Vendor");
    EXPECT_EQ(handle.GetModel(), "Unknown Model");
    EXPECT_FALSE(handle.CameraFound());
    // Opened for communication only.
    bool commsOnly = false;
    for (const scripted::Call& c : scripted::script().calls("ZNX_ParameterSet"))
        commsOnly |= c.param == ZNX_CONFIG_MODE && c.value == ZNX_CONFIG_COMMS_ONLY;
    EXPECT_TRUE(commsOnly);
}

TEST_F(ChannelHandle, FailedOpenLeavesEverythingEmpty)
{
    scripted::script().openStatus = ZNX_STATUS_BAD_PARAMETER;
    {
        // The inner scope destroys the handle before the calls are counted, so one close and one
        // destroy must cover construction and destruction together.
        CZnxChannelHandle handle(kBoard1, kChannel1, true);
        EXPECT_EQ(handle.GetID(), "");
        EXPECT_EQ(handle.GetDisplayName(), "");
        EXPECT_EQ(handle.GetTechnology(), "");
        EXPECT_EQ(handle.Handle(), 0u);
    }
    EXPECT_EQ(scripted::script().calls("ZNX_Close").size(), 1u);
    EXPECT_EQ(scripted::script().calls("ZNX_Destroy").size(), 1u);
    // An unknown channel value fails the construction as well.
    scripted::Reset();
    // The reset has cleared the failing open status, so the empty ID can only come from the
    // channel value.
    CZnxChannelHandle unknown(kBoard1, 0xC0010099u, true);
    EXPECT_EQ(unknown.GetID(), "");
}

TEST_F(ChannelHandle, CameraReadsInPartsBelowCore7_5_17)
{
    // Versions compare field by field: 7.4.20 is older than 7.5.17 although 20 exceeds 17, and
    // 8.0.0 is newer although its minor number is 0. Below the limit, 200 bytes go as 64 + 64 + 64
    // + 8.
    struct Case {
        uint32_t major, minor, sub;
        std::vector<uint32_t> parts;
    } cases[] = {
        {7, 5, 16, {64, 64, 64, 8}}, {7, 4, 20, {64, 64, 64, 8}}, {7, 5, 17, {200}}, {8, 0, 0, {200}}};
    for (const Case& c : cases) {
        SetUp();
        scripted::script().setVersion(c.major, c.minor, c.sub);
        scripted::script().cameraStatus[0x0004] = ZNX_STATUS_TIMEOUT; // no camera: its own time-outs apply
        CZnxChannelHandle handle(kBoard1, kChannel1, true);
        for (uint32_t i = 0; i < 200; ++i)
            scripted::script().camera[0x1000 + i] = static_cast<uint8_t>(i);
        // Drops the reads made by the constructor, leaving only those of CameraRead.
        scripted::script().log.clear();
        uint8_t data[200] = {};
        handle.CameraRead(data, 200, 0x1000, 800);
        const auto reads = scripted::script().calls("ZNX_ControlRead");
        ASSERT_EQ(reads.size(), c.parts.size()) << c.major << "." << c.minor << "." << c.sub;
        // Parts must follow each other without a gap: 0x1000, 0x1040, 0x1080, 0x10C0.
        uint32_t address = 0x1000;
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].count, c.parts[i]);
            EXPECT_EQ(reads[i].address, address);
            EXPECT_EQ(reads[i].timeout, 800u);
            EXPECT_EQ(reads[i].param, ZNX_CONTROL_CXP);
            address += c.parts[i];
        }
        // The last byte belongs to the 8-byte part, so it is right only if that part landed at
        // offset 192 of the buffer.
        EXPECT_EQ(data[199], 199);
    }
}

TEST_F(ChannelHandle, CamerasAbove1_0GetTheCoreLibrarysOwnTimeout)
{
    {
        CZnxChannelHandle handle(kBoard1, kChannel1, true);
        scripted::script().log.clear();
        uint32_t value = 0;
        handle.ReadCameraRegister32(0x2000, &value, 800);
        handle.WriteCameraRegister32(0x12345678, 0x4000, 800);
        // The caller asked for 800, but a camera above 1.0 on library 7.5.17 gets 0xFFFFFFFE
        // instead.
        EXPECT_EQ(scripted::script().calls("ZNX_ControlRead").at(0).timeout, 0xFFFFFFFEu);
        const scripted::Call write = scripted::script().calls("ZNX_ControlWrite").at(0);
        EXPECT_EQ(write.timeout, 0xFFFFFFFEu);
        // The register value goes out with its most significant byte first.
        EXPECT_EQ(write.data, (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    }
    SetUp();
    // The camera is still 2.0; only the library is older, and that alone makes the caller's 800
    // pass through.
    scripted::script().setVersion(7, 5, 16);
    CZnxChannelHandle old(kBoard1, kChannel1, true);
    scripted::script().log.clear();
    old.WriteCameraRegister32(1, 0x4000, 800);
    EXPECT_EQ(scripted::script().calls("ZNX_ControlWrite").at(0).timeout, 800u);
}

TEST_F(ChannelHandle, TransferFailures)
{
    CZnxChannelHandle handle(kBoard1, kChannel1, true);
    uint32_t value = 0;
    scripted::script().cameraStatus[0x100] = ZNX_STATUS_TIMEOUT;
    scripted::script().cameraStatus[0x200] = ZNX_STATUS_PROTOCOL_ERROR;
    // Unlike the two statuses above, this one is not treated as a failure: the read returns
    // without throwing.
    scripted::script().cameraStatus[0x300] = ZNX_STATUS_CXP_USER_TIMEOUT_EXTENDED;
    // Finding the text at position 0 tests only the start of the message, so whatever follows the
    // line break is left open. The 0 bytes come from the script, which zeroes the count on a
    // failure.
    EXPECT_EQ(
        tltest::messageOf([&] { handle.ReadCameraRegister32(0x100, &value, 800); })
            .rfind("Timeout while reading 4 bytes from address 0x100 in camera, 0 bytes read, timeout value "
                   "was 800.\n",
                   0),
        0u);
    EXPECT_EQ(tltest::messageOf([&] {
                  handle.WriteCameraRegister32(1, 0x200, 800);
              }).rfind("Error while writing 4 bytes to address 0x200 in camera, 0 bytes written.\n", 0),
              0u);
    EXPECT_EQ(tltest::messageOf([&] { handle.ReadCameraRegister32(0x300, &value, 800); }), "(no exception)");
}

TEST_F(ChannelHandle, AnOlderCoresShortPartIsAFailedReadNotAStaleBuffer)
{
    scripted::script().setVersion(7, 5, 16);
    CZnxChannelHandle handle(kBoard1, kChannel1, true);
    for (uint32_t i = 0; i < 200; ++i)
        scripted::script().camera[0x1000 + i] = 0x11;
    // Short reads match by start address, and 0x1040 is where the second 64-byte part begins.
    scripted::script().cameraShortRead[0x1040] = 10; // the second part brings 10 of its 64 bytes
    uint8_t data[200];
    std::memset(data, 0xEE, sizeof data);
    try {
        handle.CameraRead(data, 200, 0x1000, 800);
        FAIL() << "a short read passed as success";
    } catch (const GenICam_GenTL::Client::io_error& e) {
        // The message reports the whole request and the sum of the parts: 64 + 10 = 74 of 200
        // bytes.
        EXPECT_EQ(std::string(e.what()),
                  "Error while reading 200 bytes from address 0x1000 in camera, 74 bytes read.\n");
    }
    // Reading on after a short part would leave a hole in the buffer, so the short part must be
    // the last call.
    EXPECT_EQ(scripted::script().calls("ZNX_ControlRead").back().address, 0x1040u)
        << "no part after the short one";
}

} // namespace
