// Locked memory over the virtual board: scatter-gather cuts, chunked requests, lock
// counts, user-locked regions and the available-memory check.
#include "dva_extras.h"
#include "dva_fixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vhkd;

namespace {

// Locks host memory through the DMA child and checks the resulting scatter-gather table from three
// sides: its entries, the requests the board logged and the number of pages the board counts as
// locked. buffer() creates a record and fills in address and size, DVA_DvaBufferLock() builds the
// table, and physicalToHost() turns its addresses back into host pointers for comparison. A block
// is locked either by requests to the driver or, inside a region the user locked before, from that
// region's entries. Tests destroy their buffers before the devices close, and TearDown then
// expects no locked page.
struct FreeDeleter {
    // Memory from std::aligned_alloc has to go back through std::free, not delete.
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// The size must be a multiple of 4096, as the callers pass it. The contents are uninitialized.
Block pageAligned(size_t size)
{
    return Block(static_cast<uint8_t*>(std::aligned_alloc(4096, size)));
}

class DvaMemTest : public dvatest::DvaDmaTest {
protected:
    // Calls the base of DvaDmaTest directly, because DvaDmaTest::TearDown would close the devices
    // a second time. The page count is read after closing, so a lock left behind by any test of
    // this class shows up here.
    void TearDown() override
    {
        closeDevices();
        EXPECT_EQ(vboard::lockedPageCount(), 0u);
        dvatest::DvaTest::TearDown();
    }

    // Only records the address and size and touches no memory, so tests may pass an address that
    // is not mapped. The caller destroys the returned buffer.
    DVA_Buffer* buffer(void* address, uint64_t size, uint32_t flags = DVA_LOCK_IMAGE)
    {
        DVA_Buffer* buf = nullptr;
        EXPECT_EQ(DVA_DvaBufferCreate(&buf, dma_, flags, err_), ZNX_STATUS_OK);
        if (buf) {
            buf->psDvaLock->ullAddress = reinterpret_cast<uint64_t>(address);
            buf->psDvaLock->ullSize = size;
        }
        return buf;
    }

    // Chunk lengths of the lock requests seen by the board.
    static std::vector<uint64_t> lockChunks()
    {
        std::vector<uint64_t> chunks;
        for (const auto& r : vboard::requestLog()) {
            if (r.code != DVA_IOCTL_MEMORY_LOCK_IMAGE && r.code != DVA_IOCTL_MEMORY_LOCK_RISC)
                continue;
            // The request input is raw bytes, so the header is copied into a properly aligned
            // object before its fields are read.
            SgInfoHeader h{};
            std::memcpy(&h, r.input.data(), DVA_SG_WIRE_SIZE);
            chunks.push_back(h.ullChunkLength);
        }
        return chunks;
    }
};

TEST_F(DvaMemTest, BlockIsCutAtPagesWithPhysicalAddressesOfTheBoard)
{
    // The block starts 100 bytes into a page, so the first entry has 4096 - 100 = 3996 bytes, the
    // second a full page and the third the remaining 10000 - 3996 - 4096 = 1908.
    Block block = pageAligned(4 * 4096);
    uint8_t* start = block.get() + 100;
    DVA_Buffer* buf = buffer(start, 10000);
    ASSERT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_OK);
    const SgInfoHeader* table = buf->psDvaLock->psSgInfo;
    ASSERT_EQ(table->ullEntryCount, 3u);
    // Three entries of 16 bytes each after a header of 48 bytes make 96.
    EXPECT_EQ(table->ullTableSize, 3 * 16 + 48u);
    EXPECT_EQ(table->psEntries[0].ullLength, 3996u);
    EXPECT_EQ(table->psEntries[1].ullLength, 4096u);
    EXPECT_EQ(table->psEntries[2].ullLength, 1908u);
    EXPECT_NE(table->psEntries[0].ullPhysical, reinterpret_cast<uint64_t>(start));
    EXPECT_EQ(vboard::physicalToHost(table->psEntries[0].ullPhysical), start);
    EXPECT_EQ(vboard::physicalToHost(table->psEntries[2].ullPhysical), block.get() + 2 * 4096);
    // Marks a lock made by requests to the driver, as opposed to DVA_LOCK_USER_LIST for a region
    // in the user's list.
    EXPECT_EQ(buf->psDvaLock->ulFlags & DVA_LOCK_BY_DRIVER, DVA_LOCK_BY_DRIVER);
    EXPECT_EQ(DVA_DvaBufferFlush(buf), ZNX_STATUS_OK);
    // The buffer is still locked here; destroying it must release the pages as well.
    EXPECT_EQ(DVA_DvaBufferDestroy(&buf), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
}

TEST_F(DvaMemTest, LargeBlocksAreLockedInChunksOfTheDriversLimit)
{
    // A chunk holds at most 8192 bytes and ends on a page boundary unless it is the last. At
    // offset 100 the first is therefore 8192 - 100 = 8092 bytes, the second 8192, and 20480 -
    // 16284 = 4196 remain.
    vboard::setDmaLimits(8192, 1 << 20);
    Block block = pageAligned(6 * 4096);
    struct Case {
        size_t offset;
        std::vector<uint64_t> chunks;
    } cases[] = {{0, {8192, 8192, 4096}}, {100, {8092, 8192, 4196}}};
    for (const auto& c : cases) {
        vboard::clearRequestLog();
        DVA_Buffer* buf = buffer(block.get() + c.offset, 20480);
        ASSERT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_OK);
        EXPECT_EQ(lockChunks(), c.chunks) << c.offset;
        const SgInfoHeader* table = buf->psDvaLock->psSgInfo;
        uint64_t total = 0;
        for (uint64_t i = 0; i < table->ullEntryCount; ++i) {
            total += table->psEntries[i].ullLength;
            // The chunks end up in one table with one entry per page: entry 0 starts at the
            // block's offset, entry i at page i of the allocation. For i = 2 and offset 100 the
            // sum is 100 + 8192 - 100 = 8192.
            EXPECT_EQ(vboard::physicalToHost(table->psEntries[i].ullPhysical),
                      block.get() + c.offset + (i == 0 ? 0 : i * 4096 - c.offset))
                << i;
        }
        EXPECT_EQ(total, 20480u);
        EXPECT_EQ(DVA_DvaBufferUnlock(buf), ZNX_STATUS_OK);
        // Each chunk was locked by its own request and needs its own unlock.
        EXPECT_EQ(vboard::requestCount("vhldma0_0", QVA_IOCTL_MEMORY_UNLOCK), c.chunks.size());
        DVA_DvaBufferDestroy(&buf);
    }
}

TEST_F(DvaMemTest, FailedChunkGivesBackTheChunksBeforeIt)
{
    vboard::setDmaLimits(8192, 1 << 20);
    Block block = pageAligned(6 * 4096);
    // 20480 bytes under a limit of 8192 take three lock requests, so a failure can leave earlier
    // chunks locked.
    DVA_Buffer* buf = buffer(block.get(), 20480);
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_MEMORY_LOCK_IMAGE, status::NoMemory, -1, 1, 1});
    clearReports();
    EXPECT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
    // After the failure the record looks unlocked again: no count, no table and no page held.
    EXPECT_EQ(buf->psDvaLock->ulLockCount, 0u);
    EXPECT_EQ(buf->psDvaLock->psSgInfo, nullptr);
    auto r = takeReports();
    ASSERT_FALSE(r.empty());
    // Lower layers may report first, so the message of the table step is looked for at the end.
    EXPECT_EQ(r.back().message, "Failed to Lock Memory in SgTable");
    DVA_DvaBufferDestroy(&buf);
}

TEST_F(DvaMemTest, LockCountsNestAndOnlyTheLastUnlockReachesTheDriver)
{
    Block block = pageAligned(2 * 4096);
    DVA_Buffer* buf = buffer(block.get(), 8192);
    ASSERT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_OK);
    // The second lock only raised the count; the driver saw one request.
    EXPECT_EQ(vboard::requestCount("vhldma0_0", DVA_IOCTL_MEMORY_LOCK_IMAGE), 1u);
    ASSERT_EQ(DVA_DvaBufferUnlock(buf), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::requestCount("vhldma0_0", QVA_IOCTL_MEMORY_UNLOCK), 0u);
    // The first unlock lowers the count from 2 to 1, and both pages stay locked.
    EXPECT_EQ(vboard::lockedPageCount(), 2u);
    ASSERT_EQ(DVA_DvaBufferUnlock(buf), ZNX_STATUS_OK);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
    // The last unlock also drops the lock record, so its fields must not be read afterwards.
    EXPECT_EQ(buf->psDvaLock, nullptr);
    DVA_DvaBufferDestroy(&buf);

    // Destroying a block that is still locked twice leaves nothing locked.
    buf = buffer(block.get(), 8192, DVA_LOCK_RISC);
    DVA_DvaBufferLock(buf, nullptr);
    DVA_DvaBufferLock(buf, nullptr);
    EXPECT_EQ(vboard::requestCount("vhldma0_0", DVA_IOCTL_MEMORY_LOCK_RISC), 1u);
    DVA_DvaBufferDestroy(&buf);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
}

TEST_F(DvaMemTest, BlocksInsideAUserLockedRegionTakeItsEntries)
{
    Block region = pageAligned(16 * 4096);
    // The region begins 256 bytes into a page, so its first entry covers only 3840 bytes and later
    // entries start on page boundaries.
    uint8_t* start = region.get() + 256;
    DVA_BufferList* head = nullptr;
    // The insertion itself locks the region; the log is cleared below so that only requests of the
    // inner blocks are counted.
    ASSERT_EQ(DVA_DvaBufferListInsert(&head, dma_, start, 15 * 4096, err_), ZNX_STATUS_OK);
    ASSERT_TRUE(head);
    const SgInfoHeader* whole = head->psDvaBuffer->psDvaLock->psSgInfo;
    EXPECT_EQ(head->psDvaBuffer->psDvaLock->ulFlags & DVA_LOCK_USER_LIST, DVA_LOCK_USER_LIST);

    vboard::clearRequestLog();
    // The cases lie inside the first entry, end exactly with it (100 + 3740 = 3840), start exactly
    // at the second, span several entries, and match one whole page.
    struct Case {
        size_t offset; // from the region's first byte
        uint64_t size;
    } cases[] = {{0, 100}, {100, 3740}, {3840, 5000}, {5000, 9000}, {8192 - 256, 4096}};
    for (const auto& c : cases) {
        DVA_Buffer* buf = buffer(start + c.offset, c.size);
        ASSERT_EQ(DVA_DvaBufferLock(buf, head), ZNX_STATUS_OK);
        const SgInfoHeader* t = buf->psDvaLock->psSgInfo;
        uint64_t total = 0;
        for (uint64_t i = 0; i < t->ullEntryCount; ++i) {
            // Each entry maps to the same host bytes the block holds.
            EXPECT_EQ(vboard::physicalToHost(t->psEntries[i].ullPhysical), start + c.offset + total)
                << c.offset << " entry " << i;
            total += t->psEntries[i].ullLength;
        }
        EXPECT_EQ(total, c.size);
        // The number of pages touched. For offset 5000 and size 9000 the block starts 256 + 5000 -
        // 4096 = 1160 bytes into a page, giving (9000 + 1160 - 1) / 4096 + 1 = 3 entries.
        EXPECT_EQ(t->ullEntryCount,
                  (c.size + (reinterpret_cast<uint64_t>(start) + c.offset) % 4096 - 1) / 4096 + 1);
        DVA_DvaBufferDestroy(&buf);
    }
    // Whole pages of the region appear unchanged.
    DVA_Buffer* pageBlock = buffer(region.get() + 4096, 4096);
    ASSERT_EQ(DVA_DvaBufferLock(pageBlock, head), ZNX_STATUS_OK);
    // Entry 1 of the region is the page at region + 4096, since entry 0 ends at the first page
    // boundary.
    EXPECT_EQ(pageBlock->psDvaLock->psSgInfo->psEntries[0].ullPhysical, whole->psEntries[1].ullPhysical);
    DVA_DvaBufferDestroy(&pageBlock);
    EXPECT_EQ(vboard::requestLog().size(), 6u); // the DMA information of each buffer, nothing else
    EXPECT_EQ(vboard::requestCount("vhldma0_0", DVA_IOCTL_MEMORY_LOCK_IMAGE), 0u);
    EXPECT_EQ(vboard::requestCount("vhldma0_0", QVA_IOCTL_MEMORY_UNLOCK), 0u);

    // The region is removed by its start address, after the blocks that took entries from it are
    // gone; this is what unlocks its pages.
    ASSERT_EQ(DVA_DvaBufferListRemove(&head, start, err_), ZNX_STATUS_OK);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
}

TEST_F(DvaMemTest, UserLockedListStaysConsistent)
{
    Block region = pageAligned(3 * 4096);
    DVA_BufferList* head = nullptr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(DVA_DvaBufferListInsert(&head, dma_, region.get() + i * 4096, 4096, err_), ZNX_STATUS_OK);
    // Holds only if the three insertions made three linked nodes.
    EXPECT_EQ(DVA_ListLast(head), head->psNext->psNext);
    // Remove the middle, then the head, then an address that is not there.
    ASSERT_EQ(DVA_DvaBufferListRemove(&head, region.get() + 4096, err_), ZNX_STATUS_OK);
    ASSERT_EQ(DVA_DvaBufferListRemove(&head, region.get() + 2 * 4096, err_), ZNX_STATUS_OK);
    ASSERT_TRUE(head);
    // With one node left, both links must be null, or the list would still point at removed nodes.
    EXPECT_EQ(head->psNext, nullptr);
    EXPECT_EQ(head->psPrev, nullptr);
    // This address is inside a listed region but is not its start. Nothing matches, the call still
    // returns OK, and the region stays for the removal below.
    EXPECT_EQ(DVA_DvaBufferListRemove(&head, region.get() + 100, err_), ZNX_STATUS_OK);
    EXPECT_EQ(DVA_DvaBufferListRemove(&head, nullptr, err_), ZNX_STATUS_BAD_PARAMETER);
    ASSERT_EQ(DVA_DvaBufferListRemove(&head, region.get(), err_), ZNX_STATUS_OK);
    EXPECT_EQ(head, nullptr);

    // A failed insertion leaves nothing in the list.
    vboard::injectFault({"vhldma0_0", DVA_IOCTL_MEMORY_LOCK_IMAGE, status::Unsuccessful});
    EXPECT_EQ(DVA_DvaBufferListInsert(&head, dma_, region.get(), 4096, err_), ZNX_STATUS_SYSTEM_FAILURE);
    EXPECT_EQ(head, nullptr);
}

TEST_F(DvaMemTest, BlockAsLargeAsTheAvailableMemoryIsRefused)
{
    uint64_t available = 0;
    {
        FILE* f = std::fopen("/proc/meminfo", "r");
        ASSERT_TRUE(f);
        char line[256];
        unsigned long long kib = 0;
        // The loop stops at the one line that matches. If none does, kib stays 0 and the assertion
        // below ends the test.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
                break;
        std::fclose(f);
        available = kib * 1024;
    }
    ASSERT_GT(available, 0u);
    // The size is only compared: no memory of that size is touched.
    DVA_Buffer* buf = buffer(reinterpret_cast<void*>(0x10000000), available + (1ull << 30));
    clearReports();
    EXPECT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_OUT_OF_RANGE);
    auto r = takeReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].routine, "DVA_DRV_CheckAvailableMemory");
    // rfind with position 0 tests for a prefix; the digits after it vary with the address.
    EXPECT_EQ(r[0].message.rfind("Attempted to Lock Block [0x", 0), 0u);
    EXPECT_EQ(vboard::requestCount("vhldma0_0", DVA_IOCTL_MEMORY_LOCK_IMAGE), 0u);
    DVA_DvaBufferDestroy(&buf);

    // The size fits this time, so the refusal comes from the flags, which name neither an image
    // nor a program lock.
    buf = buffer(reinterpret_cast<void*>(0x10000000), 4096, 0);
    EXPECT_EQ(DVA_DvaBufferLock(buf, nullptr), ZNX_STATUS_BAD_ARGUMENT);
    DVA_DvaBufferDestroy(&buf);
}

TEST_F(DvaMemTest, HandBuiltProgramFillsALockedBufferWithThePattern)
{
    // The image block: 10000 bytes, 100 bytes into a page, inside memory filled with 0xAD.
    DvaMem* image = nullptr;
    // The 0xAD filling serves as a guard: the bytes just before and after the 10000 must still
    // hold it after the transfer.
    ASSERT_EQ(DVA_DvaMemAlloc(&image, dma_, 4 * 4096, 4096, DVA_MEM_FLAG_FILL, 0xAD), ZNX_STATUS_OK);
    uint8_t* start = static_cast<uint8_t*>(image->pvAligned) + 100;
    DVA_Buffer* data = buffer(start, 10000);
    ASSERT_EQ(DVA_DvaBufferLock(data, nullptr), ZNX_STATUS_OK);
    const SgInfoHeader* table = data->psDvaLock->psSgInfo;

    // The program block: two pages, the program running over the page boundary.
    DvaMem* code = nullptr;
    ASSERT_EQ(DVA_DvaMemAlloc(&code, dma_, 2 * 4096, 4096, DVA_MEM_FLAG_FILL, 0), ZNX_STATUS_OK);
    DVA_Buffer* program = buffer(code->pvAligned, 2 * 4096, DVA_LOCK_RISC);
    program->psDvaMem = code;
    // Locked before any instruction is written, because the link between the pages needs the
    // second page's physical address.
    ASSERT_EQ(DVA_DvaBufferLock(program, nullptr), ZNX_STATUS_OK);
    const SgInfoEntry* pages = program->psDvaLock->psSgInfo->psEntries;
    auto* words = static_cast<uint32_t*>(code->pvAligned);
    size_t at = 0; // in instructions
    // An instruction is two 32-bit words, so a page has 512 places, 0 to 511. Place 511 is kept
    // for the link, because the two pages need not be physically adjacent; the instruction meant
    // for it moves to place 512, the first of the second page.
    auto put = [&](uint32_t w0, uint32_t w1) {
        if (at == 511) { // the last 8 bytes of the first page link to the second
            words[2 * at] = 0xF0040000 | static_cast<uint32_t>(pages[1].ullPhysical >> 32);
            words[2 * at + 1] = static_cast<uint32_t>(pages[1].ullPhysical);
            ++at;
        }
        words[2 * at] = w0;
        words[2 * at + 1] = w1;
        ++at;
    };
    // Fills places 0 to 508. The next instruction takes 509 and the first of entry 0 takes 510, so
    // the link falls between the two instructions of that entry and the page change is tested in
    // the middle of a transfer.
    while (at < 509)
        put(0x00810000, 0);
    put(0x01810000, static_cast<uint32_t>(table->psEntries[0].ullPhysical >> 32));
    for (uint64_t i = 0; i < table->ullEntryCount; ++i) {
        const SgInfoEntry& e = table->psEntries[i];
        put(0x00810000, static_cast<uint32_t>(e.ullPhysical >> 32));
        // The length sits in the low bits of the first word: 3996 bytes give 0xF0010F9C. The
        // second word carries the lower half of the address, the instruction before it the upper
        // half.
        put(0xF0010000 + static_cast<uint32_t>(e.ullLength), static_cast<uint32_t>(e.ullPhysical));
    }
    put(0xF0700000, 0);
    // The program was written after the lock, so it is flushed before the board fetches it.
    ASSERT_EQ(DVA_DvaBufferFlush(program), ZNX_STATUS_OK);

    // Kept outside the callback so that the pattern runs on from one piece of the transfer to the
    // next.
    uint32_t counter = 0;
    vboard::DmaResult r = vboard::runDmaProgram(pages[0].ullPhysical, [&counter](uint8_t* dst, size_t n) {
        // A period of 253 does not divide the page size, so a swapped or skipped page shows as a
        // shifted pattern; with 256 every page would look alike.
        for (size_t i = 0; i < n; ++i)
            dst[i] = static_cast<uint8_t>(counter++ % 253);
    });
    ASSERT_EQ(r.status, status::Success) << r.fault;
    EXPECT_EQ(r.bytes, 10000u);
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_EQ(start[i], i % 253) << i;
    EXPECT_EQ(start[-1], 0xAD);
    EXPECT_EQ(start[10000], 0xAD);

    // Unlocked memory is out of the board's reach: the same program now faults.
    DVA_DvaBufferDestroy(&data);
    r = vboard::runDmaProgram(pages[0].ullPhysical, [](uint8_t*, size_t) {});
    EXPECT_EQ(r.status, status::DeviceProtocolError);
    DVA_DvaBufferDestroy(&program);
    DVA_DvaMemFree(&image);
}

TEST_F(DvaMemTest, AlignedAllocation)
{
    DvaMem* mem = nullptr;
    // An alignment of 8192 is refused, while the test above allocates with 4096.
    EXPECT_EQ(DVA_DvaMemAlloc(&mem, dma_, 100, 8192, 0, 0), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(DVA_DvaMemAlloc(&mem, dma_, 0, 64, 0, 0), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_EQ(DVA_DvaMemAlloc(&mem, dma_, 100, 64, DVA_MEM_FLAG_DRIVER, 0), ZNX_STATUS_NOT_SUPPORTED);
    ASSERT_EQ(DVA_DvaMemAlloc(&mem, dma_, 1000, 128, DVA_MEM_FLAG_FILL, 0xAD), ZNX_STATUS_OK);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mem->pvAligned) % 128, 0u);
    const auto* bytes = static_cast<const uint8_t*>(mem->pvAligned);
    EXPECT_EQ(bytes[0], 0xAD);
    // The last of the 1000 bytes, so the filling covers the whole requested size.
    EXPECT_EQ(bytes[999], 0xAD);
    // Aligning may skip at most 128 bytes of the raw allocation.
    EXPECT_LE(static_cast<uint8_t*>(mem->pvAligned) + 1000, static_cast<uint8_t*>(mem->pvRaw) + 1000 + 128);
    EXPECT_EQ(DVA_DvaMemFree(&mem), ZNX_STATUS_OK);
    EXPECT_EQ(mem, nullptr);
    // The largest factors give (2^32 - 1)^2, which needs 64 bits; a 32-bit product would be 1.
    EXPECT_EQ(DVA_BufferSizeCompute(0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFE00000001ull);
}

} // namespace
