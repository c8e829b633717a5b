// Heap allocations per frame in steady state, counted over the whole path: the board library's event
// thread, the core library's callback, the stream's output queue and the consumer's EventGetData and
// DSQueueBuffer. The virtual board and its driver (what hardware and a kernel do) are left out of the
// count, and their own allocations printed. A program of its own, since the count covers every thread
// of the process. VH_ALLOCATION_TRACE=1 prints the call stack of each allocation counted (sanitizer
// builds).
#include "stream_fixture.h"

#include "vh_allocation_count.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace GenTL;
using tltest::StreamTest;

TEST_F(StreamTest, SteadyStateFramesAllocateNothing)
{
    constexpr int kWarmUp = 64, kFrames = 512;
    camera(64, 8, ZNX_BUS_FORMAT_MONO8);
    vhkd::vboard::setFrameInterval(0, 0, 50000);
    announce(4);
    EVENT_HANDLE e = newBufferEvent();
    ASSERT_EQ(DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS)
        << lastError();
    // The warm-up gives each queue and each thread's records their storage once.
    for (int i = 0; i < kWarmUp; ++i) {
        BUFFER_HANDLE b = next(e);
        ASSERT_NE(b, nullptr) << lastError();
        ASSERT_EQ(DSQueueBuffer(ds_, b), GC_ERR_SUCCESS) << lastError();
    }
    // Frames with everything counted, then the same number with the virtual board left out.
    auto run = [&] {
        const uint64_t before = vhtest::allocationCount();
        for (int i = 0; i < kFrames; ++i) {
            BUFFER_HANDLE b = next(e);
            if (b == nullptr || DSQueueBuffer(ds_, b) != GC_ERR_SUCCESS)
                return ~uint64_t{0};
        }
        return vhtest::allocationCount() - before;
    };
    const uint64_t total = run();
    ASSERT_NE(total, ~uint64_t{0}) << lastError();
    vhtest::ignoreAllocationsUnder(reinterpret_cast<const void*>(&vhkd::vboard::setFrameInterval));
    vhtest::traceAllocations(std::getenv("VH_ALLOCATION_TRACE") != nullptr);
    const uint64_t ours = run();
    vhtest::traceAllocations(false);
    ASSERT_NE(ours, ~uint64_t{0}) << lastError();
    std::printf("%d frames: %llu heap allocations in all, %llu outside the virtual board\n", kFrames,
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(ours));
    EXPECT_EQ(ours, 0u) << "over " << kFrames << " frames";
    EXPECT_EQ(DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS) << lastError();
}

} // namespace
