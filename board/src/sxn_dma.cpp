// Capture-buffer records, destination formats, and the DMA programs the board walks: their
// building from the buffer geometry, their chaining into a ring and their flush.
#include "sxn_dma.h"
#include "sxn_fail.h"
#include "sxn_ring_state.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "sxn_channel.h"
#include "sxn_family.h"
#include "sxn_ring_lock.h"
#include "sxn_tap.h"
#include "vh_memory_budget.h"

namespace {

constexpr uint32_t kEnd = 0xF0700000u;
constexpr uint32_t kJump = 0xF0340000u;
constexpr uint32_t kLink = 0xF0040000u;
constexpr uint32_t kTransfer = 0xF0010000u;
constexpr uint32_t kFirstUpper = 0x01810000u;
constexpr uint32_t kUpper = 0x00810000u;
constexpr uint64_t kPage = 4096;

struct FormatRow {
    uint8_t in, out, plane, packed, bgr;
};

// Properties of 0xC0022601 + i.
const FormatRow* formatRow(uint32_t code)
{
    static const FormatRow mono8{8, 8, 8, 0, 0}, mono16{16, 16, 16, 0, 0}, bgr16{16, 16, 16, 0, 1},
        mono32{32, 32, 32, 0, 0}, mono64{64, 64, 64, 0, 0}, bgrx8{8, 32, 8, 0, 1}, rgbx8{8, 32, 8, 0, 0},
        bgr48{16, 48, 16, 0, 1}, rgb48{16, 48, 16, 0, 0}, bgr101210{10, 32, 10, 0, 1},
        rgb101210{10, 32, 10, 0, 0}, bgr8{8, 24, 8, 0, 1}, rgb8{8, 24, 8, 0, 0}, mono10{10, 16, 16, 0, 0},
        mono12{12, 16, 16, 0, 0}, mono14{14, 16, 16, 0, 0}, p12{12, 12, 12, 1, 0}, p10{10, 10, 10, 1, 0},
        p14{14, 14, 14, 1, 0}, bgr12{12, 48, 16, 0, 1}, rgb12{12, 48, 16, 0, 0}, bgr10{10, 48, 16, 0, 1},
        rgb10{10, 48, 16, 0, 0}, bgr14{14, 48, 16, 0, 1}, rgb14{14, 48, 16, 0, 0}, rgba10{10, 64, 16, 0, 0},
        rgba12{12, 64, 16, 0, 0}, rgba14{14, 64, 16, 0, 0}, rgba16{16, 64, 16, 0, 0};
    static const FormatRow* const table[64] = {
        &mono8,  &mono16, &mono32, &mono64, &bgr16,  &bgr16,  &bgrx8,     &bgrx8,     // 01-08
        &bgr48,  &mono16, &mono16, &rgbx8,  &rgbx8,  &rgb48,  &bgr101210, &rgb101210, // 09-10
        &bgr8,   &rgb8,   &mono10, &mono12, &mono14, &mono8,  &mono10,    &mono12,    // 11-18
        &mono14, &mono16, &p12,    &bgr12,  &rgb12,  &mono16, &p12,       &rgb8,      // 19-20
        &p10,    &p14,    &rgbx8,  &rgba10, &rgba12, &rgba14, &rgba16,    &mono8,     // 21-28
        &mono8,  &mono8,  &mono8,  &mono10, &mono10, &mono10, &mono10,    &mono12,    // 29-30
        &mono12, &mono12, &mono12, &mono14, &mono14, &mono14, &mono14,    &mono16,    // 31-38
        &mono16, &mono16, &mono16, &bgr10,  &rgb10,  &bgr14,  &rgb14,     &p12,       // 39-40
    };
    if (code < 0xC0022601u || code > 0xC0022640u)
        return nullptr;
    return table[code - 0xC0022601u];
}

ZnxStatus formatProperty(uint32_t code, uint32_t* out, ErrInfo* e, const char* routine,
                         uint8_t FormatRow::*field)
{
    const FormatRow* row = formatRow(code);
    if (row == nullptr)
        return SXN_Fail(e, routine, ZNX_STATUS_BAD_PARAMETER, "Unknown Destination Format [0x%x]", code);
    *out = row->*field;
    return ZNX_STATUS_OK;
}

// Flags lock of a buffer, released on every way out.
class FlagsLock {
public:
    FlagsLock(ZHC_Buffer* b, ErrInfo* e) : b_(b), e_(e) { status_ = VHL_SpinLockAcquire(b->psFlagsLock, e); }
    ~FlagsLock()
    {
        if (status_ == ZNX_STATUS_OK)
            VHL_SpinLockRelease(b_->psFlagsLock, e_);
    }
    FlagsLock(const FlagsLock&) = delete;
    FlagsLock& operator=(const FlagsLock&) = delete;
    ZnxStatus status() const { return status_; }

private:
    ZHC_Buffer* b_;
    ErrInfo* e_;
    ZnxStatus status_;
};

uint8_t* blockAddress(const DVA_Buffer* b)
{
    return b && b->psDvaLock ? reinterpret_cast<uint8_t*>(b->psDvaLock->ullAddress) : nullptr;
}

uint64_t blockSize(const DVA_Buffer* b)
{
    return b && b->psDvaLock ? b->psDvaLock->ullSize : 0;
}

// Allocates the block's memory (aligned, filled) and records it as the block's address.
ZnxStatus blockAllocate(DVA_Buffer* b, DVA_Drv* drv, uint64_t size, uint32_t alignment, uint8_t fill)
{
    ZnxStatus st = DVA_DvaMemAlloc(&b->psDvaMem, drv, size, alignment, DVA_MEM_FLAG_FILL, fill);
    if (st != ZNX_STATUS_OK)
        return st;
    b->psDvaLock->ullAddress = reinterpret_cast<uint64_t>(b->psDvaMem->pvAligned);
    b->psDvaLock->ullSize = size;
    return ZNX_STATUS_OK;
}

void destroyBlock(DVA_Buffer*& b)
{
    if (b)
        DVA_DvaBufferDestroy(&b);
    b = nullptr;
}

void destroyRecord(ZHC_Buffer* b)
{
    for (auto& d : b->apsData)
        destroyBlock(d);
    for (auto& m : b->apsMeta)
        destroyBlock(m);
    destroyBlock(b->psProgram);
    if (b->psFlagsLock)
        VHL_SpinLockDestroy(&b->psFlagsLock, nullptr);
    void* p = b;
    VHL_Free(&p);
}

uint32_t roundUp(uint64_t value, uint32_t multiple)
{
    if (multiple == 0)
        return static_cast<uint32_t>(value);
    return static_cast<uint32_t>((value + multiple - 1) / multiple * multiple);
}

} // namespace

// ---- destination formats -------------------------------------------------------------------

ZnxStatus ZHC_DstFormatToBitsPerPixelIn(uint32_t f, uint32_t* o, ErrInfo* e)
{
    return formatProperty(f, o, e, "ZHC_DstFormatToBitsPerPixelIn", &FormatRow::in);
}
ZnxStatus ZHC_DstFormatToBitsPerPixelOut(uint32_t f, uint32_t* o, ErrInfo* e)
{
    return formatProperty(f, o, e, "ZHC_DstFormatToBitsPerPixelOut", &FormatRow::out);
}
ZnxStatus ZHC_DstFormatToBitsPerPlane(uint32_t f, uint32_t* o, ErrInfo* e)
{
    return formatProperty(f, o, e, "ZHC_DstFormatToBitsPerPlane", &FormatRow::plane);
}
ZnxStatus ZHC_DstFormatIsPacked(uint32_t f, uint32_t* o, ErrInfo* e)
{
    return formatProperty(f, o, e, "ZHC_DstFormatIsPacked", &FormatRow::packed);
}
ZnxStatus ZHC_DstFormatIsBGR(uint32_t f, uint32_t* o, ErrInfo* e)
{
    return formatProperty(f, o, e, "ZHC_DstFormatIsBGR", &FormatRow::bgr);
}

// ---- buffer records --------------------------------------------------------------------------

namespace {

// The buffer counts a ring is built of: asked by the build and by the ring's judgement alike.
ZnxStatus bufferCountRefusal(uint32_t count, ErrInfo* e)
{
    if (count == 0)
        return SXN_Fail(e, "ZHC_BufferCreateAll", ZNX_STATUS_BAD_PARAMETER, "Must Create at Least 1 Buffer");
    return ZNX_STATUS_OK;
}

} // namespace

ZnxStatus ZHC_BufferCreateAll(ZHC_Buffer** ppsFirst, DVA_Drv* drv, uint32_t count, uint32_t blocks,
                              uint32_t flags, const ZhcDmaParams* dma, const ZhcTimestampDesc* desc,
                              ErrInfo* e)
{
    if (ZnxStatus refused = bufferCountRefusal(count, e); refused != ZNX_STATUS_OK)
        return refused;
    *ppsFirst = nullptr;
    ZHC_Buffer* first = nullptr;
    ZHC_Buffer* last = nullptr;
    auto undo = [&](ZnxStatus st) {
        for (ZHC_Buffer* b = first; b;) {
            ZHC_Buffer* next = b->psNext;
            destroyRecord(b);
            b = next;
        }
        return st;
    };
    for (uint32_t i = 0; i < count; ++i) {
        void* p = nullptr;
        if (VHL_Calloc(&p, sizeof(ZHC_Buffer)) != ZNX_STATUS_OK)
            return undo(
                SXN_Fail(e, "ZHC_BufferCreateAll", ZNX_STATUS_NO_MEMORY, "Failed to Allocate ZHC_Buffer"));
        auto* b = static_cast<ZHC_Buffer*>(p);
        // Linked (open chain) at once, so that a failure below frees it with the others.
        if (last)
            last->psNext = b, b->psPrev = last;
        else
            first = b;
        last = b;
        b->sTimestamp = *desc;
        ZnxStatus st = DVA_DvaBufferCreate(&b->psProgram, drv, DVA_LOCK_RISC, e);
        for (uint32_t j = 0; st == ZNX_STATUS_OK && j < blocks && j < 2; ++j)
            st = DVA_DvaBufferCreate(&b->apsData[j], drv, flags | DVA_LOCK_IMAGE, e);
        if (desc->ulMetaBytesPerLine || desc->ulMetaBytesPerImage)
            for (uint32_t j = 0; st == ZNX_STATUS_OK && j < blocks && j < 2; ++j)
                st = DVA_DvaBufferCreate(&b->apsMeta[j], drv, DVA_LOCK_IMAGE, e);
        if (st == ZNX_STATUS_OK)
            st = VHL_SpinLockCreate(&b->psFlagsLock, "ZHC_Buffer Flags", e);
        if (st != ZNX_STATUS_OK)
            return undo(st);
        b->sDma = *dma;
        b->ulBlockCount = blocks;
        b->ulMaxMerge = 4096;
        b->ulMergeAlign = 64;
        b->ulStatus = 1;
    }
    last->psNext = first;
    first->psPrev = last;
    *ppsFirst = first;
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferDestroy(ZHC_Buffer** ppsFirst, ZHC_Buffer* b, ErrInfo* e)
{
    if (ppsFirst == nullptr)
        return SXN_Fail(e, "ZHC_BufferDestroy", ZNX_STATUS_BAD_PARAMETER, "NULL ppsZhcBuffer Pointer");
    if (b == nullptr)
        return SXN_Fail(e, "ZHC_BufferDestroy", ZNX_STATUS_BAD_PARAMETER, "NULL *ppsZhcBuffer Pointer");
    if (b->psNext == b) {
        *ppsFirst = nullptr;
    } else {
        b->psPrev->psNext = b->psNext;
        b->psNext->psPrev = b->psPrev;
        *ppsFirst = b->psNext;
    }
    ZHC_BufferUnlock(b, e);
    destroyRecord(b);
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferDestroyAll(ZHC_Buffer** ppsFirst, ErrInfo* e)
{
    if (ppsFirst == nullptr)
        return SXN_Fail(e, "ZHC_BufferDestroyAll", ZNX_STATUS_BAD_PARAMETER, "NULL ppZhcBufferFirst Pointer");
    if (*ppsFirst == nullptr)
        return SXN_Fail(e, "ZHC_BufferDestroyAll", ZNX_STATUS_BAD_PARAMETER,
                        "NULL *ppZhcBufferFirst Pointer");
    while (*ppsFirst)
        ZHC_BufferDestroy(ppsFirst, *ppsFirst, e);
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferClearProcFlags(ZHC_Buffer* b, ErrInfo* e)
{
    if (b == nullptr)
        return SXN_Fail(e, "ZHC_BufferClearProcFlags", ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    FlagsLock lock(b, e);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    std::memset(b->aulProcFlags, 0, sizeof b->aulProcFlags);
    b->ulStatus = 1;
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferStatusGet(ZHC_Buffer* b, uint32_t* s, ErrInfo* e)
{
    if (b == nullptr)
        return SXN_Fail(e, "ZHC_BufferStatusGet", ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    FlagsLock lock(b, e);
    if (lock.status() == ZNX_STATUS_OK)
        *s = b->ulStatus;
    return lock.status();
}

ZnxStatus ZHC_BufferStatusSet(ZHC_Buffer* b, uint32_t s, ErrInfo* e)
{
    if (b == nullptr)
        return SXN_Fail(e, "ZHC_BufferStatusSet", ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    FlagsLock lock(b, e);
    if (lock.status() == ZNX_STATUS_OK)
        b->ulStatus = s;
    return lock.status();
}

ZnxStatus ZHC_BufferProcFlagGet(ZHC_Buffer* b, uint32_t offset, uint32_t* v, ErrInfo* e)
{
    if (b == nullptr)
        return SXN_Fail(e, "ZHC_BufferProcFlagGet", ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    if (offset / 4 >= 11)
        return ZNX_STATUS_BAD_PARAMETER;
    FlagsLock lock(b, e);
    if (lock.status() == ZNX_STATUS_OK)
        *v = b->aulProcFlags[offset / 4];
    return lock.status();
}

ZnxStatus ZHC_BufferProcFlagSet(ZHC_Buffer* b, uint32_t offset, uint32_t v, ErrInfo* e)
{
    if (b == nullptr)
        return SXN_Fail(e, "ZHC_BufferProcFlagSet", ZNX_STATUS_BAD_PARAMETER, "NULL == psZhcBuffer");
    if (offset / 4 >= 11)
        return ZNX_STATUS_BAD_PARAMETER;
    FlagsLock lock(b, e);
    if (lock.status() == ZNX_STATUS_OK)
        b->aulProcFlags[offset / 4] = v;
    return lock.status();
}

ZnxStatus ZHC_BufferMemset(ZHC_Buffer** pp, uint8_t value, ErrInfo* e)
{
    if (pp == nullptr)
        return SXN_Fail(e, "ZHC_BufferMemset", ZNX_STATUS_BAD_PARAMETER, "NULL ppsZhcBuffer Pointer");
    if (*pp == nullptr)
        return SXN_Fail(e, "ZHC_BufferMemset", ZNX_STATUS_BAD_PARAMETER, "NULL *ppsZhcBuffer Pointer");
    for (uint32_t j = 0; j < (*pp)->ulBlockCount && j < 2; ++j)
        if (uint8_t* a = blockAddress((*pp)->apsData[j]))
            std::memset(a, value, blockSize((*pp)->apsData[j]));
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferMemsetAll(ZHC_Buffer** pp, uint32_t count, uint8_t value, ErrInfo* e)
{
    if (pp == nullptr)
        return SXN_Fail(e, "ZHC_BufferMemsetAll", ZNX_STATUS_BAD_PARAMETER, "NULL ppZhcBufferFirst Pointer");
    if (*pp == nullptr)
        return SXN_Fail(e, "ZHC_BufferMemsetAll", ZNX_STATUS_BAD_PARAMETER, "NULL *ppZhcBufferFirst Pointer");
    ZHC_Buffer* b = *pp;
    for (uint32_t i = 0; i < count; ++i, b = b->psNext)
        ZHC_BufferMemset(&b, value, e);
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferLock(ZHC_Buffer* b, DVA_BufferList* list, ErrInfo* e)
{
    for (uint32_t j = 0; j < b->ulBlockCount && j < 2; ++j) {
        ZnxStatus st = DVA_DvaBufferLock(b->apsData[j], list);
        if (st != ZNX_STATUS_OK) {
            SXN_Fail(e, "ZHC_BufferLock", ZNX_STATUS_SYSTEM_FAILURE,
                     "DVA_BufferLock Failed with ErrCode 0x%08x", static_cast<unsigned>(st));
            for (uint32_t k = 0; k <= j && k < 2; ++k) {
                if (k < j)
                    DVA_DvaBufferUnlock(b->apsData[k]);
                if (b->apsMeta[k] && k < j)
                    DVA_DvaBufferUnlock(b->apsMeta[k]);
            }
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
        if (b->apsMeta[j] && (st = DVA_DvaBufferLock(b->apsMeta[j], list)) != ZNX_STATUS_OK) {
            SXN_Fail(e, "ZHC_BufferLock", ZNX_STATUS_SYSTEM_FAILURE,
                     "DVA_Bufferlock Failed to Lock MetaData Buffer %d: ErrCode 0x%08x",
                     static_cast<int>(j + 1), static_cast<unsigned>(st));
            for (uint32_t k = 0; k <= j; ++k) {
                DVA_DvaBufferUnlock(b->apsData[k]);
                if (b->apsMeta[k] && k < j)
                    DVA_DvaBufferUnlock(b->apsMeta[k]);
            }
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
    }
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_BufferUnlock(ZHC_Buffer* b, ErrInfo* e)
{
    ZnxStatus st;
    if (b->psProgram && (st = DVA_DvaBufferUnlock(b->psProgram)) != ZNX_STATUS_OK)
        return SXN_Fail(e, "ZHC_BufferUnlock", ZNX_STATUS_SYSTEM_FAILURE,
                        "DVA_BufferUnlock Failed to Unlock RISC Buffer: ErrCode 0x%08x",
                        static_cast<unsigned>(st));
    for (uint32_t j = 0; j < 2; ++j) {
        if (b->apsData[j] && (st = DVA_DvaBufferUnlock(b->apsData[j])) != ZNX_STATUS_OK)
            return SXN_Fail(e, "ZHC_BufferUnlock", ZNX_STATUS_SYSTEM_FAILURE,
                            "DVA_BufferUnlock Failed to Unlock DMA Buffer %d: ErrCode 0x%08x",
                            static_cast<int>(j + 1), static_cast<unsigned>(st));
        if (b->apsMeta[j] && (st = DVA_DvaBufferUnlock(b->apsMeta[j])) != ZNX_STATUS_OK)
            return SXN_Fail(e, "ZHC_BufferUnlock", ZNX_STATUS_SYSTEM_FAILURE,
                            "DVA_BufferUnlock Failed to Unlock MetaData Buffer %d: ErrCode 0x%08x",
                            static_cast<int>(j + 1), static_cast<unsigned>(st));
    }
    return ZNX_STATUS_OK;
}

// ---- DMA program generation --------------------------------------------------------------

namespace {

struct LogEntry {
    uint64_t length;
    uint64_t offset;
    uint32_t block;
};
struct PhysEntry {
    uint64_t length;
    uint64_t address;
};

const DVA_Buffer* logicalBlock(const ZHC_Buffer* b, uint32_t index)
{
    return index < 2 ? b->apsData[index] : b->apsMeta[index - 2];
}

// Row of line j, tap m, in the buffer, by the vertical tap order mode.
bool rowOf(const ZHC_Buffer* b, uint64_t j, uint64_t m, uint64_t lv, uint64_t* r)
{
    const uint64_t h = b->ulImageLines;
    switch (b->ulVTapMode) {
    case 0:
        *r = m * lv + j;
        return true;
    case 1:
        *r = h - m * lv - j - 1;
        return true;
    case 2:
        *r = (m % 2) ? lv + j : lv - j - 1;
        return true;
    case 3:
        *r = (m % 2) ? h - j - 1 : j;
        return true;
    case 4: {
        // Interlaced camera captured as whole frames: the first field fills the even rows,
        // the second the odd rows in order (and, for an odd height, the last row).
        const uint64_t half = h / 2;
        if (j < half)
            *r = 2 * j;
        else
            *r = (j - half < half) ? 2 * (j - half) + 1 : h - 1;
        return true;
    }
    default:
        return false;
    }
}

ZnxStatus genLogical(const ZHC_Buffer* b, std::vector<LogEntry>& out, ErrInfo* e)
{
    const uint64_t n = b->ulBlockCount, h = b->ulImageLines, images = b->ulImagesPerBuffer;
    const uint64_t capacity = 2 * n * h * images;
    const uint64_t v = b->ullVTaps ? b->ullVTaps : 1;
    const uint64_t lv = h / v;
    const uint64_t M = b->sTimestamp.ulMetaBytesPerLine, S = b->sTimestamp.ulMetaBytesPerImage;
    out.clear();
    out.reserve(capacity);
    auto append = [&](LogEntry entry) {
        if (out.size() >= capacity)
            return SXN_Fail(e, "ZHC_RiscAlpLogAppend", ZNX_STATUS_BAD_PARAMETER, "ALP Buffer Overrun");
        out.push_back(entry);
        return ZNX_STATUS_OK;
    };
    for (uint64_t i = 0; i < images; ++i) {
        const uint64_t base = i * b->ullBytesPerImage + b->ullXOffset;
        for (uint64_t j = 0; j < lv; ++j) {
            for (uint64_t k = 0; k < v; ++k) {
                const uint64_t m = b->ulDescending ? v - k - 1 : k;
                uint64_t r = 0;
                if (!rowOf(b, j, m, lv, &r))
                    return SXN_Fail(e, "ZHC_RiscGenLogVirt", ZNX_STATUS_BAD_PARAMETER,
                                    "Unrecognised ZHC_DMA_DIR [0x%08x]", b->ulVTapMode);
                for (uint32_t blk = 0; blk < n; ++blk) {
                    ZnxStatus st;
                    if (M > 0 && (st = append({M, M * r, blk + 2})) != ZNX_STATUS_OK)
                        return st;
                    if ((st = append({b->ullLineTransfer, base + r * b->ullLinePitch, blk})) != ZNX_STATUS_OK)
                        return st;
                }
            }
        }
        if (S > 0)
            for (uint32_t blk = 0; blk < n; ++blk) {
                const ZnxStatus st = append({S, M * h, blk + 2});
                if (st != ZNX_STATUS_OK)
                    return st;
            }
    }
    return ZNX_STATUS_OK;
}

ZnxStatus genPhysical(const ZHC_Buffer* b, const std::vector<LogEntry>& logical, std::vector<PhysEntry>& out,
                      uint64_t* changes, ErrInfo* e)
{
    out.clear();
    *changes = 0;
    uint64_t previous = 0;
    bool first = true;
    for (const LogEntry& le : logical) {
        const DVA_Buffer* blk = logicalBlock(b, le.block);
        if (!blk || !blk->psDvaLock || !blk->psDvaLock->psSgInfo)
            return SXN_Fail(e, "ZHC_RiscGetNextPage", ZNX_STATUS_BAD_PARAMETER,
                            "Scatter-Gather Table Overrun");
        const SgInfoHeader* sg = blk->psDvaLock->psSgInfo;
        // Find the table entry holding the offset.
        uint64_t idx = 0, entryStart = 0;
        while (idx < sg->ullEntryCount && entryStart + sg->psEntries[idx].ullLength <= le.offset)
            entryStart += sg->psEntries[idx++].ullLength;
        uint64_t inEntry = le.offset - entryStart;
        uint64_t left = le.length;
        while (left > 0) {
            if (idx >= sg->ullEntryCount)
                return SXN_Fail(e, "ZHC_RiscGetNextPage", ZNX_STATUS_BAD_PARAMETER,
                                "Scatter-Gather Table Overrun");
            const SgInfoEntry& entry = sg->psEntries[idx];
            if (entry.ullPhysical % 4 != 0)
                return SXN_Fail(e, "ZHC_RiscGetNextPage", ZNX_STATUS_BAD_PARAMETER,
                                "Scatter-Gather Table Alignment Error");
            const uint64_t address = entry.ullPhysical + inEntry;
            uint64_t piece = std::min(left, entry.ullLength - inEntry);
            if (address % 128 != 0)
                piece = std::min(piece, 128 - address % 128);
            if (address == 0)
                return SXN_Fail(e, "ZHC_RiscGenLogPhys", ZNX_STATUS_BAD_PARAMETER,
                                "Invalid Transfer Start Address");
            if (b->ulTransferSize && address % b->ulTransferSize != 0)
                return SXN_Fail(
                    e, "ZHC_RiscGenLogPhys", ZNX_STATUS_BAD_PARAMETER,
                    "Invalid Transfer Start Address Alignment\nPhysAddr= 0x%08x, BytesPerTransfer=%d",
                    static_cast<unsigned>(address), static_cast<int>(b->ulTransferSize));
            const uint64_t key = (address ^ 0x40) >> 1;
            if (first || key != previous)
                ++*changes;
            previous = key;
            first = false;
            out.push_back({piece, address});
            left -= piece;
            inEntry += piece;
            if (inEntry == entry.ullLength)
                ++idx, inEntry = 0;
        }
    }
    return ZNX_STATUS_OK;
}

void mergeTransfers(const ZHC_Buffer* b, std::vector<PhysEntry>& list)
{
    if (b->ulPitch % 16 != 0 || list.empty())
        return;
    size_t w = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        PhysEntry& p = list[w];
        const PhysEntry& c = list[i];
        if (p.address + p.length == c.address && p.length + c.length <= b->ulMaxMerge &&
            p.address % b->ulMergeAlign == 0)
            p.length += c.length;
        else
            list[++w] = c;
    }
    list.resize(w + 1);
}

// Writes instructions into the program block's pages, linking pages when one fills.
class ProgramWriter {
public:
    ProgramWriter(const SgInfoHeader* sg, uint8_t* virt) : sg_(sg), virt_(virt)
    {
        left_ = sg->psEntries[0].ullLength;
    }
    ZnxStatus put(uint32_t w0, uint32_t w1, bool last, ErrInfo* e)
    {
        if (!last && left_ == 8) {
            if (page_ + 1 >= sg_->ullEntryCount)
                return SXN_Fail(e, "ZHC_RiscPageCheckAndUpdate", ZNX_STATUS_BAD_PARAMETER,
                                "Scatter-Gather Page Count Overrun (%p) 0x%x <= 0x%x",
                                static_cast<void*>(virt_), static_cast<unsigned>(sg_->ullEntryCount),
                                static_cast<unsigned>(page_ + 1));
            const uint64_t target = sg_->psEntries[page_ + 1].ullPhysical;
            write(kLink + static_cast<uint32_t>((target >> 32) & 0xFFFF), static_cast<uint32_t>(target));
            ++page_;
            left_ = sg_->psEntries[page_].ullLength;
        }
        if (left_ < 8)
            return SXN_Fail(e, "ZHC_RiscPageCheckAndUpdate", ZNX_STATUS_BAD_PARAMETER,
                            "Scatter-Gather Page Count Overrun (%p) 0x%x <= 0x%x", static_cast<void*>(virt_),
                            static_cast<unsigned>(sg_->ullEntryCount), static_cast<unsigned>(page_));
        lastInstruction_ = virt_;
        write(w0, w1);
        return ZNX_STATUS_OK;
    }
    uint8_t* lastInstruction() const { return lastInstruction_; }

private:
    void write(uint32_t w0, uint32_t w1)
    {
        std::memcpy(virt_, &w0, 4);
        std::memcpy(virt_ + 4, &w1, 4);
        virt_ += 8;
        left_ -= 8;
    }
    const SgInfoHeader* sg_;
    uint8_t* virt_;
    uint64_t page_ = 0;
    uint64_t left_;
    uint8_t* lastInstruction_ = nullptr;
};

ZnxStatus genProgram(ZHC_Buffer* b, const std::vector<PhysEntry>& pieces, uint64_t changes, ErrInfo* e)
{
    static const char* kR = "ZHC_RiscGenPhysPhys";
    const uint64_t a = pieces.size() + changes;
    const uint64_t bytes = (a + 2 * (a / 4096) + 32) * 8;
    DVA_Drv* drv = b->psProgram->psDvaLock->psDvaDrv;
    if (b->psProgram->psDvaMem) {
        // A rebuilt program starts from a fresh block.
        while (b->psProgram->psDvaLock && b->psProgram->psDvaLock->psSgInfo)
            DVA_DvaBufferUnlock(b->psProgram);
        DVA_DvaBufferDestroy(&b->psProgram);
        ZnxStatus st = DVA_DvaBufferCreate(&b->psProgram, drv, DVA_LOCK_RISC, e);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    ZnxStatus st = blockAllocate(b->psProgram, drv, bytes, 64, 0);
    if (st == ZNX_STATUS_OK)
        st = DVA_DvaBufferLock(b->psProgram, nullptr);
    if (st != ZNX_STATUS_OK)
        return st;
    const SgInfoHeader* sg = b->psProgram->psDvaLock->psSgInfo;
    uint8_t* virt = blockAddress(b->psProgram);
    const uint64_t firstLength = sg->psEntries[0].ullLength;
    if (firstLength < 16)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Physical RISC page is too small ?");
    if (sg->ullEntryCount > 1 && firstLength % 8 != 0)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER,
                        "Unaligned ByteCount in Risc Page\nRiscPageBytesLeft= 0x%08x, BytesPerInstruction=%d",
                        static_cast<unsigned>(firstLength), 8);
    if (reinterpret_cast<uintptr_t>(virt) % 8 != 0)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER,
                        "Unaligned Virtual Address\nVirtAddr= %p, BytesPerInstruction=%d",
                        static_cast<void*>(virt), 8);
    if (sg->psEntries[0].ullPhysical % 8 != 0)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Unaligned Physical Address");
    b->ullFirstInstrPhys = sg->psEntries[0].ullPhysical;
    b->ullFirstInstrVirt = reinterpret_cast<uint64_t>(virt);

    ProgramWriter w(sg, virt);
    uint32_t upper = pieces.empty() ? 0 : static_cast<uint32_t>(pieces[0].address >> 32);
    if ((st = w.put(kFirstUpper, upper, false, e)) != ZNX_STATUS_OK)
        return st;
    for (const PhysEntry& p : pieces) {
        uint64_t address = p.address, units = p.length;
        while (units > 0) {
            uint64_t u = std::min<uint64_t>(units, 4096);
            u = std::min<uint64_t>(u, kPage - address % kPage);
            const uint32_t hi = static_cast<uint32_t>(address >> 32);
            if (hi != upper) {
                if ((st = w.put(kUpper, hi, false, e)) != ZNX_STATUS_OK)
                    return st;
                upper = hi;
            }
            if ((st = w.put(kTransfer + static_cast<uint32_t>(u), static_cast<uint32_t>(address), false,
                            e)) != ZNX_STATUS_OK)
                return st;
            address += u;
            units -= u;
        }
    }
    if ((st = w.put(kEnd, 0, true, e)) != ZNX_STATUS_OK)
        return st;
    b->ullLastInstrVirt = reinterpret_cast<uint64_t>(w.lastInstruction());
    return ZNX_STATUS_OK;
}

uint32_t* lastWords(const ZHC_Buffer* b)
{
    return reinterpret_cast<uint32_t*>(b->ullLastInstrVirt);
}

void writeJump(ZHC_Buffer* from, const ZHC_Buffer* to)
{
    uint32_t* w = lastWords(from);
    w[0] = kJump + static_cast<uint32_t>((to->ullFirstInstrPhys >> 32) & 0xFFFF);
    w[1] = static_cast<uint32_t>(to->ullFirstInstrPhys);
}

} // namespace

ZnxStatus ZHC_RiscGen(ZHC_Buffer* b, ErrInfo* e)
{
    // The lists grow with the buffer's size: a ring the memory cannot hold fails its build (and the
    // commit that asked for it), where an exception would end the client's program.
    try {
        std::vector<LogEntry> logical;
        std::vector<PhysEntry> physical;
        uint64_t changes = 0;
        ZnxStatus st = genLogical(b, logical, e);
        if (st == ZNX_STATUS_OK)
            st = genPhysical(b, logical, physical, &changes, e);
        if (st != ZNX_STATUS_OK)
            return st;
        mergeTransfers(b, physical);
        return genProgram(b, physical, changes, e);
    } catch (const std::bad_alloc&) {
        return SXN_Fail(e, "ZHC_RiscGen", ZNX_STATUS_NO_MEMORY, "Failed to Allocate the DMA Program");
    }
}

ZnxStatus ZHC_RiscCodeChainStartCheck(uint32_t s, ErrInfo* e)
{
    if (s == 0)
        return SXN_Fail(e, "ZHC_RiscCodeChain", ZNX_STATUS_BAD_PARAMETER, "0 == uiAcqBufferStart");
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_RiscCodeChain(ZHC_Buffer* first, ZHC_Buffer** ppsStart, uint32_t s, bool continuous, ErrInfo* e)
{
    static const char* kR = "ZHC_RiscCodeChain";
    if (first == nullptr)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL ZhcBuffer First Pointer");
    if (first->ullLastInstrVirt == 0)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL Last Virtual Address Pointer");
    if (ZnxStatus refused = ZHC_RiscCodeChainStartCheck(s, e); refused != ZNX_STATUS_OK)
        return refused;
    ZHC_Buffer* start = first;
    for (uint32_t i = 1; i < s; ++i)
        start = start->psNext;
    *ppsStart = start;
    for (ZHC_Buffer* b = start; b->psNext != start; b = b->psNext) {
        if (b->ullLastInstrVirt == 0)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL Last Virtual Address Pointer");
        const uint32_t op = lastWords(b)[0];
        if (op == kEnd)
            writeJump(b, b->psNext);
        else if ((op & 0xFFFF0000u) != kJump)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Last Instruction Not Found");
        else
            writeJump(b, b->psNext); // a jump stays a jump to the successor
    }
    ZHC_Buffer* tail = start->psPrev;
    uint32_t* w = lastWords(tail);
    const uint32_t op = w[0];
    if (continuous) {
        if (op != kEnd && (op & 0xFFFF0000u) != kJump)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Last Instruction Not Found");
        writeJump(tail, start);
    } else {
        if (op != kEnd && (op & 0xFFFF0000u) != kJump)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Jump Instruction Not Found");
        w[0] = kEnd;
        w[1] = 0;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_RiscCodeFlush(ZHC_Buffer* first, ErrInfo* e)
{
    if (first == nullptr)
        return SXN_Fail(e, "ZHC_RiscCodeFlush", ZNX_STATUS_BAD_PARAMETER, "NULL ZhcBuffer First Pointer");
    ZHC_Buffer* b = first;
    do {
        if (DVA_DvaBufferFlush(b->psProgram) != ZNX_STATUS_OK)
            return SXN_Fail(e, "ZHC_RiscCodeFlush", ZNX_STATUS_SYSTEM_FAILURE,
                            "DVA_DvaBufferFlush: Failed to Flush RISC buffer into Physical Memory");
        b = b->psNext;
    } while (b != first);
    return ZNX_STATUS_OK;
}

ZnxStatus ZHC_PropertyGet(char* value, uint64_t size, const char* text, const char* name, ErrInfo* e)
{
    static const char* kR = "ZHC_PropertyGet";
    if (value == nullptr)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL PropValue Pointer");
    if (text == nullptr)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL PropString Pointer");
    if (name == nullptr)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL Prop Pointer");
    std::vector<std::string> tokens;
    std::string current;
    for (const char* p = text; *p; ++p) {
        if (*p == '=' || *p == '\n') {
            if (!current.empty())
                tokens.push_back(current), current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    for (size_t i = 0; i < tokens.size(); i += 2) {
        if (tokens[i] != name)
            continue;
        if (i + 1 >= tokens.size())
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_ARGUMENT, "Invalid board property found in FLASH");
        // Always terminated, however small the caller's buffer.
        if (size > 0) {
            const size_t n = std::min<uint64_t>(tokens[i + 1].size(), size - 1);
            std::memcpy(value, tokens[i + 1].data(), n);
            value[n] = '\0';
        }
        return ZNX_STATUS_OK;
    }
    if (size > 0)
        value[0] = '\0';
    return ZNX_STATUS_OK;
}

// ---- application destinations by physical pages ------------------------------------------

namespace {

struct PhysPage {
    uint64_t ullAddress;
    uint64_t ullLength;
};
struct PhysEntryIn {
    const PhysPage* psPages;
    uint64_t ullContext;
};

void freeTable(SgInfoHeader*& table)
{
    if (table == nullptr)
        return;
    void* entries = table->psEntries;
    if (entries)
        VHL_Free(&entries);
    void* header = table;
    VHL_Free(&header);
    table = nullptr;
}

// A copy of a table, owned by whoever takes it (a block's lock frees it at unlock).
SgInfoHeader* copyTable(const SgInfoHeader* from)
{
    void* header = nullptr;
    void* entries = nullptr;
    const uint64_t n = from->ullEntryCount ? from->ullEntryCount : 1;
    if (VHL_Calloc(&header, sizeof(SgInfoHeader)) != ZNX_STATUS_OK)
        return nullptr;
    if (VHL_Calloc(&entries, n * sizeof(SgInfoEntry)) != ZNX_STATUS_OK) {
        VHL_Free(&header);
        return nullptr;
    }
    auto* t = static_cast<SgInfoHeader*>(header);
    *t = *from;
    t->psEntries = static_cast<SgInfoEntry*>(entries);
    std::memcpy(t->psEntries, from->psEntries, from->ullEntryCount * sizeof(SgInfoEntry));
    return t;
}

} // namespace

// ---- building the channel's ring ------------------------------------------------------------

namespace {

// A length subsampled by a ZNX_ACQ_X* code (lines are subsampled with the same codes as pixels);
// false for another code.
bool subsampled(uint32_t length, uint32_t mode, uint32_t* out)
{
    const uint32_t step = mode == ZNX_ACQ_X1   ? 1
                          : mode == ZNX_ACQ_X2 ? 2
                          : mode == ZNX_ACQ_X4 ? 4
                          : mode == ZNX_ACQ_X8 ? 8
                                               : 0;
    if (step == 0)
        return false;
    *out = (length + step - 1) / step;
    return true;
}

// Pixels per line and lines of one image of the buffers built for `B`: subsampled, binned, and
// halved for one field of an interlaced camera.
ZnxStatus imageSize(const SxnLogical& B, ErrInfo* e, uint32_t* pulWidth, uint32_t* pulLines)
{
    static const char* kR = "SXN_ZhcBufferInit";
    auto sub = [&](uint32_t length, uint32_t mode, uint32_t* out) {
        if (!subsampled(length, mode, out))
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE, "Invalid Pixel SubSampling Mode (0x%08x)", mode);
        return ZNX_STATUS_OK;
    };
    uint32_t w = 0, h = 0;
    ZnxStatus st;
    // Lines are subsampled with the same codes as pixels.
    if ((st = sub(B.ulRoiXlength, B.ulAcqXsub, &w)) != ZNX_STATUS_OK ||
        (st = sub(B.ulRoiYlength, B.ulAcqYsub, &h)) != ZNX_STATUS_OK)
        return st;
    if (B.ulCamXbinning == 0 || B.ulCamYbinning == 0)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE, "Invalid Binning (0)");
    w /= B.ulCamXbinning;
    h /= B.ulCamYbinning;
    if (B.ulCamFormat == ZNX_CAM_INTERLACED && B.ulAcqFieldMode >= ZNX_ACQ_FIELD_12 &&
        B.ulAcqFieldMode <= ZNX_ACQ_FIELD_NEXT)
        h /= 2;
    *pulWidth = w;
    *pulLines = h;
    return ZNX_STATUS_OK;
}

// The line pitch of buffers of `n` blocks: a line of `lineBytes` (internal buffers: the image line
// rounded to the transfer size; the application's: its own line length) split over the blocks.
uint32_t blockPitch(uint32_t lineBytes, uint32_t n, uint32_t transfer)
{
    return roundUp(lineBytes / n, transfer);
}

// The vertical tap order a buffer's program lays its lines in (genLogical's rowOf).
ZnxStatus vtapMode(const SxnLogical& B, uint32_t* pulMode, ErrInfo* e)
{
    if (B.ulCamFormat == ZNX_CAM_INTERLACED &&
        (B.ulAcqFieldMode == ZNX_ACQ_FRAME_12 || B.ulAcqFieldMode == ZNX_ACQ_FRAME_21)) {
        *pulMode = 4;
        return ZNX_STATUS_OK;
    }
    switch (B.ulCamVtapDir) {
    case ZNX_CAM_VTAP_TOP:
        *pulMode = 0;
        return ZNX_STATUS_OK;
    case ZNX_CAM_VTAP_BOTTOM:
        *pulMode = 1;
        return ZNX_STATUS_OK;
    case ZNX_CAM_VTAP_DIVERGE:
        *pulMode = 2;
        return ZNX_STATUS_OK;
    case ZNX_CAM_VTAP_CONVERGE:
        *pulMode = 3;
        return ZNX_STATUS_OK;
    default:
        return SXN_Fail(e, "SXN_TapLogInit", ZNX_STATUS_BAD_PARAMETER,
                        "Unrecognised Vertical Tap Direction [0x%08x]", B.ulCamVtapDir);
    }
}

// How every buffer of the ring is laid out for the values to apply, in buffers of `n` blocks. Each
// refusal of a buffer's build that the values decide is here (and in bufferPointers), so that the
// ring's judgement finds it, by this same code, before the ring in force goes.
struct BufferLayout {
    uint32_t bpp, width, height, transfer, lineBytes, lines, pitch, vtapMode;
};

ZnxStatus bufferLayout(SxnChan* psChan, uint32_t n, BufferLayout* out)
{
    static const char* kR = "SXN_ZhcBufferInit";
    const SxnLogical& B = psChan->sParams.sToApply;
    ErrInfo* e = psChan->psErrInfo;
    BufferLayout l{};
    ZnxStatus st = SXN_Specific_DstFormatSupported(psChan);
    if (st != ZNX_STATUS_OK ||
        (st = ZHC_DstFormatToBitsPerPixelOut(B.ulBusFormat, &l.bpp, e)) != ZNX_STATUS_OK ||
        (st = imageSize(B, e, &l.width, &l.height)) != ZNX_STATUS_OK)
        return st;
    l.transfer = B.ulDmaTransferSize ? B.ulDmaTransferSize : 4;
    const uint32_t images = B.ulAcqImagesPerBuffer ? B.ulAcqImagesPerBuffer : 1;
    switch (B.ulDstPtrType) {
    case ZNX_DST_PTR_INTERNAL:
        l.lineBytes = roundUp((uint64_t(l.bpp) * l.width) / 8, l.transfer);
        l.lines = l.height * images;
        break;
    case ZNX_DST_PTR_USER_VIRT:
    case ZNX_DST_PTR_USER_CUDA:
    case ZNX_DST_PTR_USER_PHYS:
        l.lineBytes = B.ulBufDstXlength;
        l.lines = B.ulBufDstYlength;
        break;
    default:
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Unknown Destination Pointer Type (0x%08x)",
                        B.ulDstPtrType);
    }
    l.pitch = blockPitch(l.lineBytes, n, l.transfer);
    if (l.pitch % l.transfer != 0)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER,
                        "The Number of Bytes per Line [%d] MUST be a Multiple of the DMA transfer size [%d]",
                        static_cast<int>(l.pitch), static_cast<int>(l.transfer));
    if ((st = vtapMode(B, &l.vtapMode, e)) != ZNX_STATUS_OK)
        return st;
    *out = l;
    return ZNX_STATUS_OK;
}

// The client's images for buffer `i` of `n` blocks, where the client gives them: refused where the
// client has given none.
ZnxStatus bufferPointers(SxnChan* psChan, uint32_t i, uint32_t n)
{
    static const char* kR = "SXN_ZhcBufferInit";
    const SxnLogical& B = psChan->sParams.sToApply;
    const SxnBufferRing& r = psChan->sBuffers;
    ErrInfo* e = psChan->psErrInfo;
    switch (B.ulDstPtrType) {
    case ZNX_DST_PTR_USER_VIRT:
    case ZNX_DST_PTR_USER_CUDA:
        if (r.psDstVirt == nullptr)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE,
                            "Invalid Virtual Image Buffer Pointer Array Specified");
        for (uint32_t j = 0; j < n; ++j) {
            const uint64_t k = uint64_t(i) * n + j;
            if (k >= r.ulDstVirtCount || r.psDstVirt[k].ullAddress == 0)
                return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE,
                                "Invalid Virtual Image Buffer Pointer Specified");
        }
        return ZNX_STATUS_OK;
    case ZNX_DST_PTR_USER_PHYS:
        if (r.psDstPhys == nullptr)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE,
                            "Invalid Physical Image Buffer Pointer Array Specified");
        for (uint32_t j = 0; j < n; ++j) {
            const uint64_t k = uint64_t(i) * n + j;
            if (k >= r.ulDstPhysCount || r.psDstPhys[k].psSgTable == nullptr)
                return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE,
                                "Invalid Physical Image Buffer Pointer Specified");
        }
        return ZNX_STATUS_OK;
    default:
        return ZNX_STATUS_OK;
    }
}

// A buffer's geometry for the values: the build's, and the judgement's of the client's pages.
void bufferGeometry(const SxnLogical& B, const BufferLayout& l, ZHC_Buffer* b)
{
    b->ulTotalLines = l.lines;
    b->ulPitch = l.pitch;
    b->ulBitsPerPixelOut = l.bpp;
    b->ulDstXOffset = B.ulRoiDstXoffset;
    b->ulDstYOffset = B.ulRoiDstYoffset;
    b->ulImageLineBytes = static_cast<uint32_t>((uint64_t(l.bpp) * l.width) / 8);
    b->ulImageLines = l.height;
    b->ulTransferSize = l.transfer;
    b->ulVInterleave = B.ulCamVtapInterleaveNum ? B.ulCamVtapInterleaveNum : 1;
    b->ulVTapMode = l.vtapMode;
}

ZnxStatus bufferInit(SxnChan* psChan, ZHC_Buffer* b, uint32_t i)
{
    static const char* kR = "SXN_ZhcBufferInit";
    SxnLogical& B = psChan->sParams.sToApply;
    ErrInfo* e = psChan->psErrInfo;
    const uint32_t n = b->ulBlockCount;
    BufferLayout l{};
    ZnxStatus st = bufferLayout(psChan, n, &l);
    if (st != ZNX_STATUS_OK || (st = bufferPointers(psChan, i, n)) != ZNX_STATUS_OK)
        return st;
    psChan->sBuffers.ulWidth = l.width;
    psChan->sBuffers.ulHeight = l.height;
    const SxnBufferRing& r = psChan->sBuffers;
    switch (B.ulDstPtrType) {
    case ZNX_DST_PTR_INTERNAL:
        B.ulBufDstXlength = l.lineBytes;
        B.ulBufDstYlength = l.lines;
        for (uint32_t j = 0; j < n; ++j) {
            if ((st = blockAllocate(b->apsData[j], psChan->psDmaDrv, uint64_t(l.lineBytes) * l.lines, 128,
                                    0xAD)) != ZNX_STATUS_OK)
                return SXN_Fail(e, kR, ZNX_STATUS_NO_MEMORY, "Failed to Allocate Image Buffer");
            b->aullContext[j] = uint64_t(i) << 16 | j;
        }
        break;
    case ZNX_DST_PTR_USER_VIRT:
    case ZNX_DST_PTR_USER_CUDA:
        for (uint32_t j = 0; j < n; ++j) {
            const uint64_t k = uint64_t(i) * n + j;
            b->apsData[j]->psDvaLock->ullAddress = r.psDstVirt[k].ullAddress;
            b->apsData[j]->psDvaLock->ullSize = uint64_t(B.ulBufDstXlength) * B.ulBufDstYlength;
            b->aullContext[j] = r.psDstVirt[k].ullContext;
        }
        break;
    default: // ZNX_DST_PTR_USER_PHYS: bufferLayout has refused any other type
        for (uint32_t j = 0; j < n; ++j) {
            const uint64_t k = uint64_t(i) * n + j;
            // The block takes a copy of the application's pages as its table, as if locked once;
            // its unlock frees the copy and asks nothing of the driver.
            DVA_Lock* lk = b->apsData[j]->psDvaLock;
            if ((lk->psSgInfo = copyTable(r.psDstPhys[k].psSgTable)) == nullptr)
                return SXN_Fail(e, kR, ZNX_STATUS_NO_MEMORY, "Failed to Allocate Image Buffer");
            lk->ulLockCount = 1;
            lk->ullSize = uint64_t(B.ulBufDstXlength) * B.ulBufDstYlength;
            b->aullContext[j] = r.psDstPhys[k].ullContext;
        }
        break;
    }
    bufferGeometry(B, l, b);
    if (B.ulDstPtrType == ZNX_DST_PTR_INTERNAL)
        B.ulBufDstXlength = b->ulPitch;
    return ZNX_STATUS_OK;
}

ZnxStatus metaInit(SxnChan* psChan, ZHC_Buffer* b, const ZhcTimestampDesc* d)
{
    b->sTimestamp = *d;
    if (d->ulMetaBytesPerLine == 0 && d->ulMetaBytesPerImage == 0)
        return ZNX_STATUS_OK;
    const uint64_t size = uint64_t(psChan->sParams.sToApply.ulBufDstYlength) * 16;
    for (uint32_t j = 0; j < b->ulBlockCount; ++j) {
        if (!b->apsMeta[j])
            continue;
        if (blockAllocate(b->apsMeta[j], psChan->psDmaDrv, size ? size : 16, 128, 0xA5) != ZNX_STATUS_OK)
            return SXN_Fail(psChan->psErrInfo, "SXN_ZhcBufferMetaInit", ZNX_STATUS_NO_MEMORY,
                            "Failed to Allocate MetaData Buffer");
        b->aullMetaContext[j] = static_cast<uint64_t>(int64_t(int32_t(0xC0095703u)));
    }
    return ZNX_STATUS_OK;
}

ZnxStatus tapLogInit(SxnChan* psChan, ZHC_Buffer* b)
{
    const SxnLogical& B = psChan->sParams.sToApply;
    b->ulImagesPerBuffer = B.ulAcqImagesPerBuffer ? B.ulAcqImagesPerBuffer : 1;
    b->ullBytesPerImage = blockSize(b->apsData[0]) / b->ulImagesPerBuffer;
    b->ullLineTransfer = roundUp(b->ulImageLineBytes, b->ulTransferSize);
    b->ullLines = b->ulImageLines;
    b->ullXOffset = b->ulDstXOffset;
    b->ullLinePitch = b->ulPitch;
    b->ullVTaps = b->ulVInterleave;
    b->ulDescending = B.ulCamVtapOrder == ZNX_CAM_VTAP_DESCENDING;
    return vtapMode(B, &b->ulVTapMode, psChan->psErrInfo);
}

// The bytes of one buffer's images where the library allocates them (as bufferInit sizes them, before
// the binning and field halving, which only make them smaller): 0 where the images are the
// client's or the settings are refused when the buffers are built.
uint64_t internalImageBytes(const SxnLogical& B)
{
    const FormatRow* format = formatRow(B.ulBusFormat);
    uint32_t w = 0, h = 0;
    if (B.ulDstPtrType != ZNX_DST_PTR_INTERNAL || format == nullptr ||
        !subsampled(B.ulRoiXlength, B.ulAcqXsub, &w) || !subsampled(B.ulRoiYlength, B.ulAcqYsub, &h) ||
        B.ulCamXbinning == 0 || B.ulCamYbinning == 0)
        return 0;
    w /= B.ulCamXbinning;
    h /= B.ulCamYbinning;
    const uint64_t images = B.ulAcqImagesPerBuffer ? B.ulAcqImagesPerBuffer : 1;
    // Saturated: settings no memory holds weigh the most there is, never a wrapped few bytes.
    uint64_t bytes = uint64_t(format->out) * w / 8;
    if (__builtin_mul_overflow(bytes, uint64_t(h), &bytes) || __builtin_mul_overflow(bytes, images, &bytes))
        return std::numeric_limits<uint64_t>::max() / 2;
    return bytes;
}

// The memory a new ring may take, in bytes (vh_memory_budget.h: half the machine's available memory
// and what the process's address-space limit leaves). `freed`: what the ring it replaces gives back
// first. A ring that takes nearly all the memory left starves the machine.
uint64_t memoryForRing(uint64_t freed)
{
    return vh::MemoryForNewAllocation(freed);
}

// The bytes one buffer of the ring takes as the settings ask for it: its record, its DMA program (a
// page at least, and an instruction for every page and two for every line of its images) and its
// images where the library allocates them.
uint64_t bufferBytes(const SxnLogical& B)
{
    const uint64_t images = internalImageBytes(B);
    const uint64_t lines = std::min(
        uint64_t(B.ulRoiYlength) * (B.ulAcqImagesPerBuffer ? B.ulAcqImagesPerBuffer : 1), uint64_t(1) << 40);
    const uint64_t bytes = sizeof(ZHC_Buffer) + 4096 + images / 4096 * 8 + lines * 16;
    return images > std::numeric_limits<uint64_t>::max() - bytes ? std::numeric_limits<uint64_t>::max()
                                                                 : bytes + images;
}

// Whether the ring the settings ask for can be built, judged from its sizes before anything is
// allocated or let go: its buffers against the memory (see memoryForRing), and a ring of the
// client's images against the pointers the client gave for them. A refusal leaves the ring as it
// stands; a ring the memory may just hold is left to the allocations, which fail cleanly.

// The host tap reordering's answer for the images the build is about to lay out, asked before the
// buffers in place go. Values the build itself refuses (and reports) pass here.
ZnxStatus tapRefusal(SxnChan* psChan)
{
    const SxnLogical& B = psChan->sParams.sToApply;
    const uint32_t n = B.ulCamHtapType == ZNX_CAM_HTAP_SPAN ? B.ulCamHtapNum : 1;
    uint32_t bpp = 0, w = 0, h = 0;
    if (psChan->sParams.ulHostProcessingMode == 0 || n == 0 || n > 2 ||
        ZHC_DstFormatToBitsPerPixelOut(B.ulBusFormat, &bpp, nullptr) != ZNX_STATUS_OK ||
        imageSize(B, nullptr, &w, &h) != ZNX_STATUS_OK)
        return ZNX_STATUS_OK;
    const uint32_t transfer = B.ulDmaTransferSize ? B.ulDmaTransferSize : 4;
    const uint32_t lineBytes = B.ulDstPtrType == ZNX_DST_PTR_INTERNAL
                                   ? roundUp((uint64_t(bpp) * w) / 8, transfer)
                                   : B.ulBufDstXlength;
    return SXN_BufferProcessCheck(psChan, {w, h, blockPitch(lineBytes, n, transfer), bpp, B.ulRoiDstXoffset});
}

} // namespace

namespace {

ZnxStatus rebuildBusy(SxnChan* psChan)
{
    return SXN_Fail(psChan->psErrInfo, "SXN_L2R_RiscCalculate", ZNX_STATUS_BUSY,
                    "Cannot Rebuild the Buffers Whilst an Event Callback of the Channel Runs");
}

// Locks a new buffer's blocks: the client's physical images come locked (bufferInit took their
// pages); the rest, and the metadata blocks of every kind, are locked here.
ZnxStatus lockBlocks(SxnChan* psChan, ZHC_Buffer* b)
{
    VHL_SpinLockAcquire(psChan->psUserLockLock, psChan->psErrInfo);
    ZnxStatus st = ZNX_STATUS_OK;
    if (psChan->sParams.sToApply.ulDstPtrType != ZNX_DST_PTR_USER_PHYS) {
        st = ZHC_BufferLock(b, psChan->psUserLocks, psChan->psErrInfo);
    } else {
        for (uint32_t j = 0; j < b->ulBlockCount && j < 2 && st == ZNX_STATUS_OK; ++j)
            if (b->apsMeta[j] && (st = DVA_DvaBufferLock(b->apsMeta[j], nullptr)) != ZNX_STATUS_OK)
                st = SXN_Fail(psChan->psErrInfo, "ZHC_BufferLock", ZNX_STATUS_SYSTEM_FAILURE,
                              "DVA_Bufferlock Failed to Lock MetaData Buffer %d: ErrCode 0x%08x",
                              static_cast<int>(j + 1), static_cast<unsigned>(st));
    }
    VHL_SpinLockRelease(psChan->psUserLockLock, psChan->psErrInfo);
    return st;
}

// A block of a buffer as its lock describes it to the DMA program's walk, without locking or
// allocating anything: the client's own page list for its physical images; for the rest one run of
// pages starting at the block's offset in its first page (pages are page-aligned, so every address
// the walk judges has the same offset within its page, and the same length before the block ends,
// as the locked pages will give it).
class TrialBlock {
public:
    void describe(uint64_t address, uint64_t size)
    {
        entry_ = {kTrialPage + address % kPage, size};
        table_.ullEntryCount = size != 0 ? 1 : 0;
        table_.psEntries = &entry_;
        describePages(&table_, size);
    }
    void describePages(SgInfoHeader* table, uint64_t size)
    {
        lock_.psSgInfo = table;
        lock_.ullSize = size;
        block_.psDvaLock = &lock_;
    }
    DVA_Buffer* block() { return &block_; }

private:
    static constexpr uint64_t kTrialPage = uint64_t(1) << 32;
    DVA_Buffer block_{};
    DVA_Lock lock_{};
    SgInfoHeader table_{};
    SgInfoEntry entry_{};
};

// The walk each buffer's DMA program is made by (genLogical, then genPhysical, which refuse a block
// too short for the images or the time stamps and a transfer the board cannot start), over every
// buffer of the ring as its build lays it out, for every kind of destination; and, before it, what
// the build asks of each buffer: the client's pointers for it, a block its lock refuses. Nothing is
// allocated or locked, and no program is made. Buffers whose blocks the walk would see alike are
// walked once: the library's own (all alike) and the client's virtual images at the same offset in
// their pages.
ZnxStatus programRefusal(SxnChan* psChan, uint32_t n, const BufferLayout& l, const ZhcTimestampDesc& desc)
{
    const SxnLogical& B = psChan->sParams.sToApply;
    const SxnBufferRing& r = psChan->sBuffers;
    ErrInfo* e = psChan->psErrInfo;
    const bool internal = B.ulDstPtrType == ZNX_DST_PTR_INTERNAL;
    const bool phys = B.ulDstPtrType == ZNX_DST_PTR_USER_PHYS;
    const bool meta = desc.ulMetaBytesPerLine != 0 || desc.ulMetaBytesPerImage != 0;
    // As bufferInit and metaInit size them.
    const uint64_t imageBytes =
        internal ? uint64_t(l.lineBytes) * l.lines : uint64_t(B.ulBufDstXlength) * B.ulBufDstYlength;
    const uint64_t metaLines = internal ? l.lines : B.ulBufDstYlength;
    const uint64_t metaBytes = metaLines ? metaLines * 16 : 16;
    try {
        std::vector<LogEntry> logical;
        std::vector<PhysEntry> physical;
        std::vector<uint64_t> walked; // offsets in their page of the client's virtual images walked
        for (uint32_t i = 0; i < B.ulAcqNumBuffers; ++i) {
            if (ZnxStatus refused = bufferPointers(psChan, i, n); refused != ZNX_STATUS_OK)
                return refused;
            if (internal && i > 0)
                break;
            ZHC_Buffer b{};
            TrialBlock data[2], metadata[2];
            b.ulBlockCount = n;
            uint64_t pageOffsets = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const uint64_t k = uint64_t(i) * n + j;
                if (phys) {
                    data[j].describePages(r.psDstPhys[k].psSgTable, imageBytes);
                } else {
                    const uint64_t address = internal ? 0 : r.psDstVirt[k].ullAddress;
                    // A lock of no bytes is refused (ZHC_BufferLock's report).
                    if (imageBytes == 0)
                        return SXN_Fail(e, "ZHC_BufferLock", ZNX_STATUS_SYSTEM_FAILURE,
                                        "DVA_BufferLock Failed with ErrCode 0x%08x",
                                        static_cast<unsigned>(ZNX_STATUS_BAD_PARAMETER));
                    data[j].describe(address, imageBytes);
                    pageOffsets = pageOffsets << 16 | address % kPage;
                }
                b.apsData[j] = data[j].block();
                if (meta) {
                    metadata[j].describe(0, metaBytes);
                    b.apsMeta[j] = metadata[j].block();
                }
            }
            if (!internal && !phys) {
                if (std::find(walked.begin(), walked.end(), pageOffsets) != walked.end())
                    continue;
                walked.push_back(pageOffsets);
            }
            b.sTimestamp = desc;
            bufferGeometry(B, l, &b);
            uint64_t changes = 0;
            ZnxStatus st = tapLogInit(psChan, &b);
            if (st == ZNX_STATUS_OK)
                st = genLogical(&b, logical, e);
            if (st == ZNX_STATUS_OK)
                st = genPhysical(&b, logical, physical, &changes, e);
            if (st != ZNX_STATUS_OK)
                return st;
        }
    } catch (const std::bad_alloc&) {
        return SXN_Fail(e, "ZHC_RiscGen", ZNX_STATUS_NO_MEMORY, "Failed to Allocate the DMA Program");
    }
    return ZNX_STATUS_OK;
}

} // namespace

ZnxStatus SXN_RingBuildJudge(SxnChan* psChan, const ZhcTimestampDesc* psDesc)
{
    static const char* kR = "SXN_L2R_RiscCalculate";
    // A callback of the channel on another thread may hold one of the buffers. A caller outside the
    // callbacks waits for them before it builds (a commit, a start's stop); one inside a callback
    // cannot, and its build would refuse.
    if (SXN_AcquireInsideCallback(psChan) && SXN_AcquireCallbacksMayHoldBuffers(psChan))
        return rebuildBusy(psChan);
    const SxnLogical& B = psChan->sParams.sToApply;
    const SxnBufferRing& r = psChan->sBuffers;
    const uint32_t n = B.ulCamHtapType == ZNX_CAM_HTAP_SPAN ? B.ulCamHtapNum : 1;
    if (n == 0 || n > 2)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE, "Unsupported Block Count (%d)",
                        static_cast<int>(n));
    if (ZnxStatus refused = bufferCountRefusal(B.ulAcqNumBuffers, psChan->psErrInfo);
        refused != ZNX_STATUS_OK)
        return refused;
    const uint64_t blocks = uint64_t(B.ulAcqNumBuffers) * n;
    if ((B.ulDstPtrType == ZNX_DST_PTR_USER_VIRT || B.ulDstPtrType == ZNX_DST_PTR_USER_CUDA) &&
        r.psDstVirt != nullptr && blocks > r.ulDstVirtCount)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Invalid Virtual Image Buffer Pointer Specified");
    if (B.ulDstPtrType == ZNX_DST_PTR_USER_PHYS && r.psDstPhys != nullptr && blocks > r.ulDstPhysCount)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Invalid Physical Image Buffer Pointer Specified");
    uint64_t held = 0;
    if (const ZHC_Buffer* b = r.psFirst) {
        do {
            ++held;
            b = b->psNext;
        } while (b != r.psFirst && held <= B.ulAcqNumBuffers + uint64_t(1));
    }
    const uint64_t freed = held * bufferBytes(psChan->sParams.sApplied);
    if (uint64_t(B.ulAcqNumBuffers) > memoryForRing(freed) / bufferBytes(B))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NO_MEMORY,
                        "Ring of %u Buffers exceeds the Memory of the Machine", B.ulAcqNumBuffers);
    // What each buffer's build refuses for the values, asked by the code the build asks it with (the
    // client's pointers are counted above: a ring past them is refused before this walk).
    BufferLayout layout{};
    if (ZnxStatus refused = bufferLayout(psChan, n, &layout); refused != ZNX_STATUS_OK)
        return refused;
    if (ZnxStatus refused = programRefusal(psChan, n, layout, *psDesc); refused != ZNX_STATUS_OK)
        return refused;
    // So is an image the host tap reordering cannot take.
    return tapRefusal(psChan);
}

ZnxStatus SXN_L2R_RiscCalculate(SxnChan* psChan, const ZhcTimestampDesc* psDesc)
{
    // The trace names the channel by the core library's number (0 before the open has set it).
    SXN_HandleTraceF(psChan->sAcq.ulCoreHandle, "SXN_L2R_RiscCalculate");
    SxnRingGuard guard(psChan);
    // A callback of the channel on another thread may hold one of the buffers (a commit outside the
    // callbacks has waited for them; one inside cannot).
    if (SXN_AcquireCallbacksHoldBuffers(psChan))
        return rebuildBusy(psChan);
    // A ring that cannot be built is refused before anything goes: the ring as it stands stays.
    if (ZnxStatus refused = SXN_RingBuildJudge(psChan, psDesc); refused != ZNX_STATUS_OK)
        return refused;
    // The new ring is built whole beside the one in force, which goes only once its successor
    // stands: a build that fails for the machine's resources (memory, page locks) leaves the ring,
    // its run's position and the buffers the client holds as they were.
    SxnBufferRing& ring = psChan->sBuffers;
    const uint32_t oldWidth = ring.ulWidth, oldHeight = ring.ulHeight;
    const SxnLogical& B = psChan->sParams.sToApply;
    // A block count of 0 or over 2 the judge above has refused.
    const uint32_t n = B.ulCamHtapType == ZNX_CAM_HTAP_SPAN ? B.ulCamHtapNum : 1;
    const uint32_t flags = B.ulDstPtrType == ZNX_DST_PTR_USER_CUDA ? 4 : 0;
    const ZhcDmaParams dma{1, 1, 4096};
    ZHC_Buffer* fresh = nullptr;
    ZnxStatus st = ZHC_BufferCreateAll(&fresh, psChan->psDmaDrv, B.ulAcqNumBuffers, n, flags, &dma, psDesc,
                                       psChan->psErrInfo);
    ZHC_Buffer* b = fresh;
    for (uint32_t i = 0; i < B.ulAcqNumBuffers && st == ZNX_STATUS_OK; ++i, b = b->psNext) {
        st = bufferInit(psChan, b, i);
        if (st == ZNX_STATUS_OK)
            st = metaInit(psChan, b, psDesc);
        if (st == ZNX_STATUS_OK && b->ulPitch % b->ulTransferSize != 0)
            st =
                SXN_Fail(psChan->psErrInfo, "SXN_L2R_RiscCalculate", ZNX_STATUS_BAD_PARAMETER,
                         "The Number of Bytes per Line [%d] MUST be a Multiple of the DMA transfer size [%d]",
                         static_cast<int>(b->ulPitch), static_cast<int>(b->ulTransferSize));
        if (st == ZNX_STATUS_OK)
            st = tapLogInit(psChan, b);
        if (st == ZNX_STATUS_OK)
            st = lockBlocks(psChan, b);
        if (st == ZNX_STATUS_OK)
            st = ZHC_RiscGen(b, psChan->psErrInfo);
    }
    ZHC_Buffer* const old = ring.psFirst;
    // Host-side tap reordering (sxn_tap): the mode is checked against the images as these buffers
    // hold them and its work buffer made for them with every build; it goes in force with the pass.
    if (st == ZNX_STATUS_OK) {
        ring.psFirst = fresh;
        st = SXN_BufferProcessInit(psChan);
        ring.psFirst = old;
    }
    if (st != ZNX_STATUS_OK) {
        if (fresh)
            ZHC_BufferDestroyAll(&fresh, psChan->psErrInfo);
        ring.ulWidth = oldWidth;
        ring.ulHeight = oldHeight;
        return st;
    }
    SXN_RingDisarm(psChan);
    if (psChan->sAcq.psZhcBufferValid) {
        int32_t zero = 0;
        VHL_AtomicExchange(psChan->sAcq.psZhcBufferValid, &zero, psChan->psErrInfo);
    }
    if (ring.psFirst)
        ZHC_BufferDestroyAll(&ring.psFirst, psChan->psErrInfo);
    SXN_RingStateForget(ring);
    ring.psStart = nullptr;
    ring.psFirst = fresh;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_DstBuffersNeedRebuild(SxnChan* psChan, bool* pbRebuild)
{
    const SxnLogical& B = psChan->sParams.sToApply;
    const SxnBufferRing& r = psChan->sBuffers;
    ZHC_Buffer* b = r.psFirst;
    if (b == nullptr) {
        *pbRebuild = true;
        return ZNX_STATUS_OK;
    }
    for (uint32_t i = 0; i < B.ulAcqNumBuffers; ++i, b = b->psNext) {
        for (uint32_t j = 0; j < b->ulBlockCount; ++j) {
            const DVA_Buffer* blk = b->apsData[j];
            if (!blk || !blk->psDvaLock || !blk->psDvaLock->psSgInfo) {
                *pbRebuild = true;
                return ZNX_STATUS_OK;
            }
            if (B.ulDstPtrType == ZNX_DST_PTR_USER_VIRT) {
                const uint64_t k = uint64_t(i) * b->ulBlockCount + j;
                if (!r.psDstVirt || k >= r.ulDstVirtCount ||
                    r.psDstVirt[k].ullAddress != blk->psDvaLock->ullAddress) {
                    *pbRebuild = true;
                    return ZNX_STATUS_OK;
                }
            } else if (B.ulDstPtrType == ZNX_DST_PTR_USER_CUDA) {
                return SXN_Fail(psChan->psErrInfo, "SXN_L2R_Risc", ZNX_STATUS_BAD_VALUE,
                                "ZNX_DST_PTR_USER_CUDA is currently only supported on Linux");
            } else if (B.ulDstPtrType != ZNX_DST_PTR_USER_PHYS) {
                return SXN_Fail(psChan->psErrInfo, "SXN_L2R_Risc", ZNX_STATUS_BAD_VALUE,
                                "Unknown ZNX_DST_PTR_TYPE value 0x%08x", B.ulDstPtrType);
            }
        }
    }
    return ZNX_STATUS_OK;
}

// ---- destination arrays -------------------------------------------------------------------

ZnxStatus SXN_DstPtrsVirtSet(SxnChan* psChan, void* pvList, ErrInfo* e)
{
    if (pvList == nullptr)
        return SXN_Fail(e, "SXN_DstPtrsVirtSet", ZNX_STATUS_BAD_PARAMETER, "NULL Image Buffer Pointer List");
    const auto* list = static_cast<const SxnDstVirt*>(pvList);
    uint64_t count = 0;
    while (list[count].ullAddress != 0) {
        if (++count > 0xFFFFFFFFull)
            return SXN_Fail(e, "SXN_DstPtrsVirtSet", ZNX_STATUS_BAD_VALUE, "Too Many Image Buffers");
    }
    SXN_DstPtrsVirtFree(psChan);
    void* p = nullptr;
    if (VHL_Calloc(&p, (count ? count : 1) * sizeof(SxnDstVirt)) != ZNX_STATUS_OK)
        return SXN_Fail(e, "SXN_DstPtrsVirtSet", ZNX_STATUS_NO_MEMORY,
                        "Failed to Allocate Memory for Internal stImageBuff Array");
    std::memcpy(p, list, count * sizeof(SxnDstVirt));
    psChan->sBuffers.psDstVirt = static_cast<SxnDstVirt*>(p);
    psChan->sBuffers.ulDstVirtCount = static_cast<uint32_t>(count);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_DstPtrsPhysSet(SxnChan* psChan, void* pvList, ErrInfo* e)
{
    static const char* kR = "SXN_DstPtrsPhysSet";
    if (pvList == nullptr)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "NULL Image Buffer Pointer List");
    const auto* list = static_cast<const PhysEntryIn*>(pvList);
    uint64_t count = 0;
    while (list[count].psPages != nullptr)
        if (++count > 0xFFFFFFFFull)
            return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE, "Too Many Image Buffers");
    SXN_DstPtrsPhysFree(psChan);
    void* p = nullptr;
    if (VHL_Calloc(&p, (count + 1) * sizeof(SxnDstPhys)) != ZNX_STATUS_OK)
        return SXN_Fail(e, kR, ZNX_STATUS_NO_MEMORY,
                        "Failed to Allocate Memory for Internal stImageBuff Array");
    auto* array = static_cast<SxnDstPhys*>(p);
    psChan->sBuffers.psDstPhys = array;
    psChan->sBuffers.ulDstPhysCount = static_cast<uint32_t>(count);
    for (uint64_t i = 0; i < count; ++i) {
        array[i].ullContext = list[i].ullContext;
        std::vector<SgInfoEntry> entries;
        for (const PhysPage* pg = list[i].psPages; pg->ullAddress != 0; ++pg)
            for (uint64_t at = 0; at < pg->ullLength; at += kPage)
                entries.push_back({pg->ullAddress + at, std::min<uint64_t>(kPage, pg->ullLength - at)});
        // The board transfers page by page: only the ends of the list may be partial pages.
        ZnxStatus st = ZNX_STATUS_OK;
        const size_t n = entries.size();
        if (n == 1 && entries[0].ullPhysical % kPage + entries[0].ullLength > kPage)
            st = SXN_Fail(
                e, kR, ZNX_STATUS_BAD_VALUE, "First Page Alignment Error : Address=0x%08x, Length=0x%08x",
                static_cast<unsigned>(entries[0].ullPhysical), static_cast<unsigned>(entries[0].ullLength));
        for (size_t j = 0; n > 1 && j < n && st == ZNX_STATUS_OK; ++j) {
            const SgInfoEntry& en = entries[j];
            if (j + 1 < n && (en.ullPhysical + en.ullLength) % kPage != 0)
                st = SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE,
                              "Page Alignment Error : Address=0x%08x, Length=0x%08x",
                              static_cast<unsigned>(en.ullPhysical), static_cast<unsigned>(en.ullLength));
            else if (j > 0 && en.ullPhysical % kPage != 0)
                st = SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE, "Page Address Offset Error : Address=0x%08x",
                              static_cast<unsigned>(en.ullPhysical));
            else if (j > 0 && j + 1 < n && en.ullLength != kPage)
                st = SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE, "Page Length Error : Length=0x%08x",
                              static_cast<unsigned>(en.ullLength));
        }
        SgInfoHeader table{};
        table.ullEntryCount = n;
        table.psEntries = entries.data();
        if (st == ZNX_STATUS_OK && (array[i].psSgTable = copyTable(&table)) == nullptr)
            st = SXN_Fail(e, kR, ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Internal stImageBuff Array");
        if (st != ZNX_STATUS_OK) {
            SXN_DstPtrsPhysFree(psChan);
            return st;
        }
    }
    return ZNX_STATUS_OK;
}

void SXN_DstPtrsVirtFree(SxnChan* psChan)
{
    void* p = psChan->sBuffers.psDstVirt;
    if (p)
        VHL_Free(&p);
    psChan->sBuffers.psDstVirt = nullptr;
    psChan->sBuffers.ulDstVirtCount = 0;
}

void SXN_DstPtrsPhysFree(SxnChan* psChan)
{
    SxnBufferRing& r = psChan->sBuffers;
    if (r.psDstPhys) {
        for (uint32_t i = 0; i < r.ulDstPhysCount; ++i)
            freeTable(r.psDstPhys[i].psSgTable);
        void* p = r.psDstPhys;
        VHL_Free(&p);
    }
    r.psDstPhys = nullptr;
    r.ulDstPhysCount = 0;
}

ZnxStatus SXN_ZhcBufferRingDestroy(SxnChan* psChan)
{
    SxnRingGuard guard(psChan);
    SXN_RingDisarm(psChan);
    SxnBufferRing& r = psChan->sBuffers;
    SXN_RingStateForget(r);
    r.psStart = nullptr;
    if (r.psFirst == nullptr)
        return ZNX_STATUS_OK;
    return ZHC_BufferDestroyAll(&r.psFirst, psChan->psErrInfo);
}

void* SXN_ZhcBufferData(const ZHC_Buffer* b)
{
    return b ? blockAddress(b->apsData[0]) : nullptr;
}

uint64_t SXN_ZhcBufferContext(const ZHC_Buffer* b)
{
    return b ? b->aullContext[0] : 0;
}

const DvaEvent* SXN_ZhcBufferEvent(const ZHC_Buffer* b)
{
    return b ? &b->sEvent : nullptr;
}

uint64_t* SXN_ZhcBufferTimes(ZHC_Buffer* b)
{
    return b ? b->aullScratch : nullptr;
}

uint64_t SXN_ZhcBufferMetaAddress(const ZHC_Buffer* b)
{
    return b ? reinterpret_cast<uint64_t>(blockAddress(b->apsMeta[0])) : 0;
}
