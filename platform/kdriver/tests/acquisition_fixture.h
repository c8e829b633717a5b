// Test fixture of the virtual board's DMA acquisition: capture buffers and hand-built DMA
// programs over the board's memory locking, the channel's registers and its event records.
#pragma once

#include "kdriver_fixture.h"
#include "vh_virtual_acquisition.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kdtest {

using namespace vhkd;

struct PageBlock {
    // Rounds up to whole pages, as memory is locked by the page and aligned_alloc wants a multiple
    // of the alignment: 5000 bytes become 8192.
    explicit PageBlock(size_t bytes) : size((bytes + 4095) / 4096 * 4096)
    {
        data = static_cast<uint8_t*>(std::aligned_alloc(4096, size));
        // A known filler, so that bytes the engine has not written can be told from zeroed memory.
        std::memset(data, 0xAD, size);
    }
    ~PageBlock() { std::free(data); }
    // A copy would free the same memory twice.
    PageBlock(const PageBlock&) = delete;
    size_t size;
    uint8_t* data;
};

// One capture buffer: image memory and a one-page program writing it in
// page-sized transfers.
struct Buffer {
    // The program's page holds 1024 words: two to open, four for each image page and two to end,
    // which is enough for 255 image pages.
    explicit Buffer(size_t bytes) : image(bytes), program(4096) {}
    PageBlock image;
    PageBlock program;
    std::vector<SgEntry> imagePages;
    uint64_t programPhysical = 0;
    // Points into the program's own memory at its closing two-word instruction, which buildRing
    // overwrites with a jump.
    uint32_t* lastInstruction = nullptr;
};

constexpr uint32_t kEnable = 0x8000 | 0x2 | 0x8; // global, buffer ready, frame lost

// A test calls buildRing and geometry before start, then waits with waitStats and looks at the
// buffers or at drainEvents. TearDown stops the engine and unlocks whatever was built.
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
        // Clears the control register that start() sets; this has to come before the unlocks, or
        // the engine would go on to further frames.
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

    // A failed ASSERT returns only from this helper: the test is marked as failed, but its caller
    // carries on.
    static void write(uint32_t address, uint32_t value)
    {
        ASSERT_TRUE(vboard::registerWrite(0, vboard::Space::Dma, 0, address, value));
    }

    // Locks the range as a single chunk and returns one entry per page. For 8192 bytes that is 2
    // entries and a table size of 2 * 16 + 48 = 80 bytes. If the call fails, the test is marked as
    // failed and the entries are still returned.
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

    // Takes the same address and length as the lock. Here the header goes in the second buffer and
    // the first is empty, unlike in lock().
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
        // Two passes are needed: a jump holds the physical address of the next program, which is
        // known only once that program has been locked.
        for (size_t i = 0; i < count; ++i) {
            auto b = std::make_unique<Buffer>(bytes);
            b->imagePages = lock(b->image.data, b->image.size, ioctl::MemoryLockImage);
            b->programPhysical = lock(b->program.data, 4096, ioctl::MemoryLockRisc)[0].physical;
            auto* words = reinterpret_cast<uint32_t*>(b->program.data);
            size_t w = 0;
            words[w++] = dmaop::FirstUpper;
            words[w++] = static_cast<uint32_t>(b->imagePages[0].physical >> 32);
            // Counts the bytes asked for, not the rounded block, so the last transfer may be
            // short: with pages of 4096, 5000 bytes give transfers of 4096 and 904.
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
            // The remainder closes the ring: of three buffers the last (2) jumps to 0, and a ring
            // of one buffer jumps to itself.
            const uint64_t target = buffers_[(i + 1) % count]->programPhysical;
            // Bits 32 to 47 of the address share the word with the opcode, and the low 32 bits
            // follow in the second word: 0x123456000 is split into 0x1 and 0x23456000.
            buffers_[i]->lastInstruction[0] =
                dmaop::NextBuffer + static_cast<uint32_t>((target >> 32) & 0xFFFF);
            buffers_[i]->lastInstruction[1] = static_cast<uint32_t>(target);
        }
    }

    // Sets the window and the sample format without starting anything; both codes go into the
    // upper half of their registers.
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

    // Needs buildRing first. The program's address is written in two halves before the control
    // register, so the engine finds it complete when it is switched on.
    void start(size_t first = 0)
    {
        const uint64_t program = buffers_[first]->programPhysical;
        write(0x40008, static_cast<uint32_t>(program));
        write(0x4000C, static_cast<uint32_t>(program >> 32));
        write(0x40000, 0x10001);
    }

    // Polls the channel's statistics until `done` holds for them (a generous deadline).
    template <typename Done> vboard::AcquisitionStats waitStats(Done done)
    {
        // Gives up after 4000 waits of 5 ms, about 20 seconds, and returns the last statistics
        // either way, so the caller must check them itself.
        vboard::AcquisitionStats stats = vboard::acquisitionStats(0, 0);
        for (int i = 0; i < 4000 && !done(stats); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            stats = vboard::acquisitionStats(0, 0);
        }
        return stats;
    }

    // Looks at the queue before each call, so the event request is made only when a record is
    // waiting; an empty queue gives an empty list.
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
                // Rows follow each other without padding, so a row takes width * sampleBytes
                // bytes.
                const uint8_t* p = b.image.data + (uint64_t(y) * width + x) * sampleBytes;
                // 16-bit samples are stored low byte first: 0x34, 0x12 is read as 0x1234.
                const uint32_t got = sampleBytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
                // The pattern is asked for in sensor coordinates, hence the window's offset added
                // to the position in the buffer. The check stops at the first sample that differs
                // and reports it.
                const uint32_t want = vboard::cameraSample(x0 + x, y0 + y, frame, depth);
                if (got != want)
                    return ::testing::AssertionFailure()
                           << "frame " << frame << " at (" << x << "," << y << "): " << got << " != " << want;
            }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<DriverPort> dma_;
    // Held by pointer because a Buffer's page blocks can be neither copied nor moved when the
    // vector grows.
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

} // namespace kdtest
