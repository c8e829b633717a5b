// Locked memory: aligned blocks, lock state, scatter-gather tables, chunked lock and
// unlock requests, flushing and user-locked regions.
#include "dva_internal.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// No constructor runs, so T must be valid as plain zeroed memory. Later code relies on that start
// state, for instance a lock count of 0 and a null psSgInfo.
template <typename T> T* zeroAlloc(size_t count = 1)
{
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(T) * count) != ZNX_STATUS_OK)
        return nullptr;
    return static_cast<T*>(block);
}

// VHL_Free takes a void**, which a T** does not convert to, hence the local copy. The caller's own
// pointer is nulled through the reference.
template <typename T> void release(T*& p)
{
    void* block = p;
    VHL_Free(&block);
    p = nullptr;
}

// Counts the pages that a byte range overlaps, including partial ones at both ends. With page
// 0x1000, address 0x1FF0 and length 0x20 give (0x20 + 0xFF0 - 1) / 0x1000 + 1 = 2. The page size
// must not be zero; DVA_DvaBufferLock checks this before any table is built.
uint64_t pagesTouched(uint64_t address, uint64_t length, uint64_t page)
{
    if (length == 0)
        return 0;
    return (length + address % page - 1) / page + 1;
}

// "MemAvailable" of /proc/meminfo in bytes; false when it cannot be read.
bool availablePhysicalMemory(uint64_t& bytes)
{
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kib = 0;
        // The literal prefix makes sscanf return 1 only for the wanted line; other lines convert
        // nothing and are skipped.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            // The kernel's "kB" here means 1024 bytes.
            bytes = static_cast<uint64_t>(kib) * 1024;
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// Next chunk of a walk over the block: the rest when it fits, else the largest chunk,
// the first one shortened so that every later chunk starts on a page boundary.
uint64_t chunkLength(const DVA_Lock* lk, uint64_t offset)
{
    // Needs offset <= ullSize, or the subtraction wraps. Locking and unlocking both walk with this
    // function, so the address, size, page size and chunk limit must not change while the block is
    // locked, or the unlock requests would no longer match the lock requests.
    const uint64_t rest = lk->ullSize - offset;
    if (rest <= lk->ullMaxChunk)
        return rest;
    // With address 0x1200, page 0x1000 and limit 0x10000, the first chunk is 0xFE00 long and ends
    // at 0x11000. Later chunks stay on page boundaries as long as the limit is a multiple of the
    // page size.
    if (offset == 0)
        return lk->ullMaxChunk - lk->ullAddress % lk->ulPageSize;
    return lk->ullMaxChunk;
}

// Frees only the table in memory and sends nothing to the driver, so chunks the driver locked must
// be unlocked first. The entries go before the header that points to them.
void freeTable(DVA_Lock* lk)
{
    if (lk->psSgInfo) {
        release(lk->psSgInfo->psEntries);
        release(lk->psSgInfo);
    }
}

// Allocates room for one entry per page of the whole block and attaches the table only when both
// allocations succeeded. The entries are filled afterwards by lockFromDriver or lockFromRegion.
ZnxStatus createTable(DVA_Buffer* buf)
{
    DVA_Lock* lk = buf->psDvaLock;
    const uint64_t entries = pagesTouched(lk->ullAddress, lk->ullSize, lk->ulPageSize);
    auto* header = zeroAlloc<SgInfoHeader>();
    if (!header) {
        VHL_ErrInfoReport(buf->psErrInfo, "DVA_SgInfoCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for SgInfoHeader");
        return ZNX_STATUS_NO_MEMORY;
    }
    header->psEntries = zeroAlloc<SgInfoEntry>(entries ? entries : 1);
    if (!header->psEntries) {
        release(header);
        VHL_ErrInfoReport(buf->psErrInfo, "DVA_SgInfoCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for SgInfoEntries");
        return ZNX_STATUS_NO_MEMORY;
    }
    header->ullTableSize = entries * sizeof(SgInfoEntry) + DVA_SG_WIRE_SIZE;
    header->ullAddress = lk->ullAddress;
    // Starts at zero because lockFromDriver adds each chunk's count to it.
    header->ullEntryCount = 0;
    header->ullLength = lk->ullSize;
    // Offset 0 with the full length describes the whole block, which is what DVA_DvaBufferFlush
    // later sends.
    header->ullOffset = 0;
    header->ullChunkLength = lk->ullSize;
    lk->psSgInfo = header;
    return ZNX_STATUS_OK;
}

// Unlocks, through the driver, the chunks [0, upTo) of a block.
ZnxStatus unlockChunks(DVA_Buffer* buf, uint64_t upTo)
{
    DVA_Lock* lk = buf->psDvaLock;
    // The offset and length change for each request, so they are set in a copy and the table keeps
    // describing the whole block.
    SgInfoHeader copy = *lk->psSgInfo;
    ZnxStatus result = ZNX_STATUS_OK;
    // upTo must be ullSize or an offset that the same chunk walk reaches, since whole chunks are
    // unlocked.
    for (uint64_t offset = 0; offset < upTo;) {
        const uint64_t chunk = chunkLength(lk, offset);
        copy.ullOffset = offset;
        copy.ullChunkLength = chunk;
        uint64_t bytes = 0;
        const ZnxStatus st = DVA_DeviceIoControl(lk->psDvaDrv, QVA_IOCTL_MEMORY_UNLOCK, nullptr, 0, &copy,
                                                 DVA_SG_WIRE_SIZE, &bytes);
        // A failed chunk is remembered but does not stop the loop, so the remaining chunks are
        // still given back.
        if (st != ZNX_STATUS_OK)
            result = ZNX_STATUS_SYSTEM_FAILURE;
        offset += chunk;
    }
    return result;
}

// Locks the block chunk by chunk and collects the returned entries in one table. Needs the table
// from createTable. On failure the caller frees that table and takes back the lock count.
ZnxStatus lockFromDriver(DVA_Buffer* buf)
{
    DVA_Lock* lk = buf->psDvaLock;
    ZnxStatus st = DVA_DRV_CheckAvailableMemory(buf);
    if (st != ZNX_STATUS_OK)
        return st;
    uint32_t code;
    // The image flag wins when both direction flags are set.
    if (lk->ulFlags & DVA_LOCK_IMAGE) {
        code = DVA_IOCTL_MEMORY_LOCK_IMAGE;
    } else if (lk->ulFlags & DVA_LOCK_RISC) {
        code = DVA_IOCTL_MEMORY_LOCK_RISC;
    } else {
        VHL_ErrInfoReport(buf->psErrInfo, "DVA_DvaBufferLockFromDrv", ZNX_STATUS_BAD_ARGUMENT,
                          "Buffer Direction Not Set : 0x%08x", lk->ulFlags);
        return ZNX_STATUS_BAD_ARGUMENT;
    }
    // The first chunk may be the limit minus the address's offset in its page. With a limit of
    // 0x200 and an in-page offset of 0x200 that length would be 0 and the walk would never
    // advance; a larger in-page offset would wrap.
    if (lk->ullMaxChunk <= lk->ullAddress % lk->ulPageSize) {
        VHL_ErrInfoReport(buf->psErrInfo, "DVA_DvaBufferLockFromDrv", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Lock Memory in SgTable");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // Tells DVA_DvaBufferUnlock that the driver holds this lock. It is cleared again if a chunk
    // fails.
    lk->ulFlags |= DVA_LOCK_BY_DRIVER;
    SgInfoHeader* table = lk->psSgInfo;
    SgInfoHeader copy = *table;
    // Each chunk writes its entries directly behind those of the chunk before, so the table reads
    // as one run of pages.
    SgInfoEntry* next = table->psEntries;
    for (uint64_t offset = 0; offset < lk->ullSize;) {
        const uint64_t chunk = chunkLength(lk, offset);
        const uint64_t count = pagesTouched(lk->ullAddress + offset, chunk, lk->ulPageSize);
        copy.ullOffset = offset;
        copy.ullChunkLength = chunk;
        copy.ullEntryCount = count;
        copy.ullTableSize = count * sizeof(SgInfoEntry) + DVA_SG_WIRE_SIZE;
        uint64_t bytes = 0;
        st = DVA_DeviceIoControl(lk->psDvaDrv, code, &copy, DVA_SG_WIRE_SIZE, next,
                                 static_cast<uint32_t>(count * sizeof(SgInfoEntry)), &bytes);
        // A short answer counts as a failure too. With a good status the current chunk is taken as
        // locked and is included in the rollback; with a bad status only the earlier chunks are.
        if (st != ZNX_STATUS_OK || bytes != count * sizeof(SgInfoEntry)) {
            // Give back what the earlier chunks locked: a failed lock leaves nothing locked.
            if (st == ZNX_STATUS_OK)
                unlockChunks(buf, offset + chunk);
            else
                unlockChunks(buf, offset);
            lk->ulFlags &= ~DVA_LOCK_BY_DRIVER;
            VHL_ErrInfoReport(buf->psErrInfo, "DVA_DvaBufferLockFromDrv", ZNX_STATUS_SYSTEM_FAILURE,
                              "Failed to Lock Memory in SgTable");
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
        table->ullEntryCount += count;
        next += count;
        offset += chunk;
    }
    return ZNX_STATUS_OK;
}

// Fills the block's table from the user-locked region that holds it.
void lockFromRegion(DVA_Lock* lk, const DVA_Lock* region)
{
    // Sends no driver request: the pages are already locked by the region, which must therefore
    // stay locked for as long as this block's table is in use. The region's table must hold one
    // entry per page, because it is indexed by page number.
    const uint64_t page = lk->ulPageSize;
    const SgInfoHeader* src = region->psSgInfo;
    SgInfoHeader* dst = lk->psSgInfo;
    // With page 0x1000, a region at 0x10800 and a block at 0x12300 give 0x12 - 0x10 = index 2.
    uint64_t index = lk->ullAddress / page - region->ullAddress / page;
    // Physical start of the region page that holds the block's first byte.
    uint64_t pageStart = src->psEntries[index].ullPhysical - (index == 0 ? region->ullAddress % page : 0);
    // The first entry runs only to the end of its page. For in-page offset 0x300 and size 0x1800
    // it covers 0xD00 bytes, and a second entry covers the remaining 0xB00. That equals the count
    // from pagesTouched, so the table has enough room.
    const uint64_t inPage = lk->ullAddress % page;
    uint64_t remaining = lk->ullSize;
    uint64_t n = 0;
    uint64_t length = page - inPage < remaining ? page - inPage : remaining;
    dst->psEntries[n++] = {pageStart + inPage, length};
    remaining -= length;
    while (remaining > 0) {
        ++index;
        pageStart = src->psEntries[index].ullPhysical;
        length = remaining < page ? remaining : page;
        dst->psEntries[n++] = {pageStart, length};
        remaining -= length;
    }
    dst->ullEntryCount = n;
}

} // namespace

extern "C" {

// Allocates a block with an aligned address inside it; an alignment of 0 is treated as 1. psDvaDrv
// is only stored. The record must be released with DVA_DvaMemFree, and *ppsMem is written only on
// success.
ZnxStatus DVA_DvaMemAlloc(DvaMem** ppsMem, DVA_Drv* psDvaDrv, uint64_t ullSize, uint32_t ulAlignment,
                          uint32_t ulFlags, uint8_t bFill)
{
    if (ppsMem == nullptr || ullSize == 0 || ulAlignment > 4096)
        return ZNX_STATUS_BAD_PARAMETER;
    if (ulFlags & DVA_MEM_FLAG_DRIVER)
        return ZNX_STATUS_NOT_SUPPORTED;
    auto* mem = zeroAlloc<DvaMem>();
    if (!mem)
        return ZNX_STATUS_NO_MEMORY;
    const uint64_t alignment = ulAlignment ? ulAlignment : 1;
    void* raw = nullptr;
    if (VHL_Malloc(&raw, ullSize + alignment) != ZNX_STATUS_OK) {
        release(mem);
        return ZNX_STATUS_NO_MEMORY;
    }
    if (ulFlags & DVA_MEM_FLAG_FILL)
        std::memset(raw, bFill, ullSize + alignment);
    // Rounds to a multiple strictly above raw. With alignment 0x100, raw 0x1010 gives 0x1100, and
    // raw 0x1000 also gives 0x1100. The shift is at most one alignment, which is why that much
    // extra was allocated.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + alignment) / alignment * alignment;
    mem->pvRaw = raw;
    mem->pvAligned = reinterpret_cast<void*>(aligned);
    mem->psDvaDrv = psDvaDrv;
    mem->ullSize = ullSize;
    mem->ulAlignment = ulAlignment;
    mem->ulFlags = ulFlags;
    *ppsMem = mem;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_DvaMemFree(DvaMem** ppsMem)
{
    if (ppsMem == nullptr || *ppsMem == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DvaMem* mem = *ppsMem;
    const ZnxStatus st = (mem->ulFlags & DVA_MEM_FLAG_DRIVER) ? ZNX_STATUS_NOT_SUPPORTED : ZNX_STATUS_OK;
    // The raw pointer is freed, not the aligned one, because only the raw one came from the
    // allocator.
    VHL_Free(&mem->pvRaw);
    release(mem);
    *ppsMem = nullptr;
    return st;
}

// Widens before multiplying: 0x10000 times 0x10000 gives 0x100000000, where a 32-bit product would
// wrap to 0.
uint64_t DVA_BufferSizeCompute(uint32_t ulCount, uint32_t ulSize)
{
    return static_cast<uint64_t>(ulCount) * ulSize;
}

// Builds an unlocked buffer with its lock record. The caller must set ullAddress and ullSize in
// that record before locking. *ppsBuffer is written only on success.
ZnxStatus DVA_DvaBufferCreate(DVA_Buffer** ppsBuffer, DVA_Drv* psDvaDrv, uint32_t ulFlags, ErrInfo* psErrInfo)
{
    if (ppsBuffer == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferCreate", ZNX_STATUS_BAD_PARAMETER, "ppsDvaBuffer is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    auto* buf = zeroAlloc<DVA_Buffer>();
    if (!buf) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for DVA_Buffer");
        return ZNX_STATUS_NO_MEMORY;
    }
    // The buffer keeps this pointer for later error reports, so the error record must outlive it.
    buf->psErrInfo = psErrInfo;
    buf->psDvaLock = zeroAlloc<DVA_Lock>();
    if (!buf->psDvaLock) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for DVA_Lock");
        // DVA_DvaBufferDestroy accepts a half-built buffer, so the failure paths from here on all
        // use it.
        DVA_DvaBufferDestroy(&buf);
        return ZNX_STATUS_NO_MEMORY;
    }
    DVA_Lock* lk = buf->psDvaLock;
    lk->psDvaDrv = psDvaDrv;
    lk->ulFlags = ulFlags;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferCreate", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Determine Memory Page Size");
        DVA_DvaBufferDestroy(&buf);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    lk->ulPageSize = static_cast<uint32_t>(page);
    DvaDmaInfo info{};
    uint64_t bytes = 0;
    if (DVA_DeviceIoControl(psDvaDrv, DVA_IOCTL_DMA_INFO, nullptr, 0, &info, sizeof info, &bytes) !=
            ZNX_STATUS_OK ||
        bytes < sizeof info) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferCreate", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Determine Max SGTable Size");
        DVA_DvaBufferDestroy(&buf);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // One request must respect both limits, so the smaller one bounds each chunk.
    lk->ullMaxChunk = info.ullMaxTransfer < info.ullMaxTable ? info.ullMaxTransfer : info.ullMaxTable;
    *ppsBuffer = buf;
    return ZNX_STATUS_OK;
}

// Drops all nested locks, then frees the memory and the records. The unlock loop ends because a
// table exists only while the lock count is above zero, and the last unlock releases the lock
// record. Unlock failures are not returned, so call DVA_DvaBufferUnlock first if the status
// matters.
ZnxStatus DVA_DvaBufferDestroy(DVA_Buffer** ppsBuffer)
{
    if (ppsBuffer == nullptr || *ppsBuffer == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DVA_Buffer* buf = *ppsBuffer;
    // Every lock goes: a destroyed block must not stay locked in the driver.
    while (buf->psDvaLock && buf->psDvaLock->psSgInfo)
        DVA_DvaBufferUnlock(buf);
    if (buf->psDvaMem)
        DVA_DvaMemFree(&buf->psDvaMem);
    // Still present only when the block was not locked, since the last unlock already released it.
    if (buf->psDvaLock) {
        freeTable(buf->psDvaLock);
        release(buf->psDvaLock);
    }
    release(buf);
    *ppsBuffer = nullptr;
    return ZNX_STATUS_OK;
}

ZnxStatus DVA_DRV_CheckAvailableMemory(DVA_Buffer* psBuffer)
{
    if (psBuffer == nullptr || psBuffer->psDvaLock == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint64_t available = 0;
    if (!availablePhysicalMemory(available)) {
        VHL_ErrInfoReport(psBuffer->psErrInfo, "DVA_DRV_CheckAvailableMemory", ZNX_STATUS_SYSTEM_FAILURE,
                          "GlobalMemoryStatusEx Failed");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    const uint64_t size = psBuffer->psDvaLock->ullSize;
    // A block exactly as large as the available memory is refused too.
    if (size >= available) {
        VHL_ErrInfoReport(psBuffer->psErrInfo, "DVA_DRV_CheckAvailableMemory", ZNX_STATUS_OUT_OF_RANGE,
                          "Attempted to Lock Block [0x%016" PRIx64 "] Larger than Available Physical Memory "
                          "[0x%016" PRIx64 "]",
                          size, available);
        return ZNX_STATUS_OUT_OF_RANGE;
    }
    return ZNX_STATUS_OK;
}

// Locks are counted, and only the first one does any work. It copies entries from a region in
// psListHead that contains the whole block, or else asks the driver. psListHead may be null.
ZnxStatus DVA_DvaBufferLock(DVA_Buffer* psBuffer, DVA_BufferList* psListHead)
{
    if (psBuffer == nullptr || psBuffer->psDvaLock == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DVA_Lock* lk = psBuffer->psDvaLock;
    // The count rises before the checks, so each failure path below must lower it again. Otherwise
    // the next call would report success for a block that is not locked.
    if (lk->ulLockCount++ != 0)
        return ZNX_STATUS_OK;
    if (lk->ullSize == 0 || lk->ullAddress == 0 || lk->ulPageSize == 0) {
        --lk->ulLockCount;
        VHL_ErrInfoReport(psBuffer->psErrInfo, "DVA_DvaBufferLock", ZNX_STATUS_BAD_PARAMETER,
                          "Block Address or Size Not Set");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus st = createTable(psBuffer);
    if (st != ZNX_STATUS_OK) {
        --lk->ulLockCount;
        VHL_ErrInfoReport(psBuffer->psErrInfo, "DVA_DvaBufferLock", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for SgTable");
        return ZNX_STATUS_NO_MEMORY;
    }
    const DVA_Lock* region = nullptr;
    // Nodes are checked only up to the first match, and an incomplete node before it fails the
    // whole lock.
    for (DVA_BufferList* node = psListHead; node; node = node->psNext) {
        const char* missing = nullptr;
        if (!node->psDvaBuffer)
            missing = "psDvaUserLockedBufferList->psDvaBuffer is NULL";
        else if (!node->psDvaBuffer->psDvaLock)
            missing = "psDvaUserLockedBufferList->psDvaBuffer->psDvaLock is NULL";
        else if (!node->psDvaBuffer->psDvaLock->psSgInfo)
            missing = "psDvaUserLockedBufferList->psDvaBuffer->psDvaLock->psSgInfo is NULL";
        if (missing) {
            freeTable(lk);
            --lk->ulLockCount;
            VHL_ErrInfoReport(psBuffer->psErrInfo, "DVA_LIB_DvaBufferLock", ZNX_STATUS_BAD_PARAMETER, "%s",
                              missing);
            return ZNX_STATUS_BAD_PARAMETER;
        }
        const DVA_Lock* r = node->psDvaBuffer->psDvaLock;
        // The region must cover the block from start to end, as a partial overlap would leave
        // pages without entries. Equal page sizes are needed because lockFromRegion indexes both
        // by page.
        if (lk->ullAddress >= r->ullAddress && lk->ullAddress + lk->ullSize <= r->ullAddress + r->ullSize &&
            r->ulPageSize == lk->ulPageSize) {
            region = r;
            break;
        }
    }
    if (region) {
        lockFromRegion(lk, region);
        return ZNX_STATUS_OK;
    }
    st = lockFromDriver(psBuffer);
    if (st != ZNX_STATUS_OK) {
        freeTable(lk);
        --lk->ulLockCount;
    }
    return st;
}

// Undoes one lock. The last one also releases the lock record, so the buffer cannot be locked
// again afterwards: DVA_DvaBufferLock then returns ZNX_STATUS_BAD_PARAMETER.
ZnxStatus DVA_DvaBufferUnlock(DVA_Buffer* psBuffer)
{
    if (psBuffer == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    DVA_Lock* lk = psBuffer->psDvaLock;
    if (lk == nullptr || lk->ulLockCount == 0)
        return ZNX_STATUS_OK;
    if (--lk->ulLockCount != 0)
        return ZNX_STATUS_OK;
    ZnxStatus st = ZNX_STATUS_OK;
    // Blocks filled from a region lack DVA_LOCK_BY_DRIVER, so no request is sent for pages that
    // belong to the region. Regions still in the user list are skipped until
    // DVA_DvaBufferListRemove clears their flag.
    if ((lk->ulFlags & DVA_LOCK_BY_DRIVER) && !(lk->ulFlags & DVA_LOCK_USER_LIST) && lk->psSgInfo) {
        st = unlockChunks(psBuffer, lk->ullSize);
        if (st != ZNX_STATUS_OK)
            VHL_ErrInfoReport(psBuffer->psErrInfo, "DVA_DvaBufferUnlockFromDrv", ZNX_STATUS_SYSTEM_FAILURE,
                              "Failed to Unlock Memory in SgTable");
    }
    lk->ulFlags &= ~DVA_LOCK_BY_DRIVER;
    freeTable(lk);
    release(psBuffer->psDvaLock);
    return st;
}

ZnxStatus DVA_DvaBufferFlush(DVA_Buffer* psBuffer)
{
    if (psBuffer == nullptr || psBuffer->psDvaLock == nullptr || psBuffer->psDvaLock->psSgInfo == nullptr ||
        psBuffer->psDvaLock->psDvaDrv == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // A copy goes out as the output buffer, so nothing the driver writes back can alter the
    // block's table.
    SgInfoHeader copy = *psBuffer->psDvaLock->psSgInfo;
    uint64_t bytes = 0;
    return DVA_DeviceIoControl(psBuffer->psDvaLock->psDvaDrv, DVA_IOCTL_MEMORY_FLUSH, nullptr, 0, &copy,
                               DVA_SG_WIRE_SIZE, &bytes);
}

// Locks a user region and puts it at the head of the list, where DVA_DvaBufferLock can find it.
// Duplicate addresses are not rejected; a later remove then takes the newest one.
ZnxStatus DVA_DvaBufferListInsert(DVA_BufferList** ppsHead, DVA_Drv* psDvaDrv, void* pvAddress,
                                  uint64_t ullSize, ErrInfo* psErrInfo)
{
    if (psDvaDrv == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferListInsert", ZNX_STATUS_BAD_PARAMETER, "psDvaDrv is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (ppsHead == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferListInsert", ZNX_STATUS_BAD_PARAMETER,
                          "ppsDvaBufferListHead is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    DVA_Buffer* buf = nullptr;
    ZnxStatus st = DVA_DvaBufferCreate(&buf, psDvaDrv, DVA_LOCK_IMAGE, psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    // Allocated before locking, so running out of memory here leaves no driver lock to undo.
    auto* node = zeroAlloc<DVA_BufferList>();
    if (!node) {
        DVA_DvaBufferDestroy(&buf);
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferListInsert", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for DVA_BufferList");
        return ZNX_STATUS_NO_MEMORY;
    }
    buf->psDvaLock->ullAddress = reinterpret_cast<uint64_t>(pvAddress);
    buf->psDvaLock->ullSize = ullSize;
    // The null list forces a lock through the driver, so a region never borrows pages from another
    // region.
    st = DVA_DvaBufferLock(buf, nullptr);
    if (st != ZNX_STATUS_OK) {
        DVA_DvaBufferDestroy(&buf);
        release(node);
        return st;
    }
    buf->psDvaLock->ulFlags |= DVA_LOCK_USER_LIST;
    node->psDvaBuffer = buf;
    node->psNext = *ppsHead;
    if (*ppsHead)
        (*ppsHead)->psPrev = node;
    *ppsHead = node;
    return ZNX_STATUS_OK;
}

// Matches the exact start address that was inserted, not an address inside the region. An address
// that is not found returns ZNX_STATUS_OK.
ZnxStatus DVA_DvaBufferListRemove(DVA_BufferList** ppsHead, void* pvAddress, ErrInfo* psErrInfo)
{
    if (pvAddress == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferListRemove", ZNX_STATUS_BAD_PARAMETER,
                          "pvAddress is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (ppsHead == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "DVA_DvaBufferListRemove", ZNX_STATUS_BAD_PARAMETER,
                          "ppsDvaBufferListHead is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const uint64_t address = reinterpret_cast<uint64_t>(pvAddress);
    DVA_BufferList* node = *ppsHead;
    while (node && !(node->psDvaBuffer && node->psDvaBuffer->psDvaLock &&
                     node->psDvaBuffer->psDvaLock->ullAddress == address))
        node = node->psNext;
    if (!node)
        return ZNX_STATUS_OK;
    if (node->psPrev)
        node->psPrev->psNext = node->psNext;
    else
        *ppsHead = node->psNext;
    if (node->psNext)
        node->psNext->psPrev = node->psPrev;
    DVA_Buffer* buf = node->psDvaBuffer;
    // Must be cleared before the unlock, which otherwise skips the driver request and leaves the
    // pages locked.
    buf->psDvaLock->ulFlags &= ~DVA_LOCK_USER_LIST;
    // Unlocks explicitly to keep the status, which DVA_DvaBufferDestroy would discard.
    const ZnxStatus st = DVA_DvaBufferUnlock(buf);
    DVA_DvaBufferDestroy(&buf);
    release(node);
    return st;
}

ZnxStatus DVA_NoOp(DVA_Buffer* psBuffer)
{
    (void)psBuffer;
    return ZNX_STATUS_OK;
}

} // extern "C"
