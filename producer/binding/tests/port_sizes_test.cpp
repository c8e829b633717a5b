// Port reads and writes of sizes that are not whole registers, on every port of the producer's own
// modules (system, interface, device, data stream): refused with nothing moved, never cut short.
#include "stream_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace GenTL;
using tltest::StreamTest;

class PortSizes : public StreamTest {
protected:
    // The description's address from the port's URL ("Local:name;address;length;"): a register every
    // module has, read-only.
    uint64_t descriptionAddress(PORT_HANDLE port)
    {
        char url[512];
        size_t n = sizeof url;
        EXPECT_EQ(GCGetPortURL(port, url, &n), GC_ERR_SUCCESS) << lastError();
        const char* field = std::strchr(url, ';');
        return field ? std::strtoull(field + 1, nullptr, 16) : 0;
    }
};

TEST_F(PortSizes, PartWordSizesAreRefusedOnEveryModulesPort)
{
    const struct {
        const char* name;
        PORT_HANDLE port;
    } ports[] = {{"system", tl_}, {"interface", if_}, {"device", dev_}, {"data stream", ds_}};
    for (const auto& p : ports) {
        const uint64_t address = descriptionAddress(p.port);
        ASSERT_NE(address, 0u) << p.name;
        for (size_t size = 1; size <= 7; ++size) {
            SCOPED_TRACE(std::string(p.name) + " size " + std::to_string(size));
            uint8_t buffer[8];
            std::memset(buffer, 0xAB, sizeof buffer);
            size_t n = size;
            const GC_ERROR read = GCReadPort(p.port, address, buffer, &n);
            n = size;
            const GC_ERROR write = GCWritePort(p.port, address, buffer, &n);
            if (size == 4) {
                EXPECT_EQ(read, GC_ERR_SUCCESS) << lastError();
                EXPECT_NE(write, GC_ERR_SUCCESS) << "the description is read-only";
                continue;
            }
            EXPECT_EQ(read, GC_ERR_INVALID_PARAMETER);
            for (uint8_t b : buffer) {
                ASSERT_EQ(b, 0xAB) << "a refused read leaves the buffer untouched";
            }
            EXPECT_EQ(write, GC_ERR_INVALID_PARAMETER);
            EXPECT_NE(lastError().find("Address and/or uiSize have to be multiples of four."),
                      std::string::npos)
                << lastError();
        }
    }
}

// A writable register of the device (the stream's blocking mode): a write of a part word changes
// nothing, a whole word still writes.
TEST_F(PortSizes, APartWordWriteChangesNoRegister)
{
    const uint32_t kBlocking = 0x184C;
    ASSERT_EQ(write32(kBlocking, 1), GC_ERR_SUCCESS) << lastError();
    const uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t size : {1u, 2u, 3u, 5u, 6u, 7u}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(write(kBlocking, bytes, size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(read32(kBlocking), 1u);
    }
    EXPECT_EQ(write(kBlocking, bytes, 4), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(read32(kBlocking), 0u);
}

} // namespace

namespace {

// The register console's data window counts its length in bytes: a transfer of that many bytes, a
// part word too, moves them all, and the window stays the only place that takes part words.
TEST_F(PortSizes, TheDataWindowMovesEveryByteOfItsLength)
{
    const uint64_t kWindow = 0x2500, kLength = 0x2900;
    for (uint32_t length : {1u, 3u, 5u, 7u}) {
        SCOPED_TRACE(length);
        ASSERT_EQ(write32(kLength, length), GC_ERR_SUCCESS) << lastError();
        const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        ASSERT_EQ(write(kWindow, bytes, length), GC_ERR_SUCCESS) << lastError();
        uint8_t back[8];
        std::memset(back, 0, sizeof back);
        ASSERT_EQ(read(kWindow, back, length), GC_ERR_SUCCESS) << lastError();
        EXPECT_EQ(std::memcmp(back, bytes, length), 0);
        EXPECT_EQ(back[length], 0) << "nothing past the length";
    }
    uint8_t buffer[8];
    EXPECT_EQ(read(kWindow + 1020, buffer, 7), GC_ERR_INVALID_PARAMETER) << "past the window's end";
}

} // namespace

namespace {

// A transfer that answers success moves every byte it reports, and one that is refused moves none:
// not into the device, not into the caller's buffer.
TEST_F(PortSizes, ARefusedTransferMovesNothingAndASuccessMovesAll)
{
    const uint64_t kWidth = 0x0604, kWindow = 0x2500, kLength = 0x2900;
    const uint32_t width = read32(kWidth);
    const uint32_t words[2] = {width + 16, width + 16};
    EXPECT_EQ(write(kWidth, words, 8), GC_ERR_INVALID_PARAMETER) << "two registers in one write";
    EXPECT_EQ(read32(kWidth), width);

    const struct {
        const char* name;
        uint64_t address;
        size_t size;
        uint32_t length;
    } reads[] = {{"two registers", kWidth, 8, 8}, {"window shorter than its length", kWindow, 4, 5}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(write32(kLength, r.length), GC_ERR_SUCCESS) << lastError();
        uint8_t buffer[8];
        std::memset(buffer, 0xAB, sizeof buffer);
        EXPECT_NE(read(r.address, buffer, r.size), GC_ERR_SUCCESS);
        for (uint8_t b : buffer) {
            ASSERT_EQ(b, 0xAB) << "a refused read leaves the buffer untouched";
        }
    }

    // The window takes exactly its length: a longer write is refused and the array keeps its bytes.
    ASSERT_EQ(write32(kLength, 4), GC_ERR_SUCCESS) << lastError();
    const uint8_t four[4] = {1, 2, 3, 4}, eight[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(write(kWindow, four, 4), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(write(kWindow, eight, 8), GC_ERR_INVALID_PARAMETER);
    uint8_t back[4] = {0, 0, 0, 0};
    ASSERT_EQ(read(kWindow, back, 4), GC_ERR_SUCCESS) << lastError();
    EXPECT_EQ(std::memcmp(back, four, 4), 0);
}

} // namespace
