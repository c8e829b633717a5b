// Configuration flash access: parallel-flash commands through the paged window (erase, program,
// verify, checksummed strings), the SPI controllers' command and FIFO protocol, and the SPI
// flashes' erase, program, verify and string reads.
#include "sxn_flash.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <vector>

#include "sxn_channel.h"
#include "vhl_errinfo.h"

// The block sizes, boot layout, lock scheme and write buffer size kept here steer
// SXN_FlashAddrToBlock, SXN_XcfBlockErase and SXN_XcfFlashProgram. A wrong block size would make
// an erase hit other words than intended.
const SxnFlashDev g_sSxnXcf128x = {0x506B, 1, 2, 2, 0x10000, 0x4000, 0x20, 0x20, "Xilinx XCF128X"};

namespace {

constexpr uint32_t kPageRegister = 0xF000;
// The window shows one page of 0x4000 flash words. Each word has its own 4-byte register, so a
// page spans 0x10000 to 0x1FFFC.
constexpr uint32_t kWindow = 0x10000;
constexpr uint32_t kWindowOp = DVA_REGOP_WRITE32_WINDOW; // queued, with the window flag
// From this firmware revision on, a flash that stays busy or reads back wrong is a hardware
// failure; below it the same events give warnings.
constexpr uint32_t kStrictFlashErrors = 0x021400;
constexpr uint8_t kReady = 0x80;
constexpr ZnxStatus kFlashBusy = ZNX_STATUS_WARNING_FLASH_BUSY;

// One flash sequence of a board at a time: the board's channels share its flash window and SPI
// controllers, and a sequence interleaved with another (two cameras of a board opening at once,
// each reading the property strings) would read under the other's page or chip select. Every public
// routine holds it from its first register access to its last; it is recursive for the routines
// that call others.
class BoardFlashLock {
public:
    explicit BoardFlashLock(const SxnChan* psChan)
    {
        // A null channel takes no lock: the string readers build the lock first and refuse the
        // null channel afterwards.
        if (psChan == nullptr)
            return;
        // Static, so that all channels of a board in this process meet at the same mutex.
        static std::recursive_mutex boards[8]; // board indexes 1 to 7; anything else shares slot 0
        const uint32_t board = psChan->ulBoardIndex < 8 ? psChan->ulBoardIndex : 0;
        m_lock = std::unique_lock<std::recursive_mutex>(boards[board]);
        VHL_ErrInfoDeferBegin(); // the client's report handlers run once the flash is let go
    }
    ~BoardFlashLock()
    {
        // A lock built for a null channel began no deferral, so it must not end one.
        if (!m_lock.owns_lock())
            return;
        // Unlocking comes first because ending the deferral lets the held reports run. In the
        // other order a client's handler would run while the flash is still locked.
        m_lock.unlock();
        VHL_ErrInfoDeferEnd();
    }
    BoardFlashLock(const BoardFlashLock&) = delete;
    BoardFlashLock& operator=(const BoardFlashLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
};

bool strict(const SxnChan* psChan)
{
    return VHL_VersionAtLeast(psChan->sParams.ulFirmwareRevision, kStrictFlashErrors) != 0;
}

ErrInfo* err(const SxnChan* psChan)
{
    // Lets argument checks report even where psChan itself has not been tested.
    return psChan ? psChan->psErrInfo : nullptr;
}

ZnxStatus claim(SxnChan* psChan)
{
    // Turns write access on. Each routine that claims the flash must reach SXN_XcfFlashClose on
    // its way out, also after an error; that is why the loops below break instead of returning.
    if (DVA_DeviceControl(psChan->psEnumDrv, DVA_CTL_WRITE_ENABLE, nullptr) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_XcfFlashOpen", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Access Flash Memory");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus first(ZnxStatus a, ZnxStatus b)
{
    // Keeps the earliest failure. Both arguments are evaluated before the call, so a step written
    // as the second argument runs even when the first status is already a failure. Cleanup steps
    // rely on this.
    return a != ZNX_STATUS_OK ? a : b;
}

bool acceptable(ZnxStatus st)
{
    // Busy after a time-out is what SXN_XcfWaitNotBusy answers below the strict revision; there
    // the sequence goes on.
    return st == ZNX_STATUS_OK || st == kFlashBusy;
}

// Images are whole 16-bit words: an odd count is refused before the flash is claimed.
ZnxStatus evenCount(SxnChan* psChan, const char* pszRoutine, uint32_t ulByteCount)
{
    // The loops count ulByteCount / 2 words, so the last byte of a 5-byte image would be dropped
    // without notice.
    if (ulByteCount % 2 == 0)
        return ZNX_STATUS_OK;
    VHL_ErrInfoReport(psChan->psErrInfo, pszRoutine, ZNX_STATUS_BAD_PARAMETER,
                      "Odd Byte Count (%u) - the Flash Holds 16-bit Words", ulByteCount);
    return ZNX_STATUS_BAD_PARAMETER;
}

// Repeats poll() until done() or the time-out (tested on every twelfth poll) has passed.
template <typename Poll> ZnxStatus pollUntil(uint32_t ulTimeoutUs, Poll poll, bool& expired)
{
    // Calls poll() without sleeping, at least once. A time-out is not an error status here: the
    // answer is OK with expired set, and the caller decides what that means.
    uint64_t start = 0;
    expired = false;
    ZnxStatus st = VHL_TimeNsGet(&start);
    if (st != ZNX_STATUS_OK)
        return st;
    uint32_t polls = 0;
    for (;;) {
        bool done = false;
        if ((st = poll(done)) != ZNX_STATUS_OK || done)
            return st;
        // The clock is looked at once in twelve polls, so the wait can overrun the time-out by up
        // to eleven polls.
        if (++polls > 11) {
            polls = 0;
            // Widened before the multiplication: in 32 bits the nanoseconds would overflow above
            // 4294967 microseconds.
            if (VHL_TimeoutExpired(start, uint64_t(ulTimeoutUs) * 1000)) {
                expired = true;
                return ZNX_STATUS_OK;
            }
        }
    }
}

} // namespace

// ---- parallel flash ------------------------------------------------------------------------

ZnxStatus SXN_FlashAddrToBlock(SxnChan* psChan, uint32_t ulWordAddr, uint32_t* puiBlockBaseAddr,
                               uint32_t* puiBlockLength, const SxnFlashDev* psFlashDev)
{
    // The first missing pointer in this order is the one named in the report.
    const char* missing = puiBlockBaseAddr == nullptr ? "NULL == puiBlockBaseAddr"
                          : puiBlockLength == nullptr ? "NULL == puiBlockLength"
                          : psFlashDev == nullptr     ? "NULL == psFlashDev"
                                                      : nullptr;
    if (missing != nullptr) {
        VHL_ErrInfoReport(err(psChan), "SXN_FlashAddrToBlock", ZNX_STATUS_BAD_PARAMETER, "%s", missing);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const uint32_t m = psFlashDev->ulMainBlockSize;
    const uint32_t p = psFlashDev->ulParamBlockSize;
    // The zero tests protect the divisions by both block sizes below.
    if (psFlashDev->ulBootLayout > 2 || m == 0 || p == 0) {
        VHL_ErrInfoReport(err(psChan), "SXN_FlashAddrToBlock", ZNX_STATUS_BAD_PARAMETER,
                          "Invalid Flash Boot Mode Detected [0x%08x]", psFlashDev->ulBootLayout);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Number of the main block that holds the address. Layout 1 splits the first main block into
    // small parameter blocks, layout 2 the last one, and layout 0 none.
    const uint32_t region = ulWordAddr / m;
    const bool parameter = (psFlashDev->ulBootLayout == 1 && region == 0) ||
                           (psFlashDev->ulBootLayout == 2 && region == psFlashDev->ulMainBlockCount - 1);
    // With main blocks of 0x10000 words, parameter blocks of 0x4000 and layout 1, word 0x5000
    // gives base 0x4000 and length 0x4000, while word 0x15000 gives base 0x10000 and length
    // 0x10000.
    if (parameter) {
        *puiBlockBaseAddr = ulWordAddr - ulWordAddr % p;
        *puiBlockLength = p;
    } else {
        *puiBlockBaseAddr = region * m;
        *puiBlockLength = m;
    }
    return ZNX_STATUS_OK;
}

static ZnxStatus selectPage(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr)
{
    // Pages hold 0x4000 words: word 0x3F0000 lies in page 0xFC.
    const uint32_t page = ulWordAddr >> 14;
    // pPage remembers what the page register holds, so a run of accesses within a page writes it
    // once. A caller must start with kSxnFlashPageNone or the page really selected; otherwise the
    // access lands in another page without any error.
    if (*pPage == page)
        return ZNX_STATUS_OK;
    const ZnxStatus st = DVA_RegWrite(psChan->psEnumDrv, kWindowOp, kPageRegister, page);
    // Remembered after a successful write only, so a failed selection is tried again on the next
    // access.
    if (st == ZNX_STATUS_OK)
        *pPage = page;
    return st;
}

ZnxStatus SXN_XcfWriteWord(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint16_t usWord)
{
    ZnxStatus st = selectPage(psChan, pPage, ulWordAddr);
    if (st != ZNX_STATUS_OK)
        return st;
    // Word 0x3EFFE0 is in page 0xFB at offset 0x3FE0, which is register 0x10000 + 0xFF80 =
    // 0x1FF80.
    return DVA_RegWrite(psChan->psEnumDrv, kWindowOp, kWindow + (ulWordAddr & 0x3FFF) * 4, usWord);
}

ZnxStatus SXN_XcfReadWord(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint16_t* pusWord)
{
    ZnxStatus st = selectPage(psChan, pPage, ulWordAddr);
    if (st != ZNX_STATUS_OK)
        return st;
    uint32_t v = 0;
    // The register is 32 bits wide and the flash word 16, so the upper half is dropped.
    st = DVA_RegRead(psChan->psEnumDrv, DVA_REGOP_READ32, kWindow + (ulWordAddr & 0x3FFF) * 4, &v);
    *pusWord = static_cast<uint16_t>(v);
    return st;
}

ZnxStatus SXN_XcfWaitNotBusy(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint32_t ulTimeoutUs,
                             uint32_t* pulStatus)
{
    // Starts without the ready bit, so it counts as busy until a status has been read.
    uint16_t status = 0;
    bool expired = false;
    ZnxStatus st = pollUntil(
        ulTimeoutUs,
        [&](bool& done) {
            // 0x70 switches the flash to its status register before each read; without it the read
            // could return array data. The flash stays in that mode, so 0xFF has to be written
            // before data can be read again.
            ZnxStatus s = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, 0x70);
            if (s == ZNX_STATUS_OK)
                s = SXN_XcfReadWord(psChan, pPage, ulWordAddr, &status);
            done = (status & kReady) != 0;
            return s;
        },
        expired);
    if (pulStatus != nullptr)
        *pulStatus = status;
    if (st != ZNX_STATUS_OK)
        return st;
    const char* kR = "SXN_XcfWaitNotBusy";
    ErrInfo* e = psChan->psErrInfo;
    // pollUntil answers OK on a time-out too, so the ready bit in the last status tells the two
    // cases apart.
    if (!(status & kReady)) {
        if (!strict(psChan))
            return kFlashBusy;
        VHL_ErrInfoReport(e, kR, ZNX_STATUS_HARDWARE_FAILURE, "Flash Still Busy After Timeout");
        return ZNX_STATUS_HARDWARE_FAILURE;
    }
    // The first match wins: 0x08 goes before the rest, and 0x20 together with 0x10 before 0x20
    // alone. A status of 0xA0, ready plus 0x20, gives "Erase Flash Error", and 0xB0 gives the
    // command sequence error.
    const char* message = (status & 0x08)                      ? "Erase Flash VPP Invalid Error"
                          : (status & 0x20) && (status & 0x10) ? "Erase Flash Command Sequence Error"
                          : (status & 0x20)                    ? "Erase Flash Error"
                          : (status & 0x02) ? "Erase Flash Program to Protected Block Error"
                                            : nullptr;
    if (message == nullptr)
        return ZNX_STATUS_OK;
    VHL_ErrInfoReport(e, kR, ZNX_STATUS_HARDWARE_FAILURE, "%s", message);
    return ZNX_STATUS_HARDWARE_FAILURE;
}

ZnxStatus SXN_XcfBlockErase(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr,
                            const SxnFlashDev* psFlashDev)
{
    if (psFlashDev == nullptr) {
        VHL_ErrInfoReport(err(psChan), "SXN_XcfBlockErase", ZNX_STATUS_BAD_PARAMETER, "NULL == psFlashDev");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus st = ZNX_STATUS_OK;
    // Blocks of this scheme have to be unlocked before they can be erased: 0x50 clears old status
    // bits, then 0x60 and 0xD0 unlock the block.
    if (psFlashDev->ulLockScheme == 2) {
        for (uint16_t w : {0x50, 0x60, 0xD0})
            if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, w)) != ZNX_STATUS_OK)
                return st;
        st = SXN_XcfWaitNotBusy(psChan, pPage, ulWordAddr, 2000000, nullptr);
        if (!acceptable(st))
            return st;
    }
    // 0x20 announces the erase and 0xD0 confirms it. Both go to an address inside the block, and
    // the flash clears the whole block around it.
    for (uint16_t w : {0x20, 0xD0})
        if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, w)) != ZNX_STATUS_OK)
            return st;
    return SXN_XcfWaitNotBusy(psChan, pPage, ulWordAddr, 2000000, nullptr);
}

ZnxStatus SXN_XcfProgramFlashWord(SxnChan* psChan, SxnFlashPage* pPage, const uint16_t* puiProgData,
                                  uint32_t ulWordAddr, uint32_t* puiWriteCount)
{
    const char* kR = "SXN_XcfProgramFlashWord";
    if (puiProgData == nullptr || puiWriteCount == nullptr) {
        VHL_ErrInfoReport(err(psChan), kR, ZNX_STATUS_BAD_PARAMETER,
                          puiProgData == nullptr ? "NULL == puiProgData" : "NULL == puiWriteCount");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // Writes 1 to 32 words, one at a time below 16 and through the flash's write buffer from 16
    // on. The count is passed by pointer but is not changed.
    const uint32_t n = *puiWriteCount;
    if (n == 0 || n > 32) {
        VHL_ErrInfoReport(err(psChan), kR, ZNX_STATUS_BAD_PARAMETER,
                          n == 0 ? "0 == *puiWriteCount"
                                 : "Cannot Write More Than 32 Words at Once - Aborting");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus st = ZNX_STATUS_OK;
    if (n < 16) {
        bool busy = false;
        for (uint32_t i = 0; i < n; ++i) {
            if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, 0x40)) != ZNX_STATUS_OK ||
                (st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr + i, puiProgData[i])) != ZNX_STATUS_OK)
                return st;
            // A single word must be finished before the next 0x40 is sent, so the wait is inside
            // the loop.
            st = SXN_XcfWaitNotBusy(psChan, pPage, ulWordAddr, 100000, nullptr);
            if (!acceptable(st))
                return st;
            // A busy result for one word does not stop the rest; it becomes the result of the
            // whole call.
            busy = busy || st == kFlashBusy;
        }
        return busy ? kFlashBusy : ZNX_STATUS_OK;
    }
    if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, 0xE8)) != ZNX_STATUS_OK)
        return st;
    // The buffer has to be free before the count and the data are sent.
    st = SXN_XcfWaitNotBusy(psChan, pPage, ulWordAddr, 100000, nullptr);
    if (!acceptable(st))
        return st;
    // The flash expects the count less one: 32 words are announced as 31. Exactly that many data
    // words must follow before the 0xD0 that starts the programming.
    if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, static_cast<uint16_t>(n - 1))) != ZNX_STATUS_OK)
        return st;
    for (uint32_t i = 0; i < n; ++i)
        if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr + i, puiProgData[i])) != ZNX_STATUS_OK)
            return st;
    if ((st = SXN_XcfWriteWord(psChan, pPage, ulWordAddr, 0xD0)) != ZNX_STATUS_OK)
        return st;
    return SXN_XcfWaitNotBusy(psChan, pPage, ulWordAddr, 100000, nullptr);
}

ZnxStatus SXN_XcfRead_4Bytes(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint32_t* puiData)
{
    if (puiData == nullptr) {
        VHL_ErrInfoReport(err(psChan), "SXN_XcfRead_4Bytes", ZNX_STATUS_BAD_PARAMETER, "NULL == puiData");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    uint32_t v = 0;
    // Each flash word carries one byte, lowest first: words 0x34, 0x12, 0x00, 0x00 give 0x1234.
    // The caller's value is written after all four reads succeeded.
    for (uint32_t i = 0; i < 4; ++i) {
        uint16_t w = 0;
        const ZnxStatus st = SXN_XcfReadWord(psChan, pPage, ulWordAddr + i, &w);
        if (st != ZNX_STATUS_OK)
            return st;
        v |= uint32_t(w & 0xFF) << (8 * i);
    }
    *puiData = v;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_XcfFlashClose(SxnChan* psChan)
{
    // Counterpart of claim(): turns write access off again.
    if (DVA_DeviceControl(psChan->psEnumDrv, DVA_CTL_WRITE_DISABLE, nullptr) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_XcfFlashClose", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Release Flash Memory");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_XcfFlashErase(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulByteAddr, uint32_t ulByteCount,
                            const SxnFlashDev* psFlashDev)
{
    const BoardFlashLock boardFlash(psChan);
    ZnxStatus st = evenCount(psChan, "SXN_XcfFlashErase", ulByteCount);
    if (st != ZNX_STATUS_OK)
        return st;
    if ((st = claim(psChan)) != ZNX_STATUS_OK)
        return st;
    // Exactly the blocks that the range touches.
    const uint64_t end = uint64_t(ulByteAddr / 2) + ulByteCount / 2;
    // Kept in 64 bits, so that the end of a block at the top of the 32-bit range ends the loop
    // instead of wrapping to 0.
    uint64_t word = ulByteAddr / 2;
    while (st == ZNX_STATUS_OK && word < end) {
        uint32_t base = 0, length = 0;
        // Looked up on each pass because parameter blocks and main blocks differ in length.
        if ((st = SXN_FlashAddrToBlock(psChan, static_cast<uint32_t>(word), &base, &length, psFlashDev)) !=
            ZNX_STATUS_OK)
            break;
        st = SXN_XcfBlockErase(psChan, pPage, base, psFlashDev);
        if (st == kFlashBusy)
            st = ZNX_STATUS_OK; // passed on by the caller's own wait
        // Goes on at the end of the block, not a block length after word. With blocks of 0x10000
        // words a start at word 0x18000 erases from 0x10000 and continues at 0x20000, so the words
        // before the start are lost too.
        word = uint64_t(base) + length;
    }
    return first(st, SXN_XcfFlashClose(psChan));
}

ZnxStatus SXN_XcfFlashProgram(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulByteAddr, uint32_t ulByteCount,
                              const SxnFlashDev* psFlashDev, const uint8_t* pbImage)
{
    const BoardFlashLock boardFlash(psChan);
    ZnxStatus st = evenCount(psChan, "SXN_XcfFlashProgram", ulByteCount);
    if (st != ZNX_STATUS_OK)
        return st;
    if (psFlashDev == nullptr || (pbImage == nullptr && ulByteCount > 0)) {
        VHL_ErrInfoReport(err(psChan), "SXN_XcfFlashProgram", ZNX_STATUS_BAD_PARAMETER,
                          psFlashDev == nullptr ? "NULL == psFlashDev" : "NULL == pbImage");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if ((st = claim(psChan)) != ZNX_STATUS_OK)
        return st;
    uint32_t w = ulByteAddr / 2;
    uint32_t left = ulByteCount / 2;
    // The buffer size is halved from bytes to words. The limits 1 and 32 keep the chunk within
    // words[] and within what SXN_XcfProgramFlashWord accepts, and a chunk of at least 1 keeps the
    // loop moving.
    const uint32_t chunkSize =
        std::max<uint32_t>(1, std::min<uint32_t>(32, psFlashDev->ulWriteBufferSize / 2));
    uint32_t done = 0;
    uint16_t words[32];
    while (left > 0) {
        uint32_t c = std::min(left, chunkSize);
        for (uint32_t i = 0; i < c; ++i) // image bytes b0 b1 become the flash word b0 * 256 + b1
            words[i] = static_cast<uint16_t>((pbImage[2 * (done + i)] << 8) | pbImage[2 * (done + i) + 1]);
        ZnxStatus s = SXN_XcfProgramFlashWord(psChan, pPage, words, w, &c);
        if (!acceptable(s)) {
            st = s;
            break;
        }
        // A busy answer to the first wait is let through. After any other answer a second wait has
        // to return OK, or the chunk is reported as failed.
        s = SXN_XcfWaitNotBusy(psChan, pPage, w, 100000, nullptr);
        if (s != kFlashBusy) {
            s = SXN_XcfWaitNotBusy(psChan, pPage, w, 100000, nullptr);
            if (s != ZNX_STATUS_OK) {
                VHL_ErrInfoReport(psChan->psErrInfo, "SXN_XcfFlashProgram", ZNX_STATUS_HARDWARE_FAILURE,
                                  "Failed at Address 0x%08x after %d Words", w, static_cast<int>(done));
                st = ZNX_STATUS_HARDWARE_FAILURE;
                break;
            }
        }
        // 0x50 clears the status bits, so that an old error is not taken for one of the next
        // chunk; 0xFF ends the status mode.
        for (uint16_t cmd : {0x50, 0xFF})
            if ((s = SXN_XcfWriteWord(psChan, pPage, w, cmd)) != ZNX_STATUS_OK && st == ZNX_STATUS_OK)
                st = s;
        if (st != ZNX_STATUS_OK)
            break;
        // w is the position in the flash and done the position in the image; they differ by the
        // start address.
        w += c;
        done += c;
        left -= c;
    }
    st = first(st, SXN_XcfFlashClose(psChan));
    // Leave the flash in read-array mode.
    for (uint16_t cmd : {0x50, 0xFF}) {
        const ZnxStatus s = SXN_XcfWriteWord(psChan, pPage, w, cmd);
        st = first(st, s);
    }
    // Window writes are queued, so they are pushed out before the lock is let go.
    const ZnxStatus flushed = DVA_RegFlush(psChan->psEnumDrv);
    return first(st, flushed);
}

ZnxStatus SXN_XcfFlashVerify(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulByteAddr, uint32_t ulByteCount,
                             const uint8_t* pbImage)
{
    const BoardFlashLock boardFlash(psChan);
    ZnxStatus st = evenCount(psChan, "SXN_XcfFlashVerify", ulByteCount);
    if (st != ZNX_STATUS_OK)
        return st;
    if (pbImage == nullptr && ulByteCount > 0) {
        VHL_ErrInfoReport(err(psChan), "SXN_XcfFlashVerify", ZNX_STATUS_BAD_PARAMETER, "NULL == pbImage");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if ((st = claim(psChan)) != ZNX_STATUS_OK)
        return st;
    // Read array mode for the comparison.
    const uint32_t start = ulByteAddr / 2;
    st = SXN_XcfWriteWord(psChan, pPage, start, 0xFF);
    // A difference sets st, which ends the loop: the first wrong word is reported and the rest is
    // not compared.
    for (uint32_t i = 0; st == ZNX_STATUS_OK && i < ulByteCount / 2; ++i) {
        uint16_t raw = 0;
        if ((st = SXN_XcfReadWord(psChan, pPage, start + i, &raw)) != ZNX_STATUS_OK)
            break;
        // Undoes the byte order used when programming. Image bytes 0x12 0x34 were stored as
        // 0x1234; swapped that is 0x3412, which is also what memcpy yields from the same two bytes
        // on a little-endian host.
        const uint16_t read = static_cast<uint16_t>((raw >> 8) | (raw << 8));
        uint16_t wrote = 0;
        std::memcpy(&wrote, pbImage + 2 * size_t(i), 2);
        if (read != wrote) {
            st = strict(psChan) ? ZNX_STATUS_HARDWARE_FAILURE : ZNX_STATUS_WARNING_VERIFY;
            VHL_ErrInfoReport(psChan->psErrInfo, "SXN_XcfFlashVerify", static_cast<int32_t>(st),
                              "Error : Wrote 0x%04x, Read 0x%04x at Offset 0x%08x", wrote, read, start + i);
        }
    }
    return first(st, SXN_XcfFlashClose(psChan));
}

ZnxStatus SXN_ReadStringFromXcf(SxnChan* psChan, const char* pszName, uint32_t ulWordAddr, uint32_t ulLimit,
                                char** ppszText, int lReport)
{
    const BoardFlashLock boardFlash(psChan);
    const char* kR = "SXN_ReadStringFromXcf";
    if (psChan == nullptr || ppszText == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    ZnxStatus st = claim(psChan);
    if (st != ZNX_STATUS_OK)
        return st;
    // The page register is written directly in this set-up, not through selectPage, as its content
    // is not known yet; the variable is brought in line by hand.
    SxnFlashPage page = 2;
    // Read configuration, then read-array mode at word 0.
    st = DVA_RegWrite(psChan->psEnumDrv, kWindowOp, kPageRegister, 2);
    // In page 2, register 0x1FF7C is flash word 2 * 0x4000 + 0xFF7C / 4 = 0xBFDF. With this
    // command pair the address itself carries the configuration value, so both the page and the
    // offset matter.
    for (uint32_t v : {0x60u, 0x03u})
        st = first(st, DVA_RegWrite(psChan->psEnumDrv, kWindowOp, 0x1FF7C, v));
    st = first(st, DVA_RegWrite(psChan->psEnumDrv, kWindowOp, kPageRegister, 0));
    page = 0;
    st = first(st, DVA_RegWrite(psChan->psEnumDrv, kWindowOp, kWindow, 0xFF));
    uint32_t n = 0, checksum = 0;
    // The record is four words of length, four words of checksum, then one character in the low
    // byte of each word.
    if (st == ZNX_STATUS_OK)
        st = SXN_XcfRead_4Bytes(psChan, &page, ulWordAddr, &n);
    // The limit itself is excluded, so a limit of 16 allows 15 characters. It also bounds the
    // allocation: an erased flash gives the length 0xFFFFFFFF and is stopped here.
    if (st == ZNX_STATUS_OK && (n == 0 || n >= ulLimit)) {
        if (lReport)
            VHL_ErrInfoReport(psChan->psErrInfo, kR, ZNX_STATUS_HARDWARE_FAILURE,
                              "Invalid %s String Length : 0x%08x", pszName, n);
        st = ZNX_STATUS_HARDWARE_FAILURE;
    }
    if (st == ZNX_STATUS_OK)
        st = SXN_XcfRead_4Bytes(psChan, &page, ulWordAddr + 4, &checksum);
    if (st == ZNX_STATUS_OK) {
        void* block = nullptr;
        if (VHL_Malloc(&block, size_t(n) + 1) != ZNX_STATUS_OK) {
            VHL_ErrInfoReport(psChan->psErrInfo, kR, ZNX_STATUS_NO_MEMORY,
                              "Failed to Allocate Memory for pszString Structure");
            st = ZNX_STATUS_NO_MEMORY;
        } else {
            char* text = static_cast<char*>(block);
            uint32_t sum = 0;
            for (uint32_t i = 0; i < n && st == ZNX_STATUS_OK; ++i) {
                uint16_t w = 0;
                st = SXN_XcfReadWord(psChan, &page, ulWordAddr + 8 + i, &w);
                text[i] = static_cast<char>(w & 0xFF);
                // The checksum is the plain sum of the unsigned bytes: "AB" gives 0x41 + 0x42 =
                // 0x83.
                sum += w & 0xFF;
            }
            text[n] = '\0';
            // The previous text is replaced before the checksum is compared. After a failure the
            // caller may therefore own a damaged text and has to free it, as readProperties does.
            VHL_Free(reinterpret_cast<void**>(ppszText));
            *ppszText = text;
            if (st == ZNX_STATUS_OK && sum != checksum) {
                if (lReport)
                    VHL_ErrInfoReport(psChan->psErrInfo, kR, ZNX_STATUS_HARDWARE_FAILURE,
                                      "Invalid %s String CheckSum [0x%08x] != [0x%08x]", pszName, sum,
                                      checksum);
                st = ZNX_STATUS_HARDWARE_FAILURE;
            }
        }
    }
    return first(st, SXN_XcfFlashClose(psChan));
}

// ---- SPI controllers -----------------------------------------------------------------------

ZnxStatus SPI_CtrlWrite(SpiCtrl* psCtrl)
{
    // Offset 4 takes the control word when written; when read, its low byte tells how many
    // received bytes are waiting.
    return DVA_RegWrite(psCtrl->psRegDrv, DVA_REGOP_WRITE32, psCtrl->ulBase + 4, psCtrl->ulControl);
}

ZnxStatus SPI_CtrlFlush(SpiCtrl* psCtrl)
{
    return DVA_RegFlushLocked(psCtrl->psRegDrv);
}

static ZnxStatus spiRead(SpiCtrl* psCtrl, uint32_t ulOffset, uint32_t* pulValue)
{
    return DVA_RegRead(psCtrl->psRegDrv, DVA_REGOP_READ32, psCtrl->ulBase + ulOffset, pulValue);
}

ZnxStatus SPI_CtrlDrain(SpiCtrl* psCtrl, uint32_t ulCount)
{
    // Each read of offset 0 takes one received byte out of the FIFO.
    for (uint32_t i = 0; i < ulCount; ++i) {
        uint32_t v = 0;
        const ZnxStatus st = spiRead(psCtrl, 0, &v);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SPI_CtrlOpen(SpiCtrl* psCtrl, DVA_Drv* psClaimDrv, DVA_Drv* psRegDrv, uint32_t ulBase,
                       uint32_t ulSelectMask, ErrInfo* psErrInfo)
{
    *psCtrl = SpiCtrl{ulSelectMask, 0, ulBase, 31, psClaimDrv, psRegDrv, psErrInfo};
    if (psClaimDrv != nullptr &&
        DVA_DeviceControl(psClaimDrv, DVA_CTL_WRITE_ENABLE, nullptr) != ZNX_STATUS_OK)
        return ZNX_STATUS_SYSTEM_FAILURE;
    uint32_t v = 0;
    ZnxStatus st = spiRead(psCtrl, 16, &v);
    if (st != ZNX_STATUS_OK)
        return st;
    // The low half gives the FIFO size as a power of two, less one: 5 gives (1 << 5) - 1 = 31, the
    // same as the default that stays when the field is 0.
    if ((v & 0xFFFF) != 0)
        psCtrl->ulFifoLimit = (1u << ((v & 0xFFFF) & 31)) - 1;
    // A field of 32 is masked to 0 and would give the limit 0, with which the send and receive
    // loops would never advance.
    if (psCtrl->ulFifoLimit == 0)
        psCtrl->ulFifoLimit = 1;
    // The controller is brought up through these words in order. The last one stays in ulControl,
    // and later writes switch single bits on top of it.
    for (uint32_t control : {1u, 0u, 2u, 6u}) {
        psCtrl->ulControl = control;
        if ((st = SPI_CtrlWrite(psCtrl)) != ZNX_STATUS_OK)
            return st;
    }
    return SPI_CtrlFlush(psCtrl);
}

ZnxStatus SPI_CtrlClose(SpiCtrl* psCtrl)
{
    // Takes back the two bits that the last start-up word set.
    psCtrl->ulControl &= ~6u;
    ZnxStatus st = SPI_CtrlWrite(psCtrl);
    if (st == ZNX_STATUS_OK)
        st = SPI_CtrlFlush(psCtrl);
    // The claim is given back even when the control write failed; its own result is not passed on.
    if (psCtrl->psClaimDrv != nullptr)
        (void)DVA_DeviceControl(psCtrl->psClaimDrv, DVA_CTL_WRITE_DISABLE, nullptr);
    return st;
}

// Waits until the controller holds `chunk` received bytes; returns how many it holds.
static ZnxStatus spiWait(SpiCtrl* psCtrl, uint32_t chunk, uint32_t* pulWaiting)
{
    // Allows 10 microseconds per byte but at least 1000: 31 bytes get 1000, 200 bytes get 2000.
    bool expired = false;
    const ZnxStatus st = pollUntil(
        std::max<uint32_t>(10 * chunk, 1000),
        [&](bool& done) {
            uint32_t v = 0;
            const ZnxStatus s = spiRead(psCtrl, 4, &v);
            *pulWaiting = v & 0xFF;
            done = *pulWaiting >= chunk;
            return s;
        },
        expired);
    if (st != ZNX_STATUS_OK)
        return st;
    // For an SPI transfer running out of time is a failure, unlike the busy warning of the
    // parallel flash.
    return expired ? ZNX_STATUS_HARDWARE_FAILURE : ZNX_STATUS_OK;
}

ZnxStatus SPI_CtrlSend(SpiCtrl* psCtrl, uint32_t ulCount, const uint8_t* pbBytes, int lLast)
{
    uint32_t sent = 0;
    while (sent < ulCount) {
        // Each byte sent brings one back, so a chunk is kept within the FIFO limit and its
        // returned bytes are removed before the next chunk starts.
        const uint32_t chunk = std::min(psCtrl->ulFifoLimit, ulCount - sent);
        ZnxStatus st = ZNX_STATUS_OK;
        for (uint32_t i = 0; i < chunk && st == ZNX_STATUS_OK; ++i) {
            // Bit 0x8000 marks the last byte of a transfer. lLast is 0 when a receive follows, and
            // SPI_CtrlReceive then sets the mark.
            const bool final = lLast && sent + i + 1 == ulCount;
            st = DVA_RegWrite(psCtrl->psRegDrv, DVA_REGOP_WRITE32, psCtrl->ulBase,
                              0x10000u + pbBytes[sent + i] + (final ? 0x8000u : 0));
        }
        if (st == ZNX_STATUS_OK)
            st = SPI_CtrlFlush(psCtrl);
        uint32_t waiting = 0;
        if (st == ZNX_STATUS_OK)
            st = spiWait(psCtrl, chunk, &waiting);
        if (st == ZNX_STATUS_OK)
            st = SPI_CtrlDrain(psCtrl, waiting); // the surplus, then the chunk's own bytes
        if (st != ZNX_STATUS_OK)
            return st;
        sent += chunk;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SPI_CtrlReceive(SpiCtrl* psCtrl, uint32_t ulCount, uint8_t* pbBytes)
{
    uint32_t got = 0;
    while (got < ulCount) {
        const uint32_t chunk = std::min(psCtrl->ulFifoLimit, ulCount - got);
        const bool final = got + chunk == ulCount;
        // One word asks for the whole chunk: 31 bytes are 0x1F0000, and the final chunk adds
        // 0x8000.
        ZnxStatus st = DVA_RegWrite(psCtrl->psRegDrv, DVA_REGOP_WRITE32, psCtrl->ulBase,
                                    chunk * 0x10000u + (final ? 0x8000u : 0));
        uint32_t waiting = 0;
        if (st == ZNX_STATUS_OK)
            st = spiWait(psCtrl, chunk, &waiting);
        // Bytes beyond the chunk are older and lie in front of it, so they go first; otherwise the
        // data would be shifted. spiWait has made sure that waiting is not below chunk.
        if (st == ZNX_STATUS_OK)
            st = SPI_CtrlDrain(psCtrl, waiting - chunk);
        for (uint32_t i = 0; i < chunk && st == ZNX_STATUS_OK; ++i) {
            uint32_t v = 0;
            st = spiRead(psCtrl, 0, &v);
            // A null buffer still takes the bytes out of the FIFO but drops them.
            if (pbBytes != nullptr)
                pbBytes[got + i] = static_cast<uint8_t>(v);
        }
        if (st != ZNX_STATUS_OK)
            return st;
        got += chunk;
    }
    return ZNX_STATUS_OK;
}

// One complete command: empty the FIFO, select the device, send, receive if asked, deselect. The
// device takes everything between select and deselect as one command, so a command and its data
// must go through a single call.
ZnxStatus SPI_CtrlTransfer(SpiCtrl* psCtrl, uint32_t ulSend, const uint8_t* pbSend, uint32_t ulReceive,
                           uint8_t* pbReceive)
{
    uint32_t waiting = 0;
    ZnxStatus st = spiRead(psCtrl, 4, &waiting);
    if (st != ZNX_STATUS_OK)
        return st;
    // Leftovers of an earlier transfer would otherwise be counted as answers to this one.
    if ((waiting & 0xFF) >= 1 && (st = SPI_CtrlDrain(psCtrl, waiting & 0xFF)) != ZNX_STATUS_OK)
        return st;
    psCtrl->ulControl |= psCtrl->ulSelectMask;
    if ((st = SPI_CtrlWrite(psCtrl)) != ZNX_STATUS_OK)
        return st;
    if ((st = SPI_CtrlSend(psCtrl, ulSend, pbSend, ulReceive == 0)) != ZNX_STATUS_OK)
        return st;
    if (ulReceive > 0 && (st = SPI_CtrlReceive(psCtrl, ulReceive, pbReceive)) != ZNX_STATUS_OK)
        return st;
    psCtrl->ulControl &= ~psCtrl->ulSelectMask;
    st = SPI_CtrlWrite(psCtrl);
    const ZnxStatus flushed = SPI_CtrlFlush(psCtrl);
    if (st == ZNX_STATUS_OK) {
        st = flushed;
        // A last clean-up of the FIFO; its result does not change the status of the transfer.
        if (st == ZNX_STATUS_OK && spiRead(psCtrl, 4, &waiting) == ZNX_STATUS_OK)
            SPI_CtrlDrain(psCtrl, waiting & 0xFF);
    }
    return st;
}

// ---- SPI flashes -----------------------------------------------------------------------------

static ZnxStatus controllerBase(SxnChan* psChan, uint32_t ulController, uint32_t* pulBase)
{
    // Controllers count from 1. SXN_SpartanRevisionCheck can pass 0 or a higher index, which is
    // refused here.
    if (ulController == 1 || ulController == 2) {
        *pulBase = ulController == 1 ? 0xF010 : 0xF018;
        return ZNX_STATUS_OK;
    }
    VHL_ErrInfoReport(err(psChan), "SPI_FlashGetSpiCtrlBaseAddr", ZNX_STATUS_BAD_PARAMETER,
                      "Only 2 channels Supported");
    return ZNX_STATUS_BAD_PARAMETER;
}

static ZnxStatus spiCommand(SpiCtrl* psCtrl, std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> b(bytes);
    return SPI_CtrlTransfer(psCtrl, static_cast<uint32_t>(b.size()), b.data(), 0, nullptr);
}

static ZnxStatus spiStatus(SpiCtrl* psCtrl, uint8_t* pbStatus)
{
    // Sends one byte and reads one back within the same selection.
    const uint8_t cmd = 0x05;
    return SPI_CtrlTransfer(psCtrl, 1, &cmd, 1, pbStatus);
}

ZnxStatus SPI_FlashOpen(SxnChan* psChan, SpiCtrl* psCtrl, uint32_t ulController, uint32_t ulSelectMask)
{
    uint32_t base = 0;
    ZnxStatus st = controllerBase(psChan, ulController, &base);
    if (st != ZNX_STATUS_OK)
        return st;
    // The same driver serves for the claim and for the register accesses.
    if ((st = SPI_CtrlOpen(psCtrl, psChan->psEnumDrv, psChan->psEnumDrv, base, ulSelectMask,
                           psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    if ((st = spiCommand(psCtrl, {0x06})) != ZNX_STATUS_OK ||
        (st = spiCommand(psCtrl, {0x61, 0xDF})) != ZNX_STATUS_OK)
        return st;
    // Stays set for the whole session, over all transfers, until spiFlashClose clears it.
    psCtrl->ulControl |= 0x8000;
    if ((st = SPI_CtrlWrite(psCtrl)) != ZNX_STATUS_OK)
        return st;
    return SPI_CtrlFlush(psCtrl);
}

static ZnxStatus spiFlashClose(SpiCtrl* psCtrl)
{
    psCtrl->ulControl &= ~0x8000u;
    // All steps run even if an earlier one fails, so that the claim is given back; the first
    // failure is the one returned.
    ZnxStatus st = SPI_CtrlWrite(psCtrl);
    st = first(st, SPI_CtrlFlush(psCtrl));
    return first(st, SPI_CtrlClose(psCtrl));
}

ZnxStatus SPI_FlashCmdWait(SpiCtrl* psCtrl, uint32_t ulTimeoutUs)
{
    bool expired = false;
    const ZnxStatus st = pollUntil(
        ulTimeoutUs,
        [&](bool& done) {
            uint8_t status = 0xFF;
            const ZnxStatus s = spiStatus(psCtrl, &status);
            // Bit 0 of the status is set while the flash is working. A failed status read ends the
            // wait with its own error.
            done = s == ZNX_STATUS_OK && !(status & 1);
            return s;
        },
        expired);
    if (st != ZNX_STATUS_OK)
        return st;
    if (expired) {
        VHL_ErrInfoReport(psCtrl->psErrInfo, "SPI_FlashCmdWait", ZNX_STATUS_HARDWARE_FAILURE,
                          "Timed Out Waiting for SPI Command to Complete[0x %08x]", ulTimeoutUs);
        return ZNX_STATUS_HARDWARE_FAILURE;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SPI_FlashWriteStatus(SpiCtrl* psCtrl, uint8_t bValue)
{
    ZnxStatus st = spiCommand(psCtrl, {0x06});
    if (st == ZNX_STATUS_OK)
        st = spiCommand(psCtrl, {0x01, bValue});
    if (st == ZNX_STATUS_OK)
        st = spiCommand(psCtrl, {0x04});
    if (st == ZNX_STATUS_OK)
        st = SPI_FlashCmdWait(psCtrl, 8000);
    return st;
}

ZnxStatus SPI_FlashReadData(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask,
                            uint32_t ulByteAddr, uint32_t ulCount, uint8_t* pbData)
{
    const BoardFlashLock boardFlash(psChan);
    if (pbData == nullptr) {
        VHL_ErrInfoReport(err(psChan), "SPI_FlashReadData", ZNX_STATUS_BAD_PARAMETER, "NULL == pbData");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    SpiCtrl ctrl{};
    ZnxStatus st = SPI_FlashOpen(psChan, &ctrl, ulController, ulSelectMask);
    if (st != ZNX_STATUS_OK)
        return st;
    // Read command with a 24-bit address, high byte first: 0x3FF000 is sent as 3F F0 00.
    const uint8_t cmd[4] = {0x03, static_cast<uint8_t>(ulByteAddr >> 16),
                            static_cast<uint8_t>(ulByteAddr >> 8), static_cast<uint8_t>(ulByteAddr)};
    st = SPI_CtrlTransfer(&ctrl, 4, cmd, ulCount, pbData);
    return first(st, spiFlashClose(&ctrl));
}

ZnxStatus SPI_FlashErase(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask, uint32_t ulByteCount)
{
    const BoardFlashLock boardFlash(psChan);
    SpiCtrl ctrl{};
    ZnxStatus st = SPI_FlashOpen(psChan, &ctrl, ulController, ulSelectMask);
    if (st != ZNX_STATUS_OK)
        return st;
    uint8_t status = 0;
    // Lets an operation that is still running finish before the status bits are judged.
    st = SPI_FlashCmdWait(&ctrl, 5000);
    if (st == ZNX_STATUS_OK)
        st = spiStatus(&ctrl, &status);
    // The bits under 0x1C protect blocks against erasing, so the status is rewritten without them
    // first.
    if (st == ZNX_STATUS_OK && (status & 0x1C)) {
        st = SPI_FlashWriteStatus(&ctrl, 0x02);
        if (st == ZNX_STATUS_OK)
            st = spiStatus(&ctrl, &status);
    }
    // Erases from address 0 in steps of 64 KiB, rounded up: 0x10001 bytes take two erases. The
    // image is taken to start at the beginning of its flash.
    for (uint32_t a = 0; st == ZNX_STATUS_OK && a < ulByteCount; a += 0x10000) {
        // The flash drops its write enable after each erase, so it is sent again for every step.
        st = spiCommand(&ctrl, {0x06});
        if (st == ZNX_STATUS_OK)
            st = spiStatus(&ctrl, &status);
        if (st == ZNX_STATUS_OK)
            st = spiCommand(&ctrl, {0xD8, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                                    static_cast<uint8_t>(a)});
        // An erase may take up to three seconds per step; the next command must not come before it
        // has ended.
        if (st == ZNX_STATUS_OK)
            st = SPI_FlashCmdWait(&ctrl, 3000000);
    }
    return first(st, spiFlashClose(&ctrl));
}

ZnxStatus SPI_FlashProgram(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask,
                           uint32_t ulByteCount, const uint8_t* pbImage)
{
    const BoardFlashLock boardFlash(psChan);
    if (pbImage == nullptr && ulByteCount > 0) {
        VHL_ErrInfoReport(err(psChan), "SPI_FlashProgram", ZNX_STATUS_BAD_PARAMETER, "NULL == pbImage");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    SpiCtrl ctrl{};
    ZnxStatus st = SPI_FlashOpen(psChan, &ctrl, ulController, ulSelectMask);
    if (st != ZNX_STATUS_OK)
        return st;
    uint8_t status = 0;
    std::vector<uint8_t> cmd;
    for (uint32_t a = 0; st == ZNX_STATUS_OK && a < ulByteCount;) {
        // Starting at 0 in steps of 256 keeps each write within one flash page, since a page write
        // does not run on into the next page; the last one may be shorter. 600 bytes go out as
        // 256, 256 and 88.
        const uint32_t n = std::min<uint32_t>(256, ulByteCount - a);
        st = spiCommand(&ctrl, {0x06});
        if (st == ZNX_STATUS_OK)
            st = spiStatus(&ctrl, &status);
        if (st == ZNX_STATUS_OK) {
            // Command, address and data are put into one buffer because they have to go out in one
            // transfer.
            cmd.assign(
                {0x02, static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)});
            cmd.insert(cmd.end(), pbImage + a, pbImage + a + n);
            st = SPI_CtrlTransfer(&ctrl, static_cast<uint32_t>(cmd.size()), cmd.data(), 0, nullptr);
        }
        if (st == ZNX_STATUS_OK)
            st = SPI_FlashCmdWait(&ctrl, 5000);
        a += n;
    }
    if (st == ZNX_STATUS_OK)
        st = spiStatus(&ctrl, &status);
    // Protection is restored only where the flash was already fully protected.
    if (st == ZNX_STATUS_OK && (status & 0x1C) == 0x1C)
        st = SPI_FlashWriteStatus(&ctrl, 0x1C);
    return first(st, spiFlashClose(&ctrl));
}

ZnxStatus SPI_FlashVerify(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask, uint32_t ulByteCount,
                          const uint8_t* pbImage)
{
    const BoardFlashLock boardFlash(psChan);
    if (pbImage == nullptr && ulByteCount > 0) {
        VHL_ErrInfoReport(err(psChan), "SPI_FlashVerify", ZNX_STATUS_BAD_PARAMETER, "NULL == pbImage");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    std::vector<uint8_t> buffer;
    try {
        // Allocated inside the try, so that a lack of memory comes back as a status and not as an
        // exception.
        buffer.resize(4096);
    } catch (const std::bad_alloc&) {
        return ZNX_STATUS_NO_MEMORY;
    }
    for (uint32_t a = 0; a < ulByteCount;) {
        const uint32_t n = std::min<uint32_t>(4096, ulByteCount - a);
        ZnxStatus result = ZNX_STATUS_OK;
        // A difference is read again up to three times, so a single bad read does not fail the
        // image. An error of the read itself ends the check at once.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ZnxStatus st = SPI_FlashReadData(psChan, ulController, ulSelectMask, a, n, buffer.data());
            if (st != ZNX_STATUS_OK)
                return st;
            result = ZNX_STATUS_OK;
            for (uint32_t i = 0; i < n; ++i)
                if (buffer[i] != pbImage[a + i]) {
                    // The first wrong byte decides. 0xFF looks like a byte that was not
                    // programmed, and writeDesign answers the retry status by programming again;
                    // any other value would not be cured by that.
                    result = buffer[i] == 0xFF ? ZNX_STATUS_WARNING_RETRY : ZNX_STATUS_HARDWARE_FAILURE;
                    break;
                }
            if (result == ZNX_STATUS_OK)
                break;
        }
        if (result != ZNX_STATUS_OK)
            return result;
        a += n;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SPI_SpartanReadRev(SxnChan* psChan, uint32_t ulController, uint32_t* puiRev)
{
    const BoardFlashLock boardFlash(psChan);
    if (puiRev == nullptr) {
        VHL_ErrInfoReport(err(psChan), "SPI_SpartanReadRev", ZNX_STATUS_BAD_PARAMETER, "NULL == puiRev");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    uint32_t base = 0;
    ZnxStatus st = controllerBase(psChan, ulController, &base);
    if (st != ZNX_STATUS_OK)
        return st;
    SpiCtrl ctrl{};
    // Opened at controller level and not with SPI_FlashOpen, whose commands are meant for a flash.
    // The select mask is another one than the 8 used for the string records.
    if ((st = SPI_CtrlOpen(&ctrl, psChan->psEnumDrv, psChan->psEnumDrv, base, 0x10, psChan->psErrInfo)) !=
        ZNX_STATUS_OK)
        return st;
    const uint8_t cmd = 0x00;
    uint8_t b[4] = {};
    // The answer comes high byte first: 00 03 00 01 is revision 0x00030001. A failed transfer
    // gives 0.
    st = SPI_CtrlTransfer(&ctrl, 1, &cmd, 4, b);
    *puiRev = st == ZNX_STATUS_OK
                  ? (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]
                  : 0;
    return first(st, SPI_CtrlClose(&ctrl));
}

ZnxStatus SXN_ReadStringFromSpi(SxnChan* psChan, const char* pszName, uint32_t ulByteAddr, uint32_t ulLimit,
                                char** ppszText, int lReport)
{
    const BoardFlashLock boardFlash(psChan);
    const char* kR = "SXN_ReadStringFromSpi";
    if (psChan == nullptr || ppszText == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint8_t word[4];
    // The record is the length at offset 0, the checksum at 4 and the text at 8, with both numbers
    // low byte first. Each read opens and closes the flash itself; the outer lock keeps them
    // together as one sequence.
    ZnxStatus st = SPI_FlashReadData(psChan, 1, 8, ulByteAddr, 4, word);
    if (st != ZNX_STATUS_OK)
        return st;
    const uint32_t n = word[0] | (word[1] << 8) | (word[2] << 16) | (uint32_t(word[3]) << 24);
    // As with the parallel flash, the limit itself is refused and an erased record fails with the
    // length 0xFFFFFFFF.
    if (n == 0 || n >= ulLimit) {
        if (lReport)
            VHL_ErrInfoReport(psChan->psErrInfo, kR, ZNX_STATUS_HARDWARE_FAILURE,
                              "Invalid %s String Length : 0x%08x", pszName, n);
        return ZNX_STATUS_HARDWARE_FAILURE;
    }
    void* block = nullptr;
    if (VHL_Malloc(&block, size_t(n) + 1) != ZNX_STATUS_OK) {
        if (lReport)
            VHL_ErrInfoReport(psChan->psErrInfo, kR, ZNX_STATUS_NO_MEMORY,
                              "Failed to Allocate Memory for pszString Structure");
        return ZNX_STATUS_NO_MEMORY;
    }
    char* text = static_cast<char*>(block);
    st = SPI_FlashReadData(psChan, 1, 8, ulByteAddr + 8, n, reinterpret_cast<uint8_t*>(text));
    text[n] = '\0';
    // From here on the caller owns the new text, also when one of the checks below fails.
    VHL_Free(reinterpret_cast<void**>(ppszText));
    *ppszText = text;
    if (st != ZNX_STATUS_OK)
        return st;
    int32_t sum = 0;
    // Bytes are added as signed values, unlike in SXN_ReadStringFromXcf: 0xE9 counts as -23 here
    // and as 233 there. For plain ASCII both sums are equal. The result is compared as a 32-bit
    // pattern.
    for (uint32_t i = 0; i < n; ++i)
        sum += static_cast<signed char>(text[i]);
    if ((st = SPI_FlashReadData(psChan, 1, 8, ulByteAddr + 4, 4, word)) != ZNX_STATUS_OK)
        return st;
    const uint32_t checksum = word[0] | (word[1] << 8) | (word[2] << 16) | (uint32_t(word[3]) << 24);
    if (static_cast<uint32_t>(sum) != checksum) {
        if (lReport)
            VHL_ErrInfoReport(psChan->psErrInfo, kR, ZNX_STATUS_HARDWARE_FAILURE,
                              "Invalid %s String CheckSum [0x%08x] != [0x%08x]", pszName,
                              static_cast<uint32_t>(sum), checksum);
        return ZNX_STATUS_HARDWARE_FAILURE;
    }
    return ZNX_STATUS_OK;
}
