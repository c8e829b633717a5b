// Capture buffers and DMA programs: the destination-format table, the property lookup, the
// programs' transfers and their chaining into a ring, and application destination buffers.
#include "sxn_client_fixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "sxn_dma.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_acquisition.h"

using namespace sxntest;

namespace {

// Five separate lookups are checked against one row per code. Dividing the output bits by the
// plane bits gives the planes of a pixel: RGB10 has 48 / 16 = 3, and 0xC0022627 has 64 / 16 = 4. A
// packed format keeps its odd width on output (MONO10P stays at 10), while an unpacked 10-bit
// sample takes 16.
TEST(DestinationFormats, PropertiesByCode)
{
    struct Case {
        uint32_t code, in, out, plane, packed, bgr;
    } cases[] = {
        {ZNX_BUS_FORMAT_MONO8, 8, 8, 8, 0, 0},
        {ZNX_BUS_FORMAT_MONO16, 16, 16, 16, 0, 0},
        {ZNX_BUS_FORMAT_RGB10, 10, 48, 16, 0, 0},
        {ZNX_BUS_FORMAT_BGR8, 8, 24, 8, 0, 1},
        {ZNX_BUS_FORMAT_MONO10P, 10, 10, 10, 1, 0},
        {ZNX_BUS_FORMAT_MONO12P, 12, 12, 12, 1, 0},
        {0xC0022604u, 64, 64, 64, 0, 0},
        {ZNX_BUS_FORMAT_BAYER_BG16, 16, 16, 16, 0, 0},
        {ZNX_BUS_FORMAT_BGR14, 14, 48, 16, 0, 1},
        {0xC0022627u, 16, 64, 16, 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for every row, so a lookup that returns 0 without writing its result cannot pass
        // on the previous row's value.
        uint32_t in = 0, out = 0, plane = 0, packed = 0, bgr = 0;
        ASSERT_EQ(ZHC_DstFormatToBitsPerPixelIn(c.code, &in, nullptr), 0) << std::hex << c.code;
        ASSERT_EQ(ZHC_DstFormatToBitsPerPixelOut(c.code, &out, nullptr), 0);
        ASSERT_EQ(ZHC_DstFormatToBitsPerPlane(c.code, &plane, nullptr), 0);
        ASSERT_EQ(ZHC_DstFormatIsPacked(c.code, &packed, nullptr), 0);
        ASSERT_EQ(ZHC_DstFormatIsBGR(c.code, &bgr, nullptr), 0);
        EXPECT_EQ((std::vector<uint32_t>{in, out, plane, packed, bgr}),
                  (std::vector<uint32_t>{c.in, c.out, c.plane, c.packed, c.bgr}))
            << std::hex << c.code;
    }
    // 77 matches no width in the table, so a lookup that fails but still writes its output is
    // caught.
    uint32_t out = 77;
    for (uint32_t code : {0xC0022600u, 0xC0022641u, 0u}) {
        EXPECT_EQ(ZHC_DstFormatToBitsPerPixelOut(code, &out, nullptr), 8);
        EXPECT_EQ(out, 77u) << "unchanged on failure";
    }
}

TEST(Properties, LookupByExactName)
{
    // The text holds one Name=Value pair per line, each ended by a newline.
    const char* text = "Family=Strixon\nVariant=SXN05\n";
    char value[32];
    ASSERT_EQ(ZHC_PropertyGet(value, sizeof value, text, "Variant", nullptr), 0);
    EXPECT_STREQ(value, "SXN05");
    // A name that is not found is no error: the status is 0 and the value is emptied. The buffer
    // still held "SXN05" from the lookup before, so the empty string shows that the call wrote to
    // it.
    ASSERT_EQ(ZHC_PropertyGet(value, sizeof value, text, "variant", nullptr), 0);
    EXPECT_STREQ(value, "") << "names match exactly";
    // Four bytes have room for three characters and the terminator. A value that is too long is
    // cut and still returns 0, so the status does not tell the caller about the cut.
    char small[4];
    ASSERT_EQ(ZHC_PropertyGet(small, sizeof small, text, "Family", nullptr), 0);
    EXPECT_STREQ(small, "Str") << "always terminated";
    // Here the name is present but has no equals sign or value, which gives status 2, unlike a
    // missing name.
    EXPECT_EQ(ZHC_PropertyGet(value, sizeof value, "A=1\nB", "B", nullptr), 2);
    EXPECT_EQ(ZHC_PropertyGet(nullptr, 4, text, "A", nullptr), 8);
    EXPECT_EQ(ZHC_PropertyGet(value, 4, nullptr, "A", nullptr), 8);
    EXPECT_EQ(ZHC_PropertyGet(value, 4, text, nullptr, nullptr), 8);
}

// The upper half of op selects the operation. The lower half carries a byte count in a transfer
// and address bits 32 to 47 in a link or jump; arg holds the low 32 address bits.
struct Instruction {
    uint32_t op, arg;
};

// Reads a buffer's program as the engine would and returns its instructions in order, without the
// page links. The closing stop or jump is included. The program must end in one of the two, since
// nothing else bounds the walk except a link to an address that the host does not map.
std::vector<Instruction> program(const ZHC_Buffer* b)
{
    std::vector<Instruction> out;
    const auto* p = reinterpret_cast<const uint32_t*>(b->ullFirstInstrVirt);
    for (;;) {
        Instruction i{p[0], p[1]};
        // A link is compared by its upper half only, because the lower half is part of the target:
        // op 0xF0040001 with arg 0x00002000 leads to physical address 0x100002000.
        if ((i.op & 0xFFFF0000u) == 0xF0040000u) {
            // Page link: continue where the host maps that physical page.
            const uint64_t target = (uint64_t(i.op & 0xFFFF) << 32) | i.arg;
            p = reinterpret_cast<const uint32_t*>(vhkd::vboard::physicalToHost(target));
            if (!p)
                break;
            continue;
        }
        out.push_back(i);
        // The stop is compared as a whole word, the jump by its upper half because its lower half
        // holds address bits. The jump must not be followed: it leads into a buffer's program
        // again, and in a ring the walk would not end.
        if (i.op == 0xF0700000u || (i.op & 0xFFFF0000u) == 0xF0340000u)
            break;
        p += 2;
    }
    return out;
}

// The fixture for tests that look into the instruction memory of a ring. A buffer got from
// startBuffer stays held by the test until it is released, which matters to a test that starts the
// stream again.
class Programs : public ClientTest {
protected:
    // The ring's buffer handed out first after a start and stop (the start buffer).
    ZHC_Buffer* startBuffer(ZnxHandle h)
    {
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
        // Stays null if the get fails. The EXPECT checks here do not stop the test, so callers
        // check the returned pointer themselves.
        void* object = nullptr;
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &object), 0) << lastReport();
        return static_cast<ZHC_Buffer*>(object);
    }
    // Gives only the low 32 bits of the target; bits 32 and up are in the first word of the same
    // instruction.
    static uint32_t jumpTarget(const ZHC_Buffer* b)
    {
        const auto* w = reinterpret_cast<const uint32_t*>(b->ullLastInstrVirt);
        return w[1];
    }
};

// The start buffer is set to 2, so the first buffer handed out is the second of the ring, and
// following psNext from it gives 2, 3, 1.
TEST_F(Programs, RingOfThreeFromTheSecondBuffer)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_ACQ_NUM_BUFFERS, 3), 0);
    ASSERT_EQ(set32(h, ZNX_ACQ_BUFFER_START, 2), 0);
    ASSERT_EQ(set32(h, ZNX_ACQ_CONTINUOUS | ZNX_PARAM_FLAG_COMMIT, 1), 0) << lastReport();
    ZHC_Buffer* b2 = startBuffer(h);
    ASSERT_NE(b2, nullptr);
    ZHC_Buffer* b3 = b2->psNext;
    ZHC_Buffer* b1 = b3->psNext;
    // The third link must come back to the first buffer read, which proves that the ring has
    // exactly three members.
    ASSERT_EQ(b1->psNext, b2);
    for (auto [from, to] : {std::pair{b2, b3}, std::pair{b3, b1}, std::pair{b1, b2}}) {
        const auto* w = reinterpret_cast<const uint32_t*>(from->ullLastInstrVirt);
        // The target is split over both words: a program at physical 0x100002000 gives 0xF0340001
        // and 0x00002000.
        EXPECT_EQ(w[0], 0xF0340000u + uint32_t(to->ullFirstInstrPhys >> 32));
        EXPECT_EQ(w[1], uint32_t(to->ullFirstInstrPhys));
    }
    // Each buffer fills once and the engine stops: buffer 1 ends the chain.
    ASSERT_EQ(set32(h, ZNX_ACQ_CONTINUOUS | ZNX_PARAM_FLAG_COMMIT, 0), 0) << lastReport();
    // The pointers were taken before the commit, so this check relies on the commit changing the
    // programs of the existing buffers and not building a new ring.
    const auto* end = reinterpret_cast<const uint32_t*>(b1->ullLastInstrVirt);
    EXPECT_EQ(end[0], 0xF0700000u);
    EXPECT_EQ(end[1], 0u);
    // Only the end of the chain changes; the jump from buffer 2 to buffer 3 stays.
    EXPECT_EQ(jumpTarget(b2), uint32_t(b3->ullFirstInstrPhys));
}

// A 6000-byte line cannot fit in one 4096-byte page, so its transfer has to be split. The test
// first reads the split from the program, then runs the engine and compares the pixels in the
// application's own memory.
TEST_F(Programs, UserBuffersAndLinesLongerThanAPage)
{
    constexpr uint32_t kLine = 6000, kLines = 4, kBuffers = 2;
    const size_t bytes = size_t(kLine) * kLines;
    std::vector<void*> memory;
    std::vector<uint64_t> list;
    for (uint32_t i = 0; i < kBuffers; ++i) {
        // aligned_alloc wants a size that is a multiple of the alignment, so 24000 bytes are
        // rounded up to 24576, which is six pages.
        memory.push_back(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
        std::memset(memory.back(), 0, bytes);
        list.push_back(reinterpret_cast<uint64_t>(memory.back()));
        list.push_back(0x100 + i); // context
    }
    // The list is made of address and context pairs, and a pair of zeros ends it: buffer 0, 0x100,
    // buffer 1, 0x101, 0, 0.
    list.push_back(0);
    list.push_back(0);

    const ZnxHandle h = open();
    for (auto [p, v] : std::vector<std::pair<uint32_t, uint32_t>>{{ZNX_CAM_ACTIVE_XLENGTH, kLine},
                                                                  {ZNX_CAM_ACTIVE_YLENGTH, kLines},
                                                                  {ZNX_ROI_XLENGTH, kLine},
                                                                  {ZNX_ROI_YLENGTH, kLines},
                                                                  {ZNX_BUF_DST_XLENGTH, kLine},
                                                                  {ZNX_BUF_DST_YLENGTH, kLines},
                                                                  {ZNX_ACQ_NUM_BUFFERS, kBuffers},
                                                                  {ZNX_ACQ_BLOCKING, 0}})
        ASSERT_EQ(set32(h, p, v), 0);
    // The addresses are set before the pointer type, whose commit flag makes the board take up the
    // sizes and the list together.
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_VIRT, list.data()), 0) << lastReport();
    ASSERT_EQ(set32(h, ZNX_DST_PTR_TYPE | ZNX_PARAM_FLAG_COMMIT, ZNX_DST_PTR_USER_VIRT), 0) << lastReport();

    ZHC_Buffer* b = startBuffer(h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SXN_ZhcBufferData(b), memory[0]);
    EXPECT_EQ(SXN_ZhcBufferContext(b), 0x100u);
    std::vector<Instruction> transfers;
    for (const Instruction& i : program(b))
        if ((i.op & 0xFFFF0000u) == 0xF0010000u)
            transfers.push_back(i);
    ASSERT_GE(transfers.size(), 2u);
    // The first line starts on a page: one page-long transfer, then the next one starts on the
    // following page; none crosses a page.
    EXPECT_EQ(transfers[0].op & 0xFFFF, 4096u);
    EXPECT_EQ(transfers[1].arg % 4096, 0u);
    uint64_t total = 0;
    for (const Instruction& t : transfers) {
        const uint32_t units = t.op & 0xFFFF;
        EXPECT_GE(units, 1u);
        // The offset in the page plus the length may reach 4096 but not pass it. The first line
        // ends 6000 - 4096 = 1904 bytes into the second page, so a transfer starting there may
        // have at most 2192 bytes.
        EXPECT_LE(t.arg % 4096 + units, 4096u);
        total += units;
    }
    // The sum is the image size of 24000, not the allocated 24576, so the tail of the last page is
    // left out.
    EXPECT_EQ(total, bytes);

    // The camera's frames land in the application's memory (the buffer got above goes back first:
    // the board skips a buffer held over a start).
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_RELEASE, b), 0) << lastReport();
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0);
    // With two buffers in the ring, three captured frames mean that both have been filled.
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 3, 30000));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    for (uint32_t i = 0; i < kBuffers; ++i) {
        const auto* image = static_cast<const uint8_t*>(memory[i]);
        // Which frame a buffer ends up with is not known beforehand, so its first pixel supplies
        // the frame value. The other pixels must then fit that same frame, which also catches a
        // buffer mixed from two frames.
        const uint8_t frame = image[0];
        for (uint32_t y = 0; y < kLines; ++y)
            for (uint32_t x = 0; x < kLine; x += 97)
                ASSERT_EQ(image[y * kLine + x], vhkd::vboard::cameraSample(x, y, frame, 8))
                    << i << " " << x << "," << y;
    }
    // The unlock, the close and the end of the handles all come before the free, so the board has
    // let go of the memory by the time it is returned.
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, nullptr), 0);
    ZnxHandle copy = h;
    ASSERT_EQ(ZNX_Close(&copy), 0);
    destroyHandles();
    for (void* m : memory)
        std::free(m);
}

TEST_F(Programs, UnlockOfOneBufferLeavesARingThatLinksToItself)
{
    const ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_ACQ_BLOCKING | ZNX_PARAM_FLAG_COMMIT, 0), 0);
    ZHC_Buffer* first = startBuffer(h);
    ASSERT_NE(first, nullptr);
    // Read before the unlock, because the first buffer and its link must not be used once it has
    // left the ring.
    void* second = SXN_ZhcBufferData(first->psNext);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, reinterpret_cast<void*>(0x1000)), 23) << "no buffer there";
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_UNLOCK, SXN_ZhcBufferData(first)), 0) << lastReport();
    // What is left runs on its own: its program jumps back to itself.
    ZHC_Buffer* left = nullptr;
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_BUFFER_OBJECT_GET, &left), 0);
    ASSERT_EQ(SXN_ZhcBufferData(left), second);
    // The ring had two buffers, so the one that is left must be its own successor, in the list as
    // well as in the jump.
    EXPECT_EQ(left->psNext, left);
    const auto* w = reinterpret_cast<const uint32_t*>(left->ullLastInstrVirt);
    EXPECT_EQ(w[1], uint32_t(left->ullFirstInstrPhys));
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    // Three frames through a single buffer show that the engine really takes the jump back.
    EXPECT_TRUE(vhkd::vboard::waitCaptured(0, 0, 3, 30000));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    EXPECT_EQ(vhkd::vboard::acquisitionStats(0, 0).fault, "");
}

TEST_F(Programs, UserLocksMustNotOverlap)
{
    const ZnxHandle h = open();
    // The vector need not start on a page boundary. Two touching regions may therefore share a
    // page, and they must still be accepted: overlap is judged by bytes, not by pages.
    std::vector<uint8_t> memory(3 * 4096);
    const uint64_t base = reinterpret_cast<uint64_t>(memory.data());
    // Passed through an untyped pointer, so the order and width of the two fields are part of the
    // call's interface.
    struct Region {
        uint64_t address, length;
    };
    Region a{base + 4096, 4096};
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, &a), 0) << lastReport();
    // Measured from base, the held region covers bytes 4096 to 8191. The first of these lies
    // within it, the second covers it on both sides, and the last two end at 4095 and begin at
    // 8192.
    Region inside{base + 4096 + 100, 16}, enclosing{base, 3 * 4096}, before{base, 4096},
        after{base + 8192, 4096};
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, &inside), 15);
    EXPECT_TRUE(reported("Requested Lock Straddles an Existing Lock"));
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, &enclosing), 15);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, &before), 0) << "touching is not overlapping";
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, &after), 0);
    for (Region* r : {&a, &before, &after})
        EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_UNLOCK, r), 0);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, nullptr), 3);
}

// Regions the application locked and never unlocked go with the channel's close: their pages are
// no longer locked, and the channel opens again.
TEST_F(Programs, CloseUnlocksTheRegionsLeftLocked)
{
    // Counted before the open and again after it, because opening may lock pages of its own. The
    // two regions are measured against the second count, the close against the first.
    const size_t before = vhkd::vboard::lockedPageCount();
    ZnxHandle h = open();
    const size_t opened = vhkd::vboard::lockedPageCount();
    std::vector<uint8_t> memory(4 * 4096);
    // Rounding up to a page costs at most 4095 of the four pages, so three whole pages remain. On
    // a page boundary a 4096-byte region locks exactly one page; off it, the region would touch
    // two.
    const uint64_t base = (reinterpret_cast<uint64_t>(memory.data()) + 4095) / 4096 * 4096;
    struct Region {
        uint64_t address, length;
    } first{base, 4096}, second{base + 2 * 4096, 4096};
    for (Region* r : {&first, &second})
        ASSERT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, r), 0) << lastReport();
    EXPECT_EQ(vhkd::vboard::lockedPageCount(), opened + 2);
    // The close gets a copy of the handle, so h keeps its value for the open that follows.
    ZnxHandle copy = h;
    ASSERT_EQ(ZNX_Close(&copy), 0);
    EXPECT_EQ(vhkd::vboard::lockedPageCount(), before);
    ASSERT_EQ(ZNX_Open(h), 0) << lastReport();
    // A record of the old lock left behind would refuse this one as an overlap.
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_USER_LOCK, &first), 0) << "the region is free to lock again";
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_USER_UNLOCK, &first), 0);
}

} // namespace

namespace {

// An interlaced camera captured as whole frames: the first field's lines go to the even rows,
// the second field's to the odd rows in order, and for an odd height the last line to the
// last row.
TEST_F(Programs, InterlacedFramesFillEvenRowsThenOddRows)
{
    constexpr uint32_t kLine = 64;
    // The rows are listed in the order in which the program writes them. Six lines give two fields
    // of three; five give 0, 2, then 1, 3, and the last line goes to row 4.
    struct Case {
        uint32_t lines;
        std::vector<uint64_t> rows;
    } cases[] = {{6, {0, 2, 4, 1, 3, 5}}, {5, {0, 2, 1, 3, 4}}};
    for (const Case& c : cases) {
        const ZnxHandle h = open();
        for (auto [p, v] : std::vector<std::pair<uint32_t, uint32_t>>{{ZNX_CAM_ACTIVE_XLENGTH, kLine},
                                                                      {ZNX_CAM_ACTIVE_YLENGTH, c.lines},
                                                                      {ZNX_ROI_XLENGTH, kLine},
                                                                      {ZNX_ROI_YLENGTH, c.lines},
                                                                      {ZNX_CAM_FORMAT, ZNX_CAM_INTERLACED},
                                                                      {ZNX_ACQ_FIELD_MODE, ZNX_ACQ_FRAME_12}})
            ASSERT_EQ(set32(h, p, v), 0);
        // Commits the settings made above without changing another one.
        ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr), 0) << lastReport();
        ZHC_Buffer* b = startBuffer(h);
        ASSERT_NE(b, nullptr);
        const auto* base = static_cast<const uint8_t*>(SXN_ZhcBufferData(b));
        std::vector<uint64_t> rows;
        // A transfer carries only the low 32 bits of its address. The upper half comes from an
        // earlier instruction and holds until the next one that sets it, so it is kept across the
        // loop.
        uint32_t upper = 0;
        for (const Instruction& i : program(b)) {
            if (i.op == 0x01810000u || i.op == 0x00810000u)
                upper = i.arg;
            if ((i.op & 0xFFFF0000u) != 0xF0010000u)
                continue;
            const uint8_t* host = vhkd::vboard::physicalToHost((uint64_t(upper) << 32) | i.arg);
            ASSERT_NE(host, nullptr);
            // Transfers may merge neighbouring rows: every row start a transfer covers counts.
            const uint64_t offset = uint64_t(host - base), units = i.op & 0xFFFF, pitch = b->ulPitch;
            // Rounds up to the first row start at or after the transfer's offset, then steps by
            // the pitch. With a pitch of 64, a transfer of 128 bytes at offset 0 counts rows 0 and
            // 1. One that continues a row and stops before the next row start counts none, so a
            // split row is not counted twice.
            for (uint64_t at = (offset + pitch - 1) / pitch * pitch; at < offset + units; at += pitch)
                rows.push_back(at / pitch);
        }
        EXPECT_EQ(rows, c.rows) << c.lines << " lines";
        ZnxHandle copy = h;
        ASSERT_EQ(ZNX_Close(&copy), 0);
    }
}

} // namespace

namespace {

// One physically contiguous piece of a buffer; an entry of zeros ends a page list.
struct Page {
    uint64_t address, length;
};
// A buffer given by its page list and a context value; an entry with null pages ends the array.
struct PhysBuffer {
    const Page* pages;
    uint64_t context;
};

TEST_F(Programs, PhysicalPageListsAreCheckedAndFilled)
{
    const ZnxHandle h = open();
    // Refused lists: a middle page that is not whole, a single page that runs past its end.
    const Page middle[] = {{0x100000000ull, 4096}, {0x100002000ull, 2048}, {0x100004000ull, 4096}, {0, 0}};
    const PhysBuffer withMiddle[] = {{middle, 1}, {nullptr, 0}};
    EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_PHYS64, const_cast<PhysBuffer*>(withMiddle)), 3);
    // The report prints the low 32 bits of the address, so 0x100002000 appears as 0x00002000.
    EXPECT_TRUE(reported("Page Alignment Error : Address=0x00002000, Length=0x00000800")) << lastReport();
    const Page single[] = {{0x100000800ull, 0x900}, {0, 0}};
    const PhysBuffer withSingle[] = {{single, 1}, {nullptr, 0}};
    // The piece starts at 0x800 and is 0x900 long, so it ends at 0x1100, 0x100 bytes past the end
    // of its page.
    EXPECT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_PHYS64, const_cast<PhysBuffer*>(withSingle)), 3);
    EXPECT_TRUE(reported("First Page Alignment Error : Address=0x00000800, Length=0x00000900"));

    // Memory the application locked itself, handed over by its pages.
    constexpr uint32_t kW = 256, kH = 32, kBytes = kW * kH;
    // A driver port of the test's own: it locks the memory, and it can still unlock it after the
    // channel is closed.
    std::unique_ptr<vhkd::DriverPort> port;
    ASSERT_EQ(vhkd::DriverPort::open("vhldma0_0", port), vhkd::status::Success);
    std::vector<void*> memory;
    std::vector<std::vector<Page>> pages;
    for (int i = 0; i < 2; ++i) {
        memory.push_back(std::aligned_alloc(4096, kBytes));
        std::memset(memory.back(), 0, kBytes);
        vhkd::SgHeader hd{};
        hd.address = reinterpret_cast<uint64_t>(memory.back());
        hd.length = hd.chunkLength = kBytes;
        hd.entryCount = kBytes / 4096;
        // 16 bytes for each entry and 48 more: two pages give 80.
        hd.tableSize = hd.entryCount * 16 + 48;
        std::vector<vhkd::SgEntry> sg(hd.entryCount);
        ASSERT_EQ(
            port->call(vhkd::ioctl::MemoryLockImage, &hd, sizeof hd, sg.data(), uint32_t(sg.size() * 16)),
            vhkd::status::Success);
        pages.emplace_back();
        for (const auto& e : sg)
            pages.back().push_back({e.physical, e.length});
        pages.back().push_back({0, 0});
    }
    // Holds bare pointers into the page vectors, so it is built only after they have stopped
    // growing.
    const PhysBuffer list[] = {{pages[0].data(), 0x200}, {pages[1].data(), 0x201}, {nullptr, 0}};
    for (auto [p, v] : std::vector<std::pair<uint32_t, uint32_t>>{{ZNX_CAM_ACTIVE_XLENGTH, kW},
                                                                  {ZNX_CAM_ACTIVE_YLENGTH, kH},
                                                                  {ZNX_ROI_XLENGTH, kW},
                                                                  {ZNX_ROI_YLENGTH, kH},
                                                                  {ZNX_BUF_DST_XLENGTH, kW},
                                                                  {ZNX_BUF_DST_YLENGTH, kH},
                                                                  {ZNX_ACQ_BLOCKING, 0}})
        ASSERT_EQ(set32(h, p, v), 0);
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_DST_PTRS_PHYS64, const_cast<PhysBuffer*>(list)), 0) << lastReport();
    ASSERT_EQ(set32(h, ZNX_DST_PTR_TYPE | ZNX_PARAM_FLAG_COMMIT, ZNX_DST_PTR_USER_PHYS), 0) << lastReport();
    vhkd::vboard::setFrameInterval(0, 0, 200000);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), 0) << lastReport();
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 3, 30000));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    // Images taller than the pages hold (or starting past them) are refused before the ring goes: the
    // ring of these pages runs on.
    const std::pair<uint32_t, uint32_t> tooTall[] = {{ZNX_CAM_ACTIVE_YLENGTH, 4 * kH},
                                                     {ZNX_ROI_YLENGTH, 4 * kH}};
    // 128 lines of 256 bytes need 32768 bytes, while the pages of a buffer hold 8192. These two
    // heights are set without a commit, so the refusal comes at the commit of the destination
    // height.
    for (auto [p, v] : tooTall)
        ASSERT_EQ(set32(h, p, v), 0);
    clearReports();
    EXPECT_EQ(set32(h, ZNX_BUF_DST_YLENGTH | ZNX_PARAM_FLAG_COMMIT, 4 * kH), ZNX_STATUS_BAD_PARAMETER);
    EXPECT_TRUE(reported("Scatter-Gather Table Overrun")) << lastReport();
    EXPECT_EQ(set32(h, ZNX_ROI_DST_YOFFSET | ZNX_PARAM_FLAG_COMMIT, kH), ZNX_STATUS_BAD_PARAMETER);
    // Put back without a commit, so the start below runs on the ring that was there before the
    // refusals.
    for (auto [p, v] : tooTall)
        ASSERT_EQ(set32(h, p, kH), 0);
    ASSERT_EQ(set32(h, ZNX_ROI_DST_YOFFSET, 0), 0);
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_START_IMMEDIATELY, nullptr), 0) << "the ring went: " << lastReport();
    ASSERT_TRUE(vhkd::vboard::waitCaptured(0, 0, 6, 30000));
    ASSERT_EQ(ZNX_StreamRead(h, ZNX_STOP, nullptr), 0);
    // The channel is closed before the pages are unlocked, as its ring still points at them.
    ZnxHandle copy = h;
    ASSERT_EQ(ZNX_Close(&copy), 0);
    for (void* m : memory) {
        // The stop lets a frame in flight finish; the unlock waits for it, so the image is read after.
        vhkd::SgHeader hd{};
        hd.address = reinterpret_cast<uint64_t>(m);
        hd.length = hd.chunkLength = kBytes;
        // The unlock takes its header in the second pair of arguments, whereas the lock takes it
        // in the first and returns the entries in the second.
        EXPECT_EQ(port->call(vhkd::ioctl::MemoryUnlock, nullptr, 0, &hd, sizeof hd), vhkd::status::Success);
        const auto* image = static_cast<const uint8_t*>(m);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                ASSERT_EQ(image[y * kW + x], vhkd::vboard::cameraSample(x, y, image[0], 8)) << x << "," << y;
        std::free(m);
    }
}

} // namespace
