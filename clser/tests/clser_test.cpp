// Camera Link serial functions over a scripted core library: size protocols, port identifiers,
// transfers, baud rates, status mapping and debug lines.
#include "clser.h"
#include "fake_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using fakecore::core;

namespace {

// Checks the serial functions one at a time against a fake core library, without a board or a
// terminal. A test prepares the fake's ports, queued bytes, speeds and failure codes, calls the
// library, and then looks at the result and at what the fake recorded: calls, port numbers,
// time-outs and rates. The fake and the debug flag word are global, so both are put back before a
// test starts. Helpers at the end capture standard error to check the debug lines.
class ClSer : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakecore::reset();
        gdwZnxClDebug = 0;
    }
    void TearDown() override { gdwZnxClDebug = 0; }

    fakecore::Port& port(size_t i = 0) { return core().ports[i]; }
    // Builds a reference the way the library hands it out, as a core handle widened to a pointer.
    // The tests use 17 for the fake's first port.
    static hSerRef ref(uint32_t handle) { return reinterpret_cast<hSerRef>(static_cast<uintptr_t>(handle)); }
    // Puts bytes into the fake port as if the camera had sent them, behind those already waiting.
    void queue(const std::string& bytes, size_t i = 0)
    {
        port(i).incoming.insert(port(i).incoming.end(), bytes.begin(), bytes.end());
    }
};

TEST_F(ClSer, ManufacturerInfoFollowsTheSizeProtocol)
{
    struct Case {
        bool name;
        uint32_t size;
        CLINT32 result;
        uint32_t sizeAfter;
        const char* text; // what the name buffer holds afterwards
    };
    // The name has 8 characters and needs 9 bytes with its terminator, so 8 is still too small.
    // The last two rows fix the order of the checks: without a buffer, size 0 gives the size
    // error, while a sufficient size gives the pointer error.
    const Case cases[] = {
        {true, 4, CL_ERR_BUFFER_TOO_SMALL, 9, "untouched"},
        {true, 8, CL_ERR_BUFFER_TOO_SMALL, 9, "untouched"},
        {true, 0, CL_ERR_BUFFER_TOO_SMALL, 9, "untouched"},
        {true, 9, CL_ERR_NO_ERR, 9, "Varnholt"},
        {true, 64, CL_ERR_NO_ERR, 9, "Varnholt"},
        {false, 9, CL_ERR_INVALID_PTR, 9, nullptr},
        {false, 0, CL_ERR_BUFFER_TOO_SMALL, 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << (c.name ? "" : ", no name buffer"));
        char name[64];
        std::strcpy(name, "untouched");
        uint32_t size = c.size;
        uint32_t version = 0;
        EXPECT_EQ(clGetManufacturerInfo(c.name ? name : nullptr, &size, &version), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        // The version is delivered in the failing cases too, since it does not depend on the name
        // buffer.
        EXPECT_EQ(version, 3u);
        if (c.text != nullptr) {
            EXPECT_STREQ(name, c.text);
        }
    }
    char name[16];
    uint32_t size = sizeof name;
    uint32_t version = 0;
    // Size and version are both required, and leaving out either one is a pointer error.
    EXPECT_EQ(clGetManufacturerInfo(name, nullptr, &version), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clGetManufacturerInfo(name, &size, nullptr), CL_ERR_INVALID_PTR);
    EXPECT_EQ(core().calls, 0u) << "the manufacturer is the library's own";
}

TEST_F(ClSer, ErrorTextIsNeverSupplied)
{
    // Covers success, Camera Link codes and numbers outside their range; all get the same answer,
    // with text and size left alone.
    for (CLINT32 code : {0, -10001, -10003, -10004, -10005, -10006, -10007, -10008, -10011, -1, 12345}) {
        char text[64];
        std::strcpy(text, "untouched");
        uint32_t size = sizeof text;
        EXPECT_EQ(clGetErrorText(code, text, &size), CL_ERR_ERROR_NOT_FOUND) << code;
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(size, sizeof text);
    }
    // Null pointers give the same result, so the function answers without needing its arguments.
    EXPECT_EQ(clGetErrorText(CL_ERR_TIMEOUT, nullptr, nullptr), CL_ERR_ERROR_NOT_FOUND);
}

TEST_F(ClSer, PortIdentifiersNameIndexBoardAndChannel)
{
    core().ports.clear();
    // The board number is in the upper 16 bits and the channel in the lower 16, so 0x00070008
    // reads as board 7, channel 8.
    const uint32_t boardChannels[] = {0x00010001, 0x00010002, 0x00020001, 0x00070008};
    // Twelve ports bring the port number to two digits. Index 11 takes entry 11 % 4 = 3 of the
    // table, which gives ZNX012.7.8.
    for (uint32_t i = 0; i < 12; ++i) {
        fakecore::Port p;
        p.handle = 20 + i;
        p.boardChannel = boardChannels[i % 4];
        core().ports.push_back(p);
    }
    struct Case {
        uint32_t index;
        const char* id;
    };
    for (const Case& c : {Case{0, "ZNX001.1.1"}, Case{1, "ZNX002.1.2"}, Case{2, "ZNX003.2.1"},
                          Case{3, "ZNX004.7.8"}, Case{11, "ZNX012.7.8"}}) {
        char id[32];
        // The identifier has 10 characters and a terminator, so it fills bytes 0 to 10 and the
        // mark in byte 11 must survive.
        std::memset(id, '#', sizeof id);
        uint32_t size = sizeof id;
        ASSERT_EQ(clGetSerialPortIdentifier(c.index, id, &size), CL_ERR_NO_ERR) << c.index;
        EXPECT_STREQ(id, c.id);
        EXPECT_EQ(size, 11u);
        EXPECT_EQ(id[11], '#') << "nothing written past the terminator";
    }
    // The core counts ports from 1, because port number 0 asks it for the number of ports.
    EXPECT_EQ(core().portsAsked, (std::vector<uint32_t>{1, 2, 3, 4, 12})) << "port number = index + 1";
}

TEST_F(ClSer, PortIdentifierSizeQueryAndErrors)
{
    char id[32];
    std::strcpy(id, "untouched");

    uint32_t size = 0; // the standard's size query
    EXPECT_EQ(clGetSerialPortIdentifier(0, id, &size), CL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 11u);
    size = 0;
    EXPECT_EQ(clGetSerialPortIdentifier(0, nullptr, &size), CL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 11u);

    // One byte less than the shortest identifier needs. This and the size queries above are
    // answered from that fixed minimum of 11, without asking the core.
    size = 10;
    EXPECT_EQ(clGetSerialPortIdentifier(0, id, &size), CL_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(id, "untouched");

    size = 11;
    EXPECT_EQ(clGetSerialPortIdentifier(0, nullptr, &size), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clGetSerialPortIdentifier(0, id, nullptr), CL_ERR_INVALID_PTR);
    EXPECT_EQ(core().calls, 0u) << "none of these reach the core library";

    // The size must be sufficient here, or the size check would answer before the index is looked
    // at.
    size = sizeof id;
    EXPECT_EQ(clGetSerialPortIdentifier(5, id, &size), CL_ERR_INVALID_INDEX) << "no sixth port";
    // A core failure on a port that exists is reported as a bad index as well, and the buffer
    // keeps its text.
    core().fail.boardChannel = ZNX_STATUS_BAD_ARGUMENT;
    EXPECT_EQ(clGetSerialPortIdentifier(0, id, &size), CL_ERR_INVALID_INDEX);
    EXPECT_STREQ(id, "untouched");
}

TEST_F(ClSer, LongerPortIdentifierIsNeverCutShort)
{
    // Board 12 and channel 10 make ZNX001.12.10, which is 12 characters and a terminator. A size
    // of 11 passes the first check, so the shortage shows only after the core has delivered the
    // numbers.
    port().boardChannel = (12u << 16) | 10u;
    char id[32];
    std::strcpy(id, "untouched");
    uint32_t size = 11;
    EXPECT_EQ(clGetSerialPortIdentifier(0, id, &size), CL_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 13u) << "the size the identifier needs";
    EXPECT_STREQ(id, "untouched");
    // Uses the size of 13 that the failed call stored, as a caller would on its second try.
    EXPECT_EQ(clGetSerialPortIdentifier(0, id, &size), CL_ERR_NO_ERR);
    EXPECT_STREQ(id, "ZNX001.12.10");
    EXPECT_EQ(size, 13u);
}

TEST_F(ClSer, NumSerialPortsComesFromTheCore)
{
    core().ports.resize(3);
    uint32_t count = 99;
    EXPECT_EQ(clGetNumSerialPorts(&count), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 3u);
    // The count is asked for with port number 0, not with the number of a real port.
    EXPECT_EQ(core().portsAsked, std::vector<uint32_t>{0});

    core().fail.portCount = ZNX_STATUS_NO_MEMORY;
    count = 99;
    EXPECT_EQ(clGetNumSerialPorts(&count), CL_ERR_ERROR_NOT_FOUND);
    // On failure the caller's variable keeps its value.
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(clGetNumSerialPorts(nullptr), CL_ERR_INVALID_PTR);
}

TEST_F(ClSer, InitHandsOutTheCoreHandleAndCloseReleasesIt)
{
    // With a second port present, index 1 must become port number 2 and return handle 42; a
    // mistake in the offset would pick another port.
    fakecore::Port second;
    second.handle = 42;
    core().ports.push_back(second);

    hSerRef reference = nullptr;
    ASSERT_EQ(clSerialInit(1, &reference), CL_ERR_NO_ERR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reference), 42u);
    EXPECT_EQ(core().portsAsked, std::vector<uint32_t>{2});

    clSerialClose(reference);
    EXPECT_EQ(core().destroyed, std::vector<uint32_t>{42});
    EXPECT_TRUE(port(1).destroyed);
    EXPECT_FALSE(port(0).destroyed);

    EXPECT_EQ(clSerialInit(0, nullptr), CL_ERR_INVALID_PTR);
    core().fail.portHandle = ZNX_STATUS_OPEN_FAILED;
    reference = ref(7);
    EXPECT_EQ(clSerialInit(0, &reference), CL_ERR_PORT_IN_USE);
    // Opening reports an unknown index and a failed open alike as a port in use, unlike the
    // identifier query, which reports a bad index.
    EXPECT_EQ(clSerialInit(9, &reference), CL_ERR_PORT_IN_USE) << "an index the core does not know";

    const unsigned before = core().calls;
    // Closing returns no status, so the unchanged call count is the evidence that null stops
    // before the core.
    clSerialClose(nullptr);
    EXPECT_EQ(core().calls, before);
}

TEST_F(ClSer, ReadDeliversBytesAndTimesOutWithWhatCame)
{
    queue("ID?Strixon\r");
    char buffer[32] = {};
    uint32_t count = 11;
    ASSERT_EQ(clSerialRead(ref(17), buffer, &count, 250), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(std::string(buffer, count), "ID?Strixon\r");
    EXPECT_EQ(core().timeouts, std::vector<uint32_t>{250});

    // Fewer bytes than asked within the time-out: a time-out, and the bytes that came are kept.
    queue("abc");
    std::memset(buffer, 0, sizeof buffer);
    count = 8;
    // Three of eight bytes is a time-out, yet the count is lowered to 3. A caller has to look at
    // the count even when the call fails.
    EXPECT_EQ(clSerialRead(ref(17), buffer, &count, 10), CL_ERR_TIMEOUT);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, count), "abc");

    count = 4; // silence
    EXPECT_EQ(clSerialRead(ref(17), buffer, &count, 10), CL_ERR_TIMEOUT);
    EXPECT_EQ(count, 0u);

    queue("xyz");
    // Other receive failures are reported as a time-out too. The fake leaves its queue alone in
    // this case, so the three bytes are still there.
    core().fail.receive = ZNX_STATUS_SYSTEM_FAILURE;
    count = 3;
    EXPECT_EQ(clSerialRead(ref(17), buffer, &count, 10), CL_ERR_TIMEOUT);
    EXPECT_EQ(port().incoming.size(), 3u);
}

TEST_F(ClSer, WritePassesBytesAndCountToTheCore)
{
    char command[] = "GET 0x10\r";
    // Nine characters are sent; sizeof would give 10 and put the terminator on the line.
    uint32_t count = 9;
    ASSERT_EQ(clSerialWrite(ref(17), command, &count, 500), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(std::string(port().written.begin(), port().written.end()), "GET 0x10\r");
    EXPECT_EQ(core().timeouts, std::vector<uint32_t>{500});

    core().fail.transmit = ZNX_STATUS_SYSTEM_FAILURE;
    EXPECT_EQ(clSerialWrite(ref(17), command, &count, 500), CL_ERR_TIMEOUT);
}

// One argument is null at a time with the others usable, so a skipped check would show either as
// another result or in the call count at the end.
TEST_F(ClSer, NullArgumentsNeverReachTheCore)
{
    char buffer[8];
    uint32_t count = sizeof buffer;
    uint32_t mask = 0;
    EXPECT_EQ(clSerialRead(nullptr, buffer, &count, 10), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clSerialRead(ref(17), nullptr, &count, 10), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clSerialRead(ref(17), buffer, nullptr, 10), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clSerialWrite(nullptr, buffer, &count, 10), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clSerialWrite(ref(17), nullptr, &count, 10), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clSerialWrite(ref(17), buffer, nullptr, 10), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clFlushPort(nullptr), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clGetNumBytesAvail(nullptr, &count), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clGetNumBytesAvail(ref(17), nullptr), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clGetSupportedBaudRates(nullptr, &mask), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clGetSupportedBaudRates(ref(17), nullptr), CL_ERR_INVALID_PTR);
    EXPECT_EQ(clSetBaudRate(nullptr, CL_BAUDRATE_9600), CL_ERR_INVALID_PTR);
    EXPECT_EQ(core().calls, 0u);
}

TEST_F(ClSer, ReferenceWiderThanAHandleIsRefused)
{
    // The test needs a pointer wider than a handle, and shifting a 32-bit value by 32 is
    // undefined, so the test ends here on such platforms.
    if (sizeof(void*) <= sizeof(uint32_t))
        GTEST_SKIP() << "a reference holds exactly a handle";
    // Cut to 32 bits this would name handle 17, somebody else's port.
    const hSerRef wide = reinterpret_cast<hSerRef>((uintptr_t(1) << 32) | 17u);
    char buffer[4] = {'a', 'b', 'c', 'd'};
    uint32_t count = 4;
    uint32_t value = 0;
    EXPECT_EQ(clSerialWrite(wide, buffer, &count, 10), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(clSerialRead(wide, buffer, &count, 10), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(clFlushPort(wide), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(clGetNumBytesAvail(wide, &value), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(clGetSupportedBaudRates(wide, &value), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(clSetBaudRate(wide, CL_BAUDRATE_19200), CL_ERR_INVALID_REFERENCE);
    // This call has no result to compare; the call count below covers it.
    clSerialClose(wide);
    EXPECT_EQ(core().calls, 0u);
}

TEST_F(ClSer, BytesAvailableAndFlush)
{
    queue("pending");
    uint32_t count = 0;
    ASSERT_EQ(clGetNumBytesAvail(ref(17), &count), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 7u);

    ASSERT_EQ(clFlushPort(ref(17)), CL_ERR_NO_ERR);
    EXPECT_TRUE(port().incoming.empty());
    // The single entry also shows that seven bytes were dropped with one receive call.
    EXPECT_EQ(core().timeouts, std::vector<uint32_t>{0}) << "a flush does not wait";
    ASSERT_EQ(clGetNumBytesAvail(ref(17), &count), CL_ERR_NO_ERR);
    EXPECT_EQ(count, 0u);

    // Cleared so that the list shows the next flush alone: with nothing waiting, it does not call
    // receive at all.
    core().receiveCounts.clear();
    EXPECT_EQ(clFlushPort(ref(17)), CL_ERR_NO_ERR) << "nothing waits";
    EXPECT_TRUE(core().receiveCounts.empty());
}

TEST_F(ClSer, FlushDropsMoreThanOneScratchBufferInBoundedReads)
{
    queue(std::string(10000, 'x'));
    ASSERT_EQ(clFlushPort(ref(17)), CL_ERR_NO_ERR);
    EXPECT_TRUE(port().incoming.empty());
    // 10000 bytes are two full reads of 4096 and one of the remaining 1808. The last read asks for
    // no more than is waiting, so it does not run into a time-out.
    EXPECT_EQ(core().receiveCounts, (std::vector<uint32_t>{4096, 4096, 1808}));
}

TEST_F(ClSer, FlushAndBytesAvailableFailures)
{
    queue("abc");
    uint32_t count = 5;
    // A flush first asks how many bytes wait, so a failure of that query stops it as well.
    core().fail.incoming = ZNX_STATUS_BAD_HANDLE;
    EXPECT_EQ(clGetNumBytesAvail(ref(17), &count), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(clFlushPort(ref(17)), CL_ERR_INVALID_REFERENCE);
    core().fail.incoming = ZNX_STATUS_OK;
    // Now the query succeeds and the read after it fails, which is the second way a flush can end
    // early.
    core().fail.receive = ZNX_STATUS_SYSTEM_FAILURE;
    EXPECT_EQ(clFlushPort(ref(17)), CL_ERR_INVALID_REFERENCE);
    EXPECT_EQ(clGetNumBytesAvail(ref(99), &count), CL_ERR_INVALID_REFERENCE)
        << "a handle the core does not know";
}

TEST_F(ClSer, SetBaudRateSetsEachTableRate)
{
    const std::pair<uint32_t, uint32_t> table[] = {
        {CL_BAUDRATE_9600, 9600},     {CL_BAUDRATE_19200, 19200},   {CL_BAUDRATE_38400, 38400},
        {CL_BAUDRATE_57600, 57600},   {CL_BAUDRATE_115200, 115200}, {CL_BAUDRATE_230400, 230400},
        {CL_BAUDRATE_460800, 460800}, {CL_BAUDRATE_921600, 921600},
    };
    for (const auto& [code, rate] : table) {
        EXPECT_EQ(clSetBaudRate(ref(17), code), CL_ERR_NO_ERR) << code;
        EXPECT_EQ(port().speed, rate);
    }
    // A code must name one rate: 3 and 0x81 combine two bits, 0 has none, and 0x100 lies one bit
    // above the highest rate.
    for (uint32_t code : {0u, 3u, 0x81u, 0x100u, 0xFFFFFFFFu}) {
        const unsigned before = core().calls;
        EXPECT_EQ(clSetBaudRate(ref(17), code), CL_ERR_BAUD_RATE_NOT_SUPPORTED) << code;
        EXPECT_EQ(core().calls, before) << "a code outside the table leaves the port alone";
    }
}

TEST_F(ClSer, SetBaudRateAcceptsReadBackWithinThreePercent)
{
    struct Case {
        uint32_t readBack;
        CLINT32 result;
    };
    // 9600 * 0.97 = 9312 and 9600 * 1.03 = 9888.
    for (const Case& c :
         {Case{9600, CL_ERR_NO_ERR}, Case{9400, CL_ERR_NO_ERR}, Case{9312, CL_ERR_NO_ERR},
          Case{9311, CL_ERR_BAUD_RATE_NOT_SUPPORTED}, Case{9300, CL_ERR_BAUD_RATE_NOT_SUPPORTED},
          Case{9888, CL_ERR_NO_ERR}, Case{9889, CL_ERR_BAUD_RATE_NOT_SUPPORTED},
          Case{0, CL_ERR_BAUD_RATE_NOT_SUPPORTED}}) {
        // The hook refers to the loop's current case, so it is valid inside this pass and is
        // replaced after the loop.
        port().actualRate = [&](uint32_t) { return c.readBack; };
        // Both limits belong to the accepted range: 9312 and 9888 pass, while 9311 and 9889 fail.
        EXPECT_EQ(clSetBaudRate(ref(17), CL_BAUDRATE_9600), c.result) << "read back " << c.readBack;
    }
    port().actualRate = [](uint32_t rate) { return rate; };
    // A rate the core will not set and a speed that cannot be read back afterwards both end as an
    // unsupported rate, because neither confirms the new speed.
    core().fail.speedSet = ZNX_STATUS_BAD_VALUE;
    EXPECT_EQ(clSetBaudRate(ref(17), CL_BAUDRATE_19200), CL_ERR_BAUD_RATE_NOT_SUPPORTED);
    core().fail.speedSet = ZNX_STATUS_OK;
    core().fail.speedGet = ZNX_STATUS_SYSTEM_FAILURE;
    EXPECT_EQ(clSetBaudRate(ref(17), CL_BAUDRATE_19200), CL_ERR_BAUD_RATE_NOT_SUPPORTED);
}

TEST_F(ClSer, SupportedBaudRatesTriesEveryRateAndRestoresTheLine)
{
    // Differs from the last rate tried, so the ninth entry of the list below can only come from
    // restoring it.
    port().speed = 19200;
    // Starts with stray bits, so a mask that was added to instead of replaced would not match.
    uint32_t mask = 0xDEAD;
    ASSERT_EQ(clGetSupportedBaudRates(ref(17), &mask), CL_ERR_NO_ERR);
    EXPECT_EQ(mask, 0xFFu);
    EXPECT_EQ(core().speedsSet,
              (std::vector<uint32_t>{9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 19200}));
    EXPECT_EQ(port().speed, 19200u);

    // A line that cannot run faster than 115200 (it stays at its top rate).
    core().speedsSet.clear();
    port().actualRate = [](uint32_t rate) { return rate > 115200 ? 115200 : rate; };
    ASSERT_EQ(clGetSupportedBaudRates(ref(17), &mask), CL_ERR_NO_ERR);
    // The three rates above 115200 read back as 115200 and are refused, which clears the upper
    // three of eight bits.
    EXPECT_EQ(mask, 0x1Fu);
    EXPECT_EQ(port().speed, 19200u);
}

TEST_F(ClSer, SupportedBaudRatesStopsAt460800OnSlowSerialVariants)
{
    struct Case {
        uint32_t variant;
        ZnxStatus variantStatus;
        uint32_t mask;
    };
    // 0xC0015016 and 0xC001501A lie just outside the slow variants and keep all eight rates. In
    // the last row the variant cannot be read, and the full list is tried although the number is a
    // slow one.
    for (const Case& c :
         {Case{0xC0015017, ZNX_STATUS_OK, 0x7F}, Case{0xC0015018, ZNX_STATUS_OK, 0x7F},
          Case{0xC0015019, ZNX_STATUS_OK, 0x7F}, Case{0xC0015016, ZNX_STATUS_OK, 0xFF},
          Case{0xC001501A, ZNX_STATUS_OK, 0xFF}, Case{0xC0015018, ZNX_STATUS_BAD_PARAMETER, 0xFF}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.variant << " status " << c.variantStatus);
        // A reset renews the ports, so it has to come before this case's variant, speed and
        // failure are set.
        fakecore::reset();
        port().variant = c.variant;
        port().speed = 57600;
        core().fail.variant = c.variantStatus;
        uint32_t mask = 0;
        ASSERT_EQ(clGetSupportedBaudRates(ref(17), &mask), CL_ERR_NO_ERR);
        EXPECT_EQ(mask, c.mask);
        // The mask alone would not tell a rate that was skipped from one that was tried and
        // refused, so the list of rates set is searched too.
        const bool tried921600 =
            std::find(core().speedsSet.begin(), core().speedsSet.end(), 921600u) != core().speedsSet.end();
        EXPECT_EQ(tried921600, c.mask == 0xFF);
        EXPECT_EQ(core().speedsSet.back(), 57600u);
        EXPECT_EQ(port().speed, 57600u);
    }
}

TEST_F(ClSer, SupportedBaudRatesFailures)
{
    uint32_t mask = 0xDEAD;
    core().fail.speedGet = ZNX_STATUS_SYSTEM_FAILURE;
    EXPECT_EQ(clGetSupportedBaudRates(ref(17), &mask), CL_ERR_ERROR_NOT_FOUND);
    // The mask is cleared even though the call fails, so the caller does not keep stray bits.
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(core().speedsSet.empty()) << "no rate tried when the current one is unknown";

    // The line cannot go back to a rate outside the table: the mask found is kept.
    fakecore::reset();
    // A speed outside the table can still be the current one and must be put back. The line then
    // answers 12000, below the limit of 14400 * 0.97 = 13968, so restoring it counts as failed.
    port().speed = 14400;
    port().actualRate = [](uint32_t rate) { return rate == 14400 ? 12000 : rate; };
    EXPECT_EQ(clGetSupportedBaudRates(ref(17), &mask), CL_ERR_BAUD_RATE_NOT_SUPPORTED);
    EXPECT_EQ(mask, 0xFFu);
    EXPECT_EQ(core().speedsSet.back(), 14400u);
}

// Runs the calls with standard error redirected and returns what they wrote there. Captures cannot
// be nested, so `calls` must not start another.
std::string captured(const std::function<void()>& calls)
{
    testing::internal::CaptureStderr();
    calls();
    return testing::internal::GetCapturedStderr();
}

// Calls the whole interface once, so that a debug test can tell which functions speak under a
// given flag. Results are ignored here, since only the lines on standard error matter.
void everyFunction()
{
    char buffer[64] = "hello";
    uint32_t count = 5;
    uint32_t value = 0;
    hSerRef reference = nullptr;
    clSerialInit(0, &reference);
    clSerialWrite(reference, buffer, &count, 10);
    // The count is both input and output, so it is set anew before a call that reads it as a
    // buffer size or a request.
    count = 8;
    clSerialRead(reference, buffer, &count, 10);
    clFlushPort(reference);
    clGetNumBytesAvail(reference, &value);
    clGetNumSerialPorts(&value);
    count = sizeof buffer;
    clGetSerialPortIdentifier(0, buffer, &count);
    count = sizeof buffer;
    clGetManufacturerInfo(buffer, &count, &value);
    clGetErrorText(-10004, buffer, &count);
    clGetSupportedBaudRates(reference, &value);
    clSetBaudRate(reference, CL_BAUDRATE_9600);
    clSerialClose(reference);
    clSerialClose(nullptr);
}

TEST_F(ClSer, NoDebugLinesWhenTheFlagIsClear)
{
    queue("abc");
    EXPECT_EQ(captured(everyFunction), "");
}

TEST_F(ClSer, EachDebugBitShowsOnlyItsFunction)
{
    const std::pair<uint32_t, const char*> bits[] = {
        {0x001, "clFlushPort"},
        {0x002, "clGetErrorText"},
        {0x004, "clGetManufacturerInfo"},
        {0x008, "clGetNumBytesAvail"},
        {0x010, "clGetNumSerialPorts"},
        {0x020, "clGetSerialPortIdentifier"},
        {0x040, "clGetSupportedBaudRates"},
        {0x080, "clSerialClose"},
        {0x100, "clSerialInit"},
        {0x200, "clSerialRead"},
        {0x400, "clSerialWrite"},
        {0x800, "clSetBaudRate"},
    };
    for (const auto& [bit, name] : bits) {
        // The calls close the port and use up the queued bytes, so the next bit needs a fresh core
        // and a new answer to read.
        fakecore::reset();
        queue("abc");
        gdwZnxClDebug = bit;
        const std::string out = captured(everyFunction);
        gdwZnxClDebug = 0;
        EXPECT_NE(out.find(std::string("Zarnic CameraLink Interface: Entering ") + name + "..."),
                  std::string::npos)
            << name << ":\n"
            << out;
        for (const auto& [other, otherName] : bits)
            if (other != bit) {
                // The full stop closes the match, so a name cannot be found as the beginning of a
                // longer one.
                EXPECT_EQ(out.find(std::string("Entering ") + otherName + "."), std::string::npos)
                    << otherName << " shown under the bit of " << name;
            }
    }
}

TEST_F(ClSer, ReadAndWriteDebugLinesCarryCountsAndBytes)
{
    gdwZnxClDebug = ZNXCL_DEBUG_SERIAL_READ | ZNXCL_DEBUG_SERIAL_WRITE;
    queue("abc");
    const std::string out = captured([&] {
        char buffer[64] = "0123456789ABCDEFGHIJ";
        // Twenty bytes are written but the dump stops after 16, at 0x46, while its label still
        // gives the full count of 20.
        uint32_t count = 20;
        clSerialWrite(ref(17), buffer, &count, 10);
        count = 3;
        clSerialRead(ref(17), buffer, &count, 10);
        queue("de");
        // Two bytes answer a request for 268, and the line comparing the two counts must stay
        // away.
        count = 268; // the usual block: a short answer is expected
        clSerialRead(ref(17), buffer, &count, 10);
        // An arbitrary status, to see that the failure line prints it as eight hexadecimal digits.
        core().fail.receive = 0x8000;
        count = 8;
        clSerialRead(ref(17), buffer, &count, 10);
    });
    EXPECT_NE(out.find("[Tx:20]30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 ]\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[Rx:3]61 62 63 ]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Rx Char Count [268"), std::string::npos) << out;
    EXPECT_NE(out.find("ZNX_CommsReceive Failed - 0x00008000"), std::string::npos) << out;

    // A core that answers a short read as a success: the counts asked and received show.
    fakecore::reset();
    // With this switch the fake reports success for three of eight bytes, so the library passes on
    // success with the lower count and writes the line that compares both.
    core().shortReadTimesOut = false;
    queue("abc");
    const std::string shortRead = captured([&] {
        char buffer[8];
        uint32_t count = 8;
        EXPECT_EQ(clSerialRead(ref(17), buffer, &count, 10), CL_ERR_NO_ERR);
        EXPECT_EQ(count, 3u);
    });
    EXPECT_NE(shortRead.find("Rx Char Count [8,3]\n"), std::string::npos) << shortRead;
    EXPECT_NE(shortRead.find("[Rx:3]61 62 63 ]"), std::string::npos) << shortRead;
}

TEST_F(ClSer, DebugTextsOfFailuresAndIdentifiers)
{
    gdwZnxClDebug = 0xFFF;
    const std::string out = captured([&] {
        char id[32];
        // Five bytes are fewer than the 11 needed, which produces the size line; the next call has
        // room and prints the identifier with its length without and with the terminator, 10 and
        // 11.
        uint32_t size = 5;
        clGetSerialPortIdentifier(0, id, &size);
        size = sizeof id;
        clGetSerialPortIdentifier(0, id, &size);
        // Makes the release fail, which is reported with handle 17. The calls below go on using
        // that handle.
        core().fail.destroy = ZNX_STATUS_BUSY;
        clSerialClose(ref(17));
        clSerialClose(nullptr);
        clSetBaudRate(ref(17), CL_BAUDRATE_38400);
        // 1200 is far from the 38400 asked for, so the second setting fails where the first one
        // passed.
        port().actualRate = [](uint32_t) { return 1200u; };
        clSetBaudRate(ref(17), CL_BAUDRATE_38400);
        hSerRef reference = nullptr;
        clSerialInit(4, &reference);
        queue("12345");
        uint32_t count = 0;
        clGetNumBytesAvail(ref(17), &count);
    });
    for (const char* text : {"dwPortIdLength [11] < *pdwIDBytes [5]", "pcPortID = ZNX001.1.1 [10:11]",
                             "Failed to Release the Board [17]", "Bad Pointer", "Setting Baudrate to 38400",
                             "Failed to Set BaudRate", "Trying SerialIndex 4", "5 Bytes Available"})
        EXPECT_NE(out.find(text), std::string::npos) << text << " missing from:\n" << out;
}

TEST_F(ClSer, UnloadLineFollowsTheFlag)
{
    // In this style the child process starts the test program afresh, so it does not inherit
    // threads or locks in an unknown state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The line is written while the process exits, so the flag is set and exit is called in a
    // child process, whose standard error is matched. The parent's flag word stays as it was.
    EXPECT_EXIT(
        {
            gdwZnxClDebug = ZNXCL_DEBUG_SERIAL_READ;
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::HasSubstr("DllMain: Leaving...\n"));
    // The same exit with a clear flag word has to be silent, which ties the line to the flag and
    // not to the exit itself.
    EXPECT_EXIT(
        {
            gdwZnxClDebug = 0;
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("DllMain")));
}

} // namespace
