// Buffers of the producer's own memory judged before they are made: one the machine's available
// memory or the process's address-space limit cannot hold is refused at once with out of memory and
// a message, nothing of it allocated, and the stream goes on with buffers that fit.
#include "stream_fixture.h"

#include "vh_memory_cap.h"
#include "vh_peak_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace GenTL;
using tltest::StreamTest;

// "MemAvailable" of /proc/meminfo in bytes; 0 when missing.
uint64_t availableMemory()
{
    unsigned long long kib = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) && std::sscanf(line, "MemAvailable: %llu kB", &kib) != 1) {
        }
        std::fclose(f);
    }
    return uint64_t(kib) * 1024;
}

class StreamBufferBudget : public StreamTest {
protected:
    void expectRefused(uint64_t size)
    {
        BUFFER_HANDLE b = nullptr;
        EXPECT_EQ(DSAllocAndAnnounceBuffer(ds_, size, nullptr, &b), GC_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(b, nullptr);
        EXPECT_NE(lastError().find("Bytes exceeds the Memory of the Machine"), std::string::npos)
            << lastError();
        EXPECT_NE(lastError().find(std::to_string(size)), std::string::npos) << lastError();
        EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u);
    }
};

// Three quarters of the available memory: more than a new allocation may take, though the address
// space would hold it. It used to be zero-filled first, filling the machine's memory.
TEST_F(StreamBufferBudget, ABufferOverTheAvailableMemoryIsRefusedWithoutTouchingIt)
{
    const uint64_t available = availableMemory();
    ASSERT_GT(available, 0u);
    const uint64_t peakBefore = vhtest::PeakResidentBytes();
    expectRefused(available / 4 * 3);
    EXPECT_LT(vhtest::PeakResidentBytes() - peakBefore, uint64_t{64} << 20)
        << "the refused buffer was never written";
    announce(2);
    EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 2u) << "buffers that fit are made as before";
}

// Within the available memory but over what the address-space limit leaves.
TEST_F(StreamBufferBudget, ABufferOverTheAddressSpaceLimitIsRefused)
{
    vhtest::inCappedProcess(uint64_t{256} << 20, [&] {
        expectRefused(uint64_t{1} << 30);
        announce(1);
        EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 1u);
    });
}

} // namespace
