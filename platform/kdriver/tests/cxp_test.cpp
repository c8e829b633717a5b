// CoaXPress channel: control operations against the virtual camera.
#include "kdriver_fixture.h"

#include <chrono>
#include <cstring>

using namespace vhkd;
using kdtest::BoardSpec;

namespace {

// Each test starts on a board set up with one CoaXPress channel and reaches the virtual camera
// through that channel's port. read and write put a CxpOpHeader and the data into one request, and
// lastError fetches the word the channel keeps about the operation before it, so it has to be
// called before the next operation. The vboard calls go round the port, to look at the camera's
// registers and settings or to make it fail.
class Cxp : public kdtest::VirtualBoardTest {
protected:
    void SetUp() override
    {
        kdtest::VirtualBoardTest::SetUp();
        configure({BoardSpec{0, 0, 0, {"CoaXPress"}}});
        // The port is opened after configure because the default board has a Camera Link channel
        // and no CoaXPress child to open.
        cxp_ = open("vhlcxp0_0");
    }

    // One buffer carries the request in and the answer out, and the data sits behind the 8 header
    // bytes both times. For size 4 the buffer is 12 bytes and data receives bytes 8 to 11. data is
    // assigned whatever the status is, so its content means something only after Success.
    NtStatus read(uint32_t address, uint32_t size, std::vector<uint8_t>& data, uint64_t* bytes = nullptr)
    {
        std::vector<uint8_t> buffer(8 + size);
        CxpOpHeader h{address, size};
        std::memcpy(buffer.data(), &h, 8);
        const NtStatus st = cxp_->call(ioctl::CxpRead, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                       buffer.data(), static_cast<uint32_t>(buffer.size()), bytes);
        data.assign(buffer.begin() + 8, buffer.end());
        return st;
    }

    NtStatus write(uint32_t address, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> buffer(8);
        // The header's size counts the payload alone, while the request is 8 bytes longer.
        CxpOpHeader h{address, static_cast<uint32_t>(data.size())};
        std::memcpy(buffer.data(), &h, 8);
        buffer.insert(buffer.end(), data.begin(), data.end());
        return cxp_->call(ioctl::CxpWrite, buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, 0);
    }

    uint32_t lastError()
    {
        CxpOpHeader h{0, 4};
        // Starts as all ones, so that an answer that never arrives cannot pass for 0, the word
        // after a success.
        uint32_t word = 0xFFFFFFFF;
        EXPECT_EQ(cxp_->call(ioctl::CxpGetLastError, &h, 8, &word, 4), status::Success);
        return word;
    }

    std::unique_ptr<DriverPort> cxp_;
};

TEST_F(Cxp, BootstrapRegistersReadBigEndian)
{
    std::vector<uint8_t> data;
    uint64_t bytes = 0;
    ASSERT_EQ(read(0x0, 8, data, &bytes), status::Success);
    // The byte count includes the header: 8 + 8 data bytes.
    EXPECT_EQ(bytes, 16u);
    // Most significant byte first: the second register, 0x00010001, arrives as 00 01 00 01.
    EXPECT_EQ(data, (std::vector<uint8_t>{0xC0, 0xA7, 0x9A, 0xE5, 0x00, 0x01, 0x00, 0x01}));
    // Width, height and pixel format through their address registers.
    uint32_t widthAddress = 0, width = 0;
    // Register 0x3000 holds the address of the width register, not the width, so the second read
    // depends on the first one's result.
    ASSERT_TRUE(vboard::cxpRegisterRead(0, 0, 0x3000, widthAddress));
    ASSERT_TRUE(vboard::cxpRegisterRead(0, 0, widthAddress, width));
    EXPECT_EQ(width, 640u);
    ASSERT_EQ(read(0x2000, 8, data), status::Success);
    EXPECT_EQ(std::string(data.begin(), data.end()), "Varnholt");
}

TEST_F(Cxp, WritesReachWritableRegistersAndResetRestoresThem)
{
    ASSERT_EQ(write(0x6000, {1, 2, 3, 4}), status::Success);
    std::vector<uint8_t> data;
    ASSERT_EQ(read(0x6000, 4, data), status::Success);
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(lastError(), 0u);

    // The reset still takes a whole 8-byte header, with address and size both 0.
    CxpOpHeader h{0, 0};
    ASSERT_EQ(cxp_->call(ioctl::CxpResetDevice, &h, 8, nullptr, 0), status::Success);
    ASSERT_EQ(read(0x6000, 4, data), status::Success);
    EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Cxp, RefusedOperationsLeaveTheAcknowledgementInTheLastErrorWord)
{
    std::vector<uint8_t> data;
    // The four refusals share one status, so the last error word is what tells them apart. The
    // second row starts at a valid offset but would run on to 0x0023, and the last one uses an
    // address that other tests read, so that its size alone is at fault.
    struct Case {
        const char* what;
        bool isWrite;
        uint32_t address;
        uint32_t size;
        uint32_t word;
    } cases[] = {
        {"unknown address", false, 0x5000, 4, 0x40},
        {"read past a region", false, 0x001C, 8, 0x40},
        {"write to read-only", true, 0x0004, 4, 0x43},
        {"too large", false, 0x6000, 2048, 0x45},
    };
    for (const auto& c : cases) {
        const NtStatus st =
            c.isWrite ? write(c.address, std::vector<uint8_t>(c.size)) : read(c.address, c.size, data);
        EXPECT_EQ(st, status::DeviceProtocolError) << c.what;
        EXPECT_EQ(lastError(), c.word) << c.what;
    }
}

TEST_F(Cxp, TimeoutSettingIsFourBytesAndBoundsAMissingCamera)
{
    uint32_t ms = 20;
    EXPECT_EQ(cxp_->call(ioctl::CxpSetTimeout, &ms, 4, nullptr, 0), status::Success);
    EXPECT_EQ(vboard::cxpTimeout(0, 0), 20u);
    // 30 differs from the 20 already set, so a wrongly accepted value would show in the check that
    // follows.
    uint64_t eight = 30;
    EXPECT_EQ(cxp_->call(ioctl::CxpSetTimeout, &eight, 8, nullptr, 0), status::InvalidParameter);
    EXPECT_EQ(vboard::cxpTimeout(0, 0), 20u);

    vboard::cxpSetConnected(0, 0, false);
    std::vector<uint8_t> data;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(0x4, 4, data), status::Timeout);
    // Just the lower bound is checked, since a busy machine may take longer than the 20 ms set
    // above.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(lastError(), 0x80000800u);
}

TEST_F(Cxp, InjectedFailureSetsStatusAndWord)
{
    // The failure is used up by one operation: the first read below gets this status and word, the
    // second succeeds.
    vboard::cxpFailNext(0, 0, status::DeviceProtocolError, 0x90000080);
    std::vector<uint8_t> data;
    EXPECT_EQ(read(0x4, 4, data), status::DeviceProtocolError);
    EXPECT_EQ(lastError(), 0x90000080u);
    EXPECT_EQ(read(0x4, 4, data), status::Success);
}

} // namespace
