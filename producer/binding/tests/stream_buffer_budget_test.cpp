// Buffers of the producer's own memory judged before they are made: one the machine's available
// memory or the process's address-space limit cannot hold is refused at once with out of memory and
// a message, nothing of it allocated, and the stream goes on with buffers that fit.
#include "stream_fixture.h"

#include "vh_memory_cap.h"
#include "vh_own_process.h"
#include "vh_peak_memory.h"
#include "vh_pretend_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

// Buffers each well within the budget whose sum is not, made one after another or from several
// threads at once, on a machine with 256 MiB available: the buffers already made count, so that all
// of them together stay within half of the memory they and the available memory make (no more than
// the available memory), and each refusal is out of memory. One at a time, each used to be judged
// alone, and several threads could each pass against the same memory.
TEST_F(StreamBufferBudget, ManyBuffersEachWithinTheBudgetAreJudgedTogether)
{
    if (!vhtest::canPretendAvailableMemory())
        GTEST_SKIP() << "no mount namespace of its own for a child here: the available memory cannot be set";
    const uint64_t kAvailable = uint64_t{256} << 20, kBuffer = uint64_t{48} << 20;
    const struct {
        const char* name;
        size_t makers, eachMakes;
    } cases[] = {{"one after another", 1, 10}, {"eight threads at once", 8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vhtest::inOwnProcess([&] {
            ASSERT_TRUE(vhtest::pretendAvailableMemory(kAvailable));
            std::atomic<size_t> made{0}, refused{0}, other{0};
            std::vector<std::thread> makers;
            for (size_t m = 0; m < c.makers; ++m)
                makers.emplace_back([&] {
                    for (size_t i = 0; i < c.eachMakes; ++i) {
                        BUFFER_HANDLE b = nullptr;
                        const GC_ERROR status = DSAllocAndAnnounceBuffer(ds_, kBuffer, nullptr, &b);
                        std::atomic<size_t>& outcome = status == GC_ERR_SUCCESS         ? made
                                                       : status == GC_ERR_OUT_OF_MEMORY ? refused
                                                                                        : other;
                        ++outcome;
                    }
                });
            for (std::thread& t : makers)
                t.join();
            EXPECT_GE(made.load(), 1u);
            EXPECT_LE(made.load() * kBuffer, kAvailable) << made.load() << " buffers made";
            EXPECT_EQ(made.load() + refused.load(), c.makers * c.eachMakes);
            EXPECT_EQ(other.load(), 0u);
            EXPECT_EQ(streamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), made.load());
        });
    }
}

// A buffer of the producer's memory that the stream refuses anyway (its buffers are memory of another
// type) is refused before it is made: it used to be zero-filled first, then refused.
TEST_F(StreamBufferBudget, ABufferTheStreamRefusesIsNeverMade)
{
    vhtest::inOwnProcess([&] {
        std::vector<uint8_t> memory(4096);
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(DSAnnounceBufferEx(ds_, memory.data(), memory.size(), nullptr, &b, 2), GC_ERR_SUCCESS)
            << lastError();
        const uint64_t peakBefore = vhtest::PeakResidentBytes();
        EXPECT_EQ(DSAllocAndAnnounceBuffer(ds_, uint64_t{512} << 20, nullptr, &b), GC_ERR_INVALID_PARAMETER);
        EXPECT_NE(lastError().find("different memory type"), std::string::npos) << lastError();
        EXPECT_LT(vhtest::PeakResidentBytes() - peakBefore, uint64_t{64} << 20) << "the buffer was made";
    });
}

} // namespace
