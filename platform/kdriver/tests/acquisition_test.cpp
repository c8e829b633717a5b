// DMA acquisition of the virtual board: the camera's frames through hand-built
// DMA programs, continuous and single runs, blocking-mode credits and events.
#include "kdriver_fixture.h"
#include "vh_virtual_acquisition.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace vhkd;

namespace {

struct PageBlock {
    explicit PageBlock(size_t bytes) : size((bytes + 4095) / 4096 * 4096)
    {
        data = static_cast<uint8_t*>(std::aligned_alloc(4096, size));
        std::memset(data, 0xAD, size);
    }
    ~PageBlock() { std::free(data); }
    PageBlock(const PageBlock&) = delete;
    size_t size;
    uint8_t* data;
};

// One capture buffer: image memory and a one-page program writing it in
// page-sized transfers.
struct Buffer {
    explicit Buffer(size_t bytes) : image(bytes), program(4096) {}
    PageBlock image;
    PageBlock program;
    std::vector<SgEntry> imagePages;
    uint64_t programPhysical = 0;
    uint32_t* lastInstruction = nullptr;
};

constexpr uint32_t kEnable = 0x8000 | 0x2 | 0x8; // global, buffer ready, frame lost

class Acquisition : public kdtest::VirtualBoardTest {
protected:
    void SetUp() override
    {
        kdtest::VirtualBoardTest::SetUp();
        dma_ = open("vhldma0_0");
        vboard::setFrameInterval(0, 0, 200000);
    }
    void TearDown() override
    {
        write(0x40000, 0);
        // Memory goes back to the host only once unlocked: the unlock waits for a frame
        // the engine may still be writing after the stop.
        for (const auto& b : buffers_) {
            unlock(b->image.data, b->image.size);
            unlock(b->program.data, b->program.size);
        }
        buffers_.clear();
        kdtest::VirtualBoardTest::TearDown();
    }

    static void write(uint32_t address, uint32_t value)
    {
        ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Dma, 0, address, value));
    }

    std::vector<SgEntry> lock(void* address, uint64_t length, uint32_t code)
    {
        SgHeader h{};
        h.address = reinterpret_cast<uint64_t>(address);
        h.length = h.chunkLength = length;
        h.entryCount = (length + 4095) / 4096;
        h.tableSize = h.entryCount * 16 + 48;
        std::vector<SgEntry> entries(h.entryCount);
        EXPECT_EQ(dma_->call(code, &h, sizeof h, entries.data(), static_cast<uint32_t>(entries.size() * 16)),
                  status::Success);
        return entries;
    }

    void unlock(void* address, uint64_t length)
    {
        SgHeader h{};
        h.address = reinterpret_cast<uint64_t>(address);
        h.length = h.chunkLength = length;
        EXPECT_EQ(dma_->call(ioctl::MemoryUnlock, nullptr, 0, &h, sizeof h), status::Success);
    }

    // Builds `count` buffers of `bytes` each; programs jump from one to the next,
    // the last one back to the first (ring) or to its end marker.
    void buildRing(size_t count, size_t bytes, bool ring)
    {
        for (size_t i = 0; i < count; ++i) {
            auto b = std::make_unique<Buffer>(bytes);
            b->imagePages = lock(b->image.data, b->image.size, ioctl::MemoryLockImage);
            b->programPhysical = lock(b->program.data, 4096, ioctl::MemoryLockRisc)[0].physical;
            auto* words = reinterpret_cast<uint32_t*>(b->program.data);
            size_t w = 0;
            words[w++] = dmaop::FirstUpper;
            words[w++] = static_cast<uint32_t>(b->imagePages[0].physical >> 32);
            uint64_t left = bytes;
            for (const SgEntry& page : b->imagePages) {
                if (left == 0)
                    break;
                const uint32_t units = static_cast<uint32_t>(std::min<uint64_t>(left, page.length));
                words[w++] = dmaop::Upper;
                words[w++] = static_cast<uint32_t>(page.physical >> 32);
                words[w++] = dmaop::Transfer + units;
                words[w++] = static_cast<uint32_t>(page.physical);
                left -= units;
            }
            b->lastInstruction = words + w;
            words[w++] = dmaop::End;
            words[w++] = 0;
            buffers_.push_back(std::move(b));
        }
        for (size_t i = 0; i < count; ++i) {
            if (i + 1 == count && !ring)
                break;
            const uint64_t target = buffers_[(i + 1) % count]->programPhysical;
            buffers_[i]->lastInstruction[0] =
                dmaop::NextBuffer + static_cast<uint32_t>((target >> 32) & 0xFFFF);
            buffers_[i]->lastInstruction[1] = static_cast<uint32_t>(target);
        }
    }

    void geometry(uint32_t x0, uint32_t width, uint32_t y0, uint32_t height, uint32_t planeCode,
                  uint32_t depthCode)
    {
        write(0x20000, x0);
        write(0x20004, width);
        write(0x20008, y0);
        write(0x2000C, height);
        write(0x20204, planeCode << 16);
        write(0x10000, depthCode << 16);
    }

    void start(size_t first = 0)
    {
        const uint64_t program = buffers_[first]->programPhysical;
        write(0x40008, static_cast<uint32_t>(program));
        write(0x4000C, static_cast<uint32_t>(program >> 32));
        write(0x40000, 0x10001);
    }

    std::vector<EventRecord> drainEvents()
    {
        std::vector<EventRecord> records;
        while (vboard::queuedEvents(0, 0) > 0) {
            EventRecord r{};
            uint64_t bytes = 0;
            EXPECT_EQ(dma_->call(ioctl::DvaEvent, nullptr, 0, &r, sizeof r, &bytes), status::Success);
            records.push_back(r);
        }
        return records;
    }

    // Whether buffer `b` holds frame `frame` of an 8-bit (1) or 16-bit (2) pattern.
    ::testing::AssertionResult holdsFrame(const Buffer& b, uint64_t frame, uint32_t x0, uint32_t width,
                                          uint32_t y0, uint32_t height, unsigned sampleBytes, unsigned depth)
    {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = b.image.data + (uint64_t(y) * width + x) * sampleBytes;
                const uint32_t got = sampleBytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
                const uint32_t want = vboard::cameraSample(x0 + x, y0 + y, frame, depth);
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "frame " << frame << " at (" << x << "," << y << "): " << got << " != " << want;
            }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<DriverPort> dma_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

TEST_F(Acquisition, ContinuousRingRunsAroundAndPostsBufferReady)
{
    const uint32_t w = 100, h = 60; // lines cross page boundaries
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, kEnable);
    buildRing(3, w * h, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 7, 20000));
    write(0x40000, 0);
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_FALSE(stats.running);
    EXPECT_TRUE(stats.fault.empty()) << stats.fault;
    EXPECT_EQ(stats.framesLost, 0u);

    auto events = drainEvents();
    ASSERT_GE(events.size(), 7u);
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].interruptBits, 0x2u);
        EXPECT_EQ(events[i].word2, events[0].word2 + i); // consecutive frames, none lost
    }
    // The ring went round: the last two events name what their buffers hold. The third
    // buffer is the one the next frame goes to; the stop may have cut that frame off
    // part-written, so its content is not the third-last event's any more.
    const size_t n = events.size();
    for (size_t k = 0; k < 2; ++k) {
        const size_t e = n - 2 + k;
        EXPECT_TRUE(holdsFrame(*buffers_[e % 3], events[e].word2, 0, w, 0, h, 1, 8));
    }
    // The first pixel of a full frame is the frame counter.
    EXPECT_EQ(buffers_[(n - 1) % 3]->image.data[0], static_cast<uint8_t>(events[n - 1].word2));
}

// A program that asks for more lines than the frame has gets zeros for them, and says so.
TEST_F(Acquisition, ProgramLongerThanTheFrameIsReported)
{
    const uint32_t w = 64, h = 10;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, kEnable);
    buildRing(1, w * (h + 2), false);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 1, 20000));
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_EQ(stats.bytesBeyondFrame, 2u * w);
    const auto events = drainEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].word1, 1u) << "the buffer-ready event carries a warning";
}

TEST_F(Acquisition, SingleRunFillsEachBufferOnceAndClearsTheRunBit)
{
    const uint32_t w = 64, h = 16;
    geometry(3, w, 5, h, 7, 3); // 12-bit camera in 16-bit samples, region off the origin
    write(0x1000, kEnable);
    buildRing(2, w * h * 2, false);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    for (int i = 0; i < 2000 && vboard::acquisitionStats(0, 0).running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_FALSE(stats.running);
    EXPECT_EQ(stats.framesCaptured, 2u);
    uint32_t control = 1;
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Dma, 0, 0x40000, control));
    EXPECT_EQ(control & 1, 0u);
    auto events = drainEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(holdsFrame(*buffers_[0], events[0].word2, 3, w, 5, h, 2, 12));
    EXPECT_TRUE(holdsFrame(*buffers_[1], events[1].word2, 3, w, 5, h, 2, 12));
}

TEST_F(Acquisition, BlockingModeTakesFramesOnlyWithCredits)
{
    const uint32_t w = 32, h = 8;
    geometry(0, w, 0, h, 0, 0);
    write(0x1000, kEnable);
    write(0x18100, 1);
    write(0x18104, 2); // two image slots
    buildRing(2, w * h, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    // With no slot returned, the camera's next frames are lost.
    for (int i = 0; i < 4000 && vboard::acquisitionStats(0, 0).framesLost < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_EQ(stats.framesCaptured, 2u);
    EXPECT_GE(stats.framesLost, 3u);
    EXPECT_EQ(stats.credits, 0u);

    write(0x18108, 0); // one slot free again
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 3, 20000));
    write(0x40000, 0);
    stats = vboard::acquisitionStats(0, 0);
    EXPECT_EQ(stats.framesCaptured, 3u);

    size_t ready = 0, lost = 0;
    for (const auto& e : drainEvents())
        (e.interruptBits == 0x2 ? ready : lost) += 1;
    EXPECT_EQ(ready, 3u);
    EXPECT_EQ(lost, stats.framesLost);
}

TEST_F(Acquisition, EventsFollowTheInterruptEnableRegister)
{
    geometry(0, 16, 0, 4, 0, 0);
    write(0x1000, 0x2); // buffer ready without the global enable
    buildRing(1, 64, true);
    start();
    ASSERT_TRUE(vboard::waitCaptured(0, 0, 2, 20000));
    write(0x40000, 0);
    EXPECT_EQ(vboard::queuedEvents(0, 0), 0u);
}

TEST_F(Acquisition, BadProgramStopsTheEngineWithAFault)
{
    geometry(0, 16, 0, 4, 0, 0);
    buildRing(1, 64, true);
    reinterpret_cast<uint32_t*>(buffers_[0]->program.data)[2] = 0x12345678; // unknown instruction
    start();
    for (int i = 0; i < 4000 && vboard::acquisitionStats(0, 0).running; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto stats = vboard::acquisitionStats(0, 0);
    EXPECT_FALSE(stats.running);
    EXPECT_NE(stats.fault.find("unknown instruction"), std::string::npos) << stats.fault;
    EXPECT_EQ(stats.framesCaptured, 0u);
}

} // namespace

namespace {

// The ready bit drops with the reset and comes back only some time after its release, so a
// driver that does not poll for it finds the controller not ready.
TEST_F(Acquisition, DdrControllerIsReadyAWhileAfterItsReset)
{
    uint32_t status = 0;
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 1u);
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 1));
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 0u);
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 0));
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 0u) << "not ready at once";
    // The while is a number of status reads, the same after every reset: a library polling the bit
    // without a pause makes as many requests on a fast machine as on a slow one.
    const auto readsUntilReady = [&] {
        int reads = 1;
        while ((status & 1) == 0 && reads < 1000) {
            EXPECT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
            ++reads;
        }
        return reads;
    };
    const int first = readsUntilReady();
    EXPECT_EQ(status & 1, 1u);
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(status & 1, 1u) << "stays ready";
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 1));
    ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Enum, 0, 0x2000, 0));
    ASSERT_TRUE(vboard::registerRead(0, vboard::Space::Enum, 0, 0x2004, status));
    EXPECT_EQ(readsUntilReady(), first);
    EXPECT_EQ(status & 1, 1u);
}

} // namespace
