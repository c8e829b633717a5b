// Memory locking, the physical map and the DMA engine walking hand-built programs.
#include "kdriver_fixture.h"

#include <cstdlib>
#include <cstring>

using namespace vhkd;

namespace {

// Locks page-aligned host blocks through the DMA device, checks the physical addresses handed out,
// then feeds those addresses to the DMA engine in programs written word by word. The lock helper
// fills a table with one entry per page; ProgramWriter turns such a table into transfer
// instructions inside a second locked block, and runDmaProgram starts at that block's physical
// address, taking its data from a counting byte source. Data and program must therefore both be
// locked before a program runs. The tests then compare host bytes, byte totals, the next-buffer
// address and the fault status.
struct AlignedBlock {
    // The size has to be a multiple of 4096 to suit aligned_alloc. The zero fill lets a test
    // recognise bytes that the engine never wrote.
    explicit AlignedBlock(size_t size)
        : size(size), data(static_cast<uint8_t*>(std::aligned_alloc(4096, size)))
    {
        std::memset(data, 0, size);
    }
    ~AlignedBlock() { std::free(data); }
    size_t size;
    uint8_t* data;
};

// Counts from the start of the first page, so an unaligned start can add a page: 10000 bytes at
// page offset 100 give 10099 / 4096 + 1 = 3. The length must be at least 1, because 0 at an
// aligned address would wrap below zero.
uint64_t pagesTouched(uint64_t address, uint64_t length)
{
    return (length + address % 4096 - 1) / 4096 + 1;
}

class MemoryDma : public kdtest::VirtualBoardTest {
protected:
    void SetUp() override
    {
        kdtest::VirtualBoardTest::SetUp();
        dma_ = open("vhldma0_0");
    }

    // Locks the block as a single chunk (offset 0, chunk length equal to the length) and sizes the
    // table to exactly the pages touched, 16 bytes an entry. The code parameter lets a test lock
    // program memory with MemoryLockRisc through the same path.
    NtStatus lock(const void* address, uint64_t length, std::vector<SgEntry>& entries,
                  uint32_t code = ioctl::MemoryLockImage)
    {
        SgHeader h{};
        h.address = reinterpret_cast<uint64_t>(address);
        h.length = length;
        h.chunkLength = length;
        h.entryCount = pagesTouched(h.address, length);
        h.tableSize = h.entryCount * 16 + 48;
        entries.assign(h.entryCount, SgEntry{});
        return dma_->call(code, &h, sizeof h, entries.data(), static_cast<uint32_t>(entries.size() * 16));
    }

    // The header travels in the output buffer and the input stays empty, unlike a lock, whose
    // header is the input and whose output is the table. Address and length alone select the
    // pages, so part of an earlier lock can be released.
    NtStatus unlock(const void* address, uint64_t length)
    {
        SgHeader h{};
        h.address = reinterpret_cast<uint64_t>(address);
        h.length = length;
        h.chunkLength = length;
        return dma_->call(ioctl::MemoryUnlock, nullptr, 0, &h, sizeof h);
    }

    std::unique_ptr<DriverPort> dma_;
};

TEST_F(MemoryDma, LockCutsTheBlockAtPagesAndMapsPhysicalToHost)
{
    AlignedBlock block(4 * 4096);
    uint8_t* start = block.data + 100;
    std::vector<SgEntry> entries;
    ASSERT_EQ(lock(start, 10000, entries), status::Success);
    ASSERT_EQ(entries.size(), 3u);
    // The first entry runs from offset 100 to the page end, 4096 - 100 = 3996; the last takes what
    // remains, 10000 - 3996 - 4096 = 1908.
    EXPECT_EQ(entries[0].length, 3996u);
    EXPECT_EQ(entries[1].length, 4096u);
    EXPECT_EQ(entries[2].length, 1908u);
    EXPECT_EQ(entries[0].physical % 4096, 100u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_NE(entries[i].physical, reinterpret_cast<uint64_t>(start)) << i;
        // Physical addresses lie at 4 GiB or above, so their upper 32 bits are not zero and a
        // program has to load them explicitly.
        EXPECT_GE(entries[i].physical, 1ull << 32) << i;
    }
    // Neighbouring host pages are not neighbours physically.
    EXPECT_NE(entries[1].physical, entries[0].physical - 100 + 4096);
    EXPECT_EQ(vboard::physicalToHost(entries[0].physical), start);
    EXPECT_EQ(vboard::physicalToHost(entries[2].physical + 5), block.data + 2 * 4096 + 5);
    EXPECT_EQ(vboard::physicalToHost(reinterpret_cast<uint64_t>(start)), nullptr);

    SgHeader flush{0, reinterpret_cast<uint64_t>(start), 3, 10000, 0, 10000};
    EXPECT_EQ(dma_->call(ioctl::MemoryFlush, nullptr, 0, &flush, sizeof flush), status::Success);

    ASSERT_EQ(unlock(start, 10000), status::Success);
    EXPECT_EQ(vboard::physicalToHost(entries[0].physical), nullptr);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
    // With the pages gone, a repeated unlock and a flush of the same range are errors, not silent
    // successes.
    EXPECT_EQ(unlock(start, 10000), status::InvalidParameter);
    EXPECT_EQ(dma_->call(ioctl::MemoryFlush, nullptr, 0, &flush, sizeof flush), status::InvalidParameter);
}

TEST_F(MemoryDma, SharedPagesStayLockedUntilTheLastUnlock)
{
    AlignedBlock block(2 * 4096);
    std::vector<SgEntry> a, b;
    ASSERT_EQ(lock(block.data, 100, a), status::Success);
    ASSERT_EQ(lock(block.data + 200, 100, b, ioctl::MemoryLockRisc), status::Success);
    // Both ranges lie in one page, so the second lock must reuse the physical page of the first;
    // the addresses differ just by the 200 bytes between the starts. The lock code makes no
    // difference to this sharing.
    EXPECT_EQ(a[0].physical + 200, b[0].physical);
    ASSERT_EQ(unlock(block.data, 100), status::Success);
    EXPECT_EQ(vboard::physicalToHost(b[0].physical), block.data + 200);
    ASSERT_EQ(unlock(block.data + 200, 100), status::Success);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
}

// Pages are found by the run of pages one lock gave out: unlocking pages out of the middle of runs,
// locking them again (at new physical pages) and sharing pages between locks must leave every
// page's translation right.
TEST_F(MemoryDma, TranslationStaysRightAsRunsAreSplitAndJoined)
{
    constexpr size_t kPages = 12;
    AlignedBlock block(kPages * 4096);
    std::vector<SgEntry> whole;
    ASSERT_EQ(lock(block.data, kPages * 4096, whole), status::Success);
    std::vector<uint64_t> physical(kPages);
    for (size_t i = 0; i < kPages; ++i)
        physical[i] = whole[i].physical;
    // Captures the physical table by reference, so entries replaced after a new lock are checked
    // at their new addresses. Offsets 17 and 4095 probe the inside and the very last byte of each
    // page, where a wrong run boundary would show.
    auto expectMapped = [&](const char* step) {
        for (size_t i = 0; i < kPages; ++i) {
            EXPECT_EQ(vboard::physicalToHost(physical[i] + 17), block.data + i * 4096 + 17)
                << step << " page " << i;
            EXPECT_EQ(vboard::physicalToHost(physical[i] + 4095), block.data + i * 4096 + 4095)
                << step << " page " << i;
        }
    };
    expectMapped("locked");

    // Out of the middle, at the start and at the end of the run.
    for (size_t page : {5u, 0u, 11u})
        ASSERT_EQ(unlock(block.data + page * 4096, 4096), status::Success);
    for (size_t page : {5u, 0u, 11u})
        EXPECT_EQ(vboard::physicalToHost(physical[page]), nullptr) << page;
    for (size_t page : {1u, 4u, 6u, 10u})
        EXPECT_EQ(vboard::physicalToHost(physical[page] + 1), block.data + page * 4096 + 1) << page;

    // Locked again, each at a physical page of its own.
    for (size_t page : {5u, 0u, 11u}) {
        std::vector<SgEntry> again;
        ASSERT_EQ(lock(block.data + page * 4096, 4096, again), status::Success);
        physical[page] = again[0].physical;
    }
    expectMapped("locked again");

    // A second lock over pages 3 to 7 keeps them until both are gone.
    std::vector<SgEntry> shared;
    ASSERT_EQ(lock(block.data + 3 * 4096, 5 * 4096, shared), status::Success);
    for (size_t i = 0; i < shared.size(); ++i)
        EXPECT_EQ(shared[i].physical, physical[3 + i]) << i;
    // One unlock spans pages from the first lock and the three locked again on their own. It takes
    // one lock off each page, so pages 3 to 7, held twice, stay mapped while their neighbours 2
    // and 8 disappear.
    ASSERT_EQ(unlock(block.data, kPages * 4096), status::Success);
    for (size_t page = 3; page < 8; ++page)
        EXPECT_EQ(vboard::physicalToHost(physical[page] + 9), block.data + page * 4096 + 9) << page;
    EXPECT_EQ(vboard::physicalToHost(physical[2]), nullptr);
    EXPECT_EQ(vboard::physicalToHost(physical[8]), nullptr);
    ASSERT_EQ(unlock(block.data + 3 * 4096, 5 * 4096), status::Success);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);
}

TEST_F(MemoryDma, LockRequestsOutsideTheLimitsAreRefused)
{
    AlignedBlock block(4 * 4096);
    DmaInfo info{};
    vboard::setDmaLimits(8192, 1 << 20);
    ASSERT_EQ(dma_->call(ioctl::DmaInfo, nullptr, 0, &info, sizeof info), status::Success);
    EXPECT_EQ(std::min(info.maxTransfer, info.maxTable), 8192u);

    std::vector<SgEntry> entries;
    EXPECT_EQ(lock(block.data, 3 * 4096, entries), status::InvalidParameter); // above the chunk limit
    // Raised well above the sizes used below, so that the remaining refusals come from the header
    // or the buffer size and not from the transfer limit.
    vboard::setDmaLimits(16ull << 20, 64ull << 20);

    SgHeader h{0, reinterpret_cast<uint64_t>(block.data), 2, 4096, 0, 4096}; // one page, two entries asked
    SgEntry out[2];
    EXPECT_EQ(dma_->call(ioctl::MemoryLockImage, &h, sizeof h, out, sizeof out), status::InvalidParameter);
    h.entryCount = 1;
    // One entry needs 16 bytes; 8 bytes of output earn a status of their own, distinct from a
    // malformed header.
    EXPECT_EQ(dma_->call(ioctl::MemoryLockImage, &h, sizeof h, out, 8), status::BufferTooSmall);
    // 4000 + 4096 = 8096 runs past the 4096 bytes of the block.
    h.offset = 4000; // chunk beyond the block
    EXPECT_EQ(dma_->call(ioctl::MemoryLockImage, &h, sizeof h, out, sizeof out), status::InvalidParameter);
    EXPECT_EQ(vboard::lockedPageCount(), 0u);

    // A chunk of a larger block: the second page on its own.
    SgHeader chunk{0, reinterpret_cast<uint64_t>(block.data), 1, 3 * 4096, 4096, 4096};
    // The entry count follows the chunk and not the block: 4096 bytes at offset 4096 of a
    // three-page block need one entry, which maps to the second page.
    ASSERT_EQ(dma_->call(ioctl::MemoryLockImage, &chunk, sizeof chunk, out, 16), status::Success);
    EXPECT_EQ(vboard::physicalToHost(out[0].physical), block.data + 4096);
}

// Writes a DMA program into a locked program block, crossing program pages by links.
class ProgramWriter {
public:
    ProgramWriter(uint8_t* host, std::vector<SgEntry> pages) : host_(host), pages_(std::move(pages)) {}

    // Keeps the last 8-byte slot of a program page for a link whenever another page follows: at
    // offset 4088 the link goes there and the instruction lands at 4096. The host block is
    // contiguous but its physical pages are not, so the engine could not simply run on. On the
    // final page that slot takes an ordinary instruction.
    void put(uint32_t w0, uint32_t w1)
    {
        if (offset_ % 4096 == 4088 && offset_ / 4096 + 1 < pages_.size()) {
            const uint64_t next = pages_[offset_ / 4096 + 1].physical;
            raw(0xF0040000 | static_cast<uint32_t>(next >> 32), static_cast<uint32_t>(next));
        }
        raw(w0, w1);
    }
    // Writes transfers for a locked data block, each within one page.
    void transfers(const std::vector<SgEntry>& data)
    {
        // Starts at a value no expected upper half has, so the first entry always loads its upper
        // address word, with 0x01810000; later loads use 0x00810000 and appear just when the upper
        // half changes. A length of 4096 gives the transfer word 0xF0011000.
        uint32_t upper = 0xFFFFFFFF;
        for (const SgEntry& e : data) {
            const uint32_t hi = static_cast<uint32_t>(e.physical >> 32);
            if (hi != upper) {
                put(upper == 0xFFFFFFFF ? 0x01810000 : 0x00810000, hi);
                upper = hi;
            }
            put(0xF0010000 + static_cast<uint32_t>(e.length), static_cast<uint32_t>(e.physical));
        }
    }
    // Fills with loads of a zero upper half. They do not disturb later transfers, since each call
    // to transfers begins by loading its own upper word.
    void pad(size_t bytes)
    {
        while (offset_ < bytes)
            put(0x00810000, 0);
    }
    uint64_t start() const { return pages_[0].physical; }

private:
    void raw(uint32_t w0, uint32_t w1)
    {
        std::memcpy(host_ + offset_, &w0, 4);
        std::memcpy(host_ + offset_ + 4, &w1, 4);
        offset_ += 8;
    }
    uint8_t* host_;
    std::vector<SgEntry> pages_;
    size_t offset_ = 0;
};

// The counter is captured by reference and must outlive the source. It runs on across calls, so a
// byte's value tells its place in the stream; as 4096 % 251 is 80, consecutive pages begin with
// different values and a swap is noticed.
vboard::ByteSource pattern(uint32_t& counter)
{
    return [&counter](uint8_t* dst, size_t n) {
        for (size_t i = 0; i < n; ++i)
            dst[i] = static_cast<uint8_t>(counter++ % 251);
    };
}

TEST_F(MemoryDma, EngineFillsALockedBufferThroughAProgramWithPageLinks)
{
    AlignedBlock data(4 * 4096);
    AlignedBlock program(2 * 4096);
    std::vector<SgEntry> dataTable, programTable;
    ASSERT_EQ(lock(data.data + 100, 10000, dataTable), status::Success);
    ASSERT_EQ(lock(program.data, 2 * 4096, programTable, ioctl::MemoryLockRisc), status::Success);

    ProgramWriter writer(program.data, programTable);
    writer.pad(4000); // so that the program runs into its second page
    writer.transfers(dataTable);
    writer.put(0xF0700000, 0);

    uint32_t counter = 0;
    vboard::DmaResult r = vboard::runDmaProgram(writer.start(), pattern(counter));
    ASSERT_EQ(r.status, status::Success) << r.fault;
    EXPECT_EQ(r.bytes, 10000u);
    EXPECT_EQ(r.next, 0u);
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_EQ(data.data[100 + i], i % 251) << i;
    // The bytes just before and just after the locked range must keep their zero fill.
    EXPECT_EQ(data.data[99], 0);
    EXPECT_EQ(data.data[10100], 0);
}

// Transfers are written in program order whatever host memory they land in: pages backwards and
// the two halves of one page swapped must not be taken for one stretch of memory.
TEST_F(MemoryDma, EngineWritesTransfersInProgramOrderWhereverTheyLand)
{
    AlignedBlock data(3 * 4096);
    AlignedBlock program(4096);
    std::vector<SgEntry> dataTable, programTable;
    ASSERT_EQ(lock(data.data, 3 * 4096, dataTable), status::Success);
    ASSERT_EQ(lock(program.data, 4096, programTable, ioctl::MemoryLockRisc), status::Success);
    ProgramWriter writer(program.data, programTable);
    // The five pieces add up to 4096 + 2048 + 2048 + 3996 + 100 = 12288 bytes, and each stays
    // inside one page as a transfer must.
    const std::vector<SgEntry> order = {
        {dataTable[2].physical, 4096}, {dataTable[1].physical + 2048, 2048},
        {dataTable[1].physical, 2048}, {dataTable[0].physical + 100, 3996},
        {dataTable[0].physical, 100},
    };
    writer.transfers(order);
    writer.put(0xF0700000, 0);
    uint32_t counter = 0;
    vboard::DmaResult r = vboard::runDmaProgram(writer.start(), pattern(counter));
    ASSERT_EQ(r.status, status::Success) << r.fault;
    EXPECT_EQ(r.bytes, 3u * 4096);
    uint32_t expected = 0;
    for (const SgEntry& e : order) {
        const uint8_t* host = vboard::physicalToHost(e.physical);
        for (uint64_t i = 0; i < e.length; ++i, ++expected)
            ASSERT_EQ(host[i], expected % 251) << "byte " << expected;
    }
}

TEST_F(MemoryDma, EngineStopsAtTheJumpToTheNextBuffer)
{
    AlignedBlock data(4096);
    AlignedBlock program(4096);
    std::vector<SgEntry> dataTable, programTable;
    ASSERT_EQ(lock(data.data, 64, dataTable), status::Success);
    ASSERT_EQ(lock(program.data, 4096, programTable, ioctl::MemoryLockRisc), status::Success);
    ProgramWriter writer(program.data, programTable);
    writer.transfers(dataTable);
    // The low bits of the first word carry the upper address part: 0x12 and 0x34567000 make
    // 0x1234567000. The engine reports that address in next and does not follow it, so unlocked
    // memory there is no fault.
    writer.put(0xF0340012, 0x34567000);
    uint32_t counter = 0;
    vboard::DmaResult r = vboard::runDmaProgram(writer.start(), pattern(counter));
    EXPECT_EQ(r.status, status::Success) << r.fault;
    EXPECT_EQ(r.next, 0x1234567000ull);
    EXPECT_EQ(r.bytes, 64u);
}

TEST_F(MemoryDma, MalformedProgramsStopWithAFault)
{
    AlignedBlock data(2 * 4096);
    AlignedBlock program(4096);
    std::vector<SgEntry> dataTable, programTable;
    ASSERT_EQ(lock(data.data, 4096, dataTable), status::Success);
    ASSERT_EQ(lock(program.data, 4096, programTable, ioctl::MemoryLockRisc), status::Success);
    const uint64_t phys = dataTable[0].physical;
    const uint32_t hi = static_cast<uint32_t>(phys >> 32);
    const uint32_t lo = static_cast<uint32_t>(phys);
    const uint64_t virt = reinterpret_cast<uint64_t>(data.data);
    const uint64_t programStart = programTable[0].physical;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> words;
    } cases[] = {
        {"unknown instruction", {{0x12345678, 0}}},
        {"zero-length transfer", {{0x01810000, hi}, {0xF0010000, lo}}},
        {"transfer over 4096", {{0x01810000, hi}, {0xF0011001, lo}}},
        {"transfer across a page", {{0x01810000, hi}, {0xF0010010, lo + 4090}}},
        {"virtual address as physical",
         {{0x01810000, static_cast<uint32_t>(virt >> 32)}, {0xF0010010, static_cast<uint32_t>(virt)}}},
        {"link into unlocked memory", {{0xF0040000, 0x1000}}},
        {"link loop",
         {{0xF0040000 | static_cast<uint32_t>(programStart >> 32), static_cast<uint32_t>(programStart)}}},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so instructions left by a longer earlier program cannot run after
        // a shorter one.
        std::memset(program.data, 0, 4096);
        ProgramWriter writer(program.data, programTable);
        for (auto [w0, w1] : c.words)
            writer.put(w0, w1);
        // A proper end follows the bad words, so the fault has to come from the case itself and
        // not from a missing end.
        writer.put(0xF0700000, 0);
        uint32_t counter = 0;
        vboard::DmaResult r = vboard::runDmaProgram(writer.start(), pattern(counter));
        EXPECT_EQ(r.status, status::DeviceProtocolError) << c.what;
        EXPECT_FALSE(r.fault.empty()) << c.what;
    }
    uint32_t counter = 0;
    EXPECT_EQ(vboard::runDmaProgram(0x1000, pattern(counter)).status, status::DeviceProtocolError);
}

} // namespace
