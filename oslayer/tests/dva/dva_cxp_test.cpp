// CoaXPress control requests over the virtual camera: framing, failures and their decoding.
#include "dva_fixture.h"

#include <cstring>

using dvatest::BoardSpec;
using namespace vhkd;

namespace {

// Sends control requests to the virtual board's CoaXPress channel through DVA_CxpIoctl and checks
// the returned status, the size handed back, the camera's registers and the reports left behind.
// The fixture opens the board, then its child device, and empties the report list so that a test
// counts just the reports of its own calls. Failures are armed through vboard before the request
// they should hit. takeReports empties the list it returns, so a test takes the reports of one
// step before it starts the next.
class DvaCxp : public dvatest::DvaTest {
protected:
    void SetUp() override
    {
        dvatest::DvaTest::SetUp();
        configure({BoardSpec{0, 0, 0xC0015017, {"CoaXPress"}}});
        board_ = openBoard(1);
        cxp_ = openChild(board_, 0, DVA_CHILD_CXP);
        ASSERT_TRUE(cxp_);
        clearReports();
    }
    void TearDown() override
    {
        // The child goes first because its record points to the board as its parent.
        DVA_Close(&cxp_);
        DVA_Close(&board_);
        dvatest::DvaTest::TearDown();
    }

    // The size works both ways: it carries the buffer's capacity in and the transferred count out,
    // so callers set it again before each read.
    ZnxStatus read(uint32_t address, void* data, uint64_t& size)
    {
        return DVA_CxpIoctl(cxp_, DVA_CXP_OP_READ, address, data, &size, err_);
    }

    // Null until SetUp opens them; gtest runs TearDown even after a failed ASSERT in SetUp.
    DVA_Drv* board_ = nullptr;
    DVA_Drv* cxp_ = nullptr;
};

TEST_F(DvaCxp, ReadsAndWritesReachTheCamerasRegisters)
{
    uint8_t data[4] = {};
    uint64_t size = 4;
    ASSERT_EQ(read(0x4, data, size), ZNX_STATUS_OK);
    EXPECT_EQ(size, 4u); // the driver answered 12 bytes: header and data
    EXPECT_EQ(data[1], 0x01);
    EXPECT_EQ(data[3], 0x01);

    uint8_t value[4] = {1, 2, 3, 4};
    size = 4;
    ASSERT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_WRITE, 0x6000, value, &size, err_), ZNX_STATUS_OK);
    uint32_t word = 0;
    ASSERT_TRUE(vboard::cxpRegisterRead(0, 0, 0x6000, word));
    // The first byte lands in the highest position: bytes 1, 2, 3, 4 become 0x01020304.
    EXPECT_EQ(word, 0x01020304u);

    uint32_t timeout = 25;
    size = 4;
    ASSERT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_SET_TIMEOUT, 0, &timeout, &size, err_), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::cxpTimeout(0, 0), 25u);
    // The timeout must be exactly the four bytes accepted above, so eight bytes are refused even
    // though the value 30 would fit.
    uint64_t eight = 8;
    uint64_t bigTimeout = 30;
    // Shows that the successful calls reported nothing, and leaves the list empty for the failure
    // that follows.
    EXPECT_TRUE(takeReports().empty());
    EXPECT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_SET_TIMEOUT, 0, &bigTimeout, &eight, err_),
              ZNX_STATUS_BAD_PARAMETER);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].message, "Invalid Timeout Size [0x00000008]");
    EXPECT_EQ(r[1].message, "Failed to Set CXP Device Timeout, with Library Error=0x00000008");

    // A reset carries no data, hence the null pointer and zero size. It also undoes the earlier
    // write, so register 0x6000 reads 0 again.
    size = 0;
    EXPECT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_RESET, 0, nullptr, &size, err_), ZNX_STATUS_OK);
    ASSERT_TRUE(vboard::cxpRegisterRead(0, 0, 0x6000, word));
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(takeReports().empty());
}

TEST_F(DvaCxp, FailuresAreDecodedFromTheLastErrorWord)
{
    // The status alone does not settle the result. The low byte 0x80 gives 53, 46 or 42 depending
    // on the word's high bits, and a timeout with word 0x400 is an extended user timeout only when
    // the top bit is set. Codes without an entry fall back to 33.
    struct Case {
        uint32_t driverStatus;
        uint32_t word;
        ZnxStatus expected;
        // Just a fragment of the message; it is searched for, not compared whole.
        const char* detail;
    } cases[] = {
        {status::DeviceProtocolError, 0x00000040, 34,
         "Invalid Address (0x40) Device Protocol Error during Read"},
        {status::DeviceProtocolError, 0x90000080, 53,
         "Received Packet CRC Error (0x80) Device Protocol Error"},
        {status::DeviceProtocolError, 0x90000041, 52, "Received Packet Invalid (0x41)"},
        {status::DeviceProtocolError, 0x80000042, 43, "Command Mismatch (0x42)"},
        {status::DeviceProtocolError, 0x80000080, 46, "Status Mismatch (0x80)"},
        {status::DeviceProtocolError, 0x00000004, 58, "Invalid Wait Ack (0x04)"},
        {status::DeviceProtocolError, 0x00000080, 42, "Failed CRC (0x80)"},
        {status::DeviceProtocolError, 0x000000FF, 33, "Unrecognised (0xff)"},
        {status::Timeout, 0x80000400, 0x8005, "User Timeout Extended Reading CXP Device Addr=0x00000004"},
        {status::Timeout, 0x80000600, 48, "Wait Ack Timeout"},
        {status::Timeout, 0x80001400, 51, "Tentative Acks Exceeded User Timeout"},
        {status::Timeout, 0x80001800, 33, "Unrecognised Timeout (0x1800)"},
        {status::Timeout, 0x00000400, 0x8000, "Operation Timeout Reading"},
        {status::Cancelled, 0, 29,
         "Operation Aborted Reading CXP Device Addr=0x00000004, NumBytesToRead=0x00000004"},
        {status::DeviceNotReady, 0, 30, "Device Not Ready, Reading"},
        {status::Unsuccessful, 0, 15, "Failed to Read CXP Device Addr=0x00000004"},
    };
    for (const auto& c : cases) {
        // Armed anew for each row, directly before the read that has to fail.
        vboard::cxpFailNext(0, 0, c.driverStatus, c.word);
        uint8_t data[4] = {};
        uint64_t size = 4;
        EXPECT_EQ(read(0x4, data, size), c.expected) << c.detail;
        auto r = takeReports();
        // A decoded failure leaves one report, unlike a refused parameter, which leaves two.
        ASSERT_EQ(r.size(), 1u) << c.detail;
        EXPECT_EQ(r[0].routine, "DVA_CxpIoctl");
        EXPECT_EQ(r[0].code, c.expected);
        EXPECT_NE(r[0].message.find(c.detail), std::string::npos) << r[0].message;
    }
}

TEST_F(DvaCxp, WriteFailureNamesTheBytesWritten)
{
    uint8_t value[4] = {1, 2, 3, 4};
    uint64_t size = 4;
    // The fault is placed on the driver's write request, so the camera never decides the outcome.
    // Unsuccessful becomes status 15, which the message shows as 0x0000000f.
    vboard::injectFault({"vhlcxp0_0", DVACXP_IOCTL_CXP_WRITE, status::Unsuccessful});
    EXPECT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_WRITE, 0x6000, value, &size, err_), ZNX_STATUS_SYSTEM_FAILURE);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message,
              "Failed to Write CXP Device Addr=0x00006000, NumBytesToWrite=0x00000004, with Library "
              "Error=0x0000000f , Data=01,02,03,04");

    // A write to a read-only register is refused by the camera itself.
    size = 4;
    EXPECT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_WRITE, 0x0, value, &size, err_), ZNX_STATUS_CXP_INVALID_WRITE);
    r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].message,
              "Invalid Write (0x43) Device Protocol Error during Write CXP Device Addr=0x00000000, "
              "NumBytesToWrite=0x00000004, , Data=01,02,03,04");
}

// At most eight bytes are spelled out. Ten bytes give the first eight and " ...", while zero bytes
// give an empty text without the ", Data=" lead.
TEST_F(DvaCxp, DataTextShowsOnlyTheBytesWritten)
{
    const uint8_t bytes[10] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11, 0x12, 0x13};
    struct Case {
        uint64_t size;
        const char* text;
    } cases[] = {
        {0, ""},
        {3, ", Data=0a,0b,0c"},
        {4, ", Data=0a,0b,0c,0d"},
        {8, ", Data=0a,0b,0c,0d,0e,0f,10,11"},
        {10, ", Data=0a,0b,0c,0d,0e,0f,10,11 ..."},
    };
    for (const auto& c : cases) {
        // The longest text has 34 characters: 7 for the lead, 23 for eight bytes with their commas
        // and 4 for the ending. With the terminator the buffer needs at least 35.
        char text[DVA_CXP_DATA_TEXT_SIZE];
        DVA_CxpDataText(text, sizeof text, bytes, c.size);
        EXPECT_STREQ(text, c.text);
    }
    // Ten bytes hold the lead, one byte's two digits and the terminator, so the text is cut there
    // but still terminated.
    char small[10];
    DVA_CxpDataText(small, sizeof small, bytes, 8);
    EXPECT_STREQ(small, ", Data=0a");
}

TEST_F(DvaCxp, FramingErrorsAndSpecialCases)
{
    uint8_t data[4] = {};
    uint64_t size = 4;
    EXPECT_EQ(DVA_CxpIoctl(cxp_, 10, 0, data, &size, err_), ZNX_STATUS_BAD_PARAMETER);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 2u);
    // The inner routine reports the cause first, then the outer one adds its own report.
    EXPECT_EQ(r[0].routine, "DVA_LIB_CxpIoctl");
    EXPECT_EQ(r[0].message, "Unknown IOCTL [0x0000000a]");
    EXPECT_EQ(r[1].routine, "DVA_CxpIoctl");
    EXPECT_EQ(DVA_CxpIoctl(nullptr, DVA_CXP_OP_READ, 0, data, &size, err_), ZNX_STATUS_BAD_PARAMETER);
    // Zero bytes are refused for a read, although a reset takes the same size.
    size = 0;
    EXPECT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_READ, 0, data, &size, err_), ZNX_STATUS_BAD_PARAMETER);
    // Discards the reports of the two refusals so that the reset below can be shown to be silent.
    takeReports();

    // A reset that times out counts as done.
    vboard::cxpFailNext(0, 0, status::Timeout, 0x80000100);
    size = 0;
    EXPECT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_RESET, 0, nullptr, &size, err_), ZNX_STATUS_OK);
    EXPECT_TRUE(takeReports().empty());

    // When the last-error query fails too, the status stays undecoded.
    vboard::cxpFailNext(0, 0, status::DeviceProtocolError, 0x40);
    // Without this fault the word 0x40 would decode as an invalid address, status 34.
    vboard::injectFault({"vhlcxp0_0", DVACXP_IOCTL_CXP_GET_LAST_ERROR, status::DeviceNotReady});
    size = 4;
    EXPECT_EQ(read(0x4, data, size), ZNX_STATUS_PROTOCOL_ERROR);
    r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    // rfind with position 0 tests the start of the message; the rest is left open.
    EXPECT_EQ(r[0].message.rfind("Unrecognised Device Protocol Error during Read", 0), 0u) << r[0].message;
}

TEST_F(DvaCxp, MissingCameraTimesOutAfterTheTimeoutSetting)
{
    // A short setting for the read that gets no answer. The test checks which status comes back,
    // not how long it took.
    uint32_t timeout = 10;
    uint64_t size = 4;
    ASSERT_EQ(DVA_CxpIoctl(cxp_, DVA_CXP_OP_SET_TIMEOUT, 0, &timeout, &size, err_), ZNX_STATUS_OK);
    vboard::cxpSetConnected(0, 0, false);
    uint8_t data[4] = {};
    size = 4;
    EXPECT_EQ(read(0x4, data, size), ZNX_STATUS_CXP_INITIAL_ACK_TIMEOUT);
    // The camera's own refusal of an address it does not have.
    vboard::cxpSetConnected(0, 0, true);
    size = 4;
    EXPECT_EQ(read(0x5000, data, size), ZNX_STATUS_CXP_INVALID_ADDRESS);
}

} // namespace
