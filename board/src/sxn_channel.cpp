// The channel table, channel open (slot allocation, finding the board, driver ports, defaults,
// first commit) and channel close.
#include "sxn_channel.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "sxn_board_codes.h"
#include "sxn_chan_ref.h"
#include "sxn_event_runs.h"
#include "sxn_family.h"
#include "sxn_frame_end_hold.h"
#include "sxn_held_events.h"
#include "sxn_ring_lock.h"

// Opens and closes board channels and turns handles into channel records. SXN_Open reserves a slot
// in this table through SXN_ChanOpen, then finds a board, reads its properties, sets defaults,
// creates the registers and makes the first apply; if a step after the reservation fails, it runs
// the ordinary SXN_Close on the half-built record. SXN_Close first makes itself the only close,
// stops the run, waits for other calls to leave, takes the parts down and frees the record. A
// record sits in its slot before it is fully built, and slots change only under the global lock.
SxnChan* gapsSxnChan[kSxnMaxChannels] = {};
// While this is null, globalLock() fails, so opens report a system failure and handle lookups
// answer a bad handle.
VhlSpinLock* g_psSxnGlobalLock = nullptr;

namespace {

// How many opens each slot has had (under the global lock): the generation of its next handle.
uint32_t g_aulSlotOpens[kSxnMaxChannels] = {};

// The report callback of a channel that has no ErrInfo yet.
void reportTo(ZnxReportFn pfnReport, const char* pszRoutine, ZnxStatus st, const char* pszFormat, ...)
    __attribute__((format(printf, 4, 5)));
void reportTo(ZnxReportFn pfnReport, const char* pszRoutine, ZnxStatus st, const char* pszFormat, ...)
{
    if (pfnReport == nullptr)
        return;
    char text[512];
    va_list args;
    va_start(args, pszFormat);
    VHL_VSnprintf(text, sizeof text, pszFormat, args);
    va_end(args);
    pfnReport(pszRoutine, st, text);
}

// A lock that was never created counts as a failed acquire, so callers need one test before they
// touch the table. globalUnlock() makes no such test and may be called only after this returned
// ZNX_STATUS_OK.
ZnxStatus globalLock()
{
    return g_psSxnGlobalLock ? VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) : ZNX_STATUS_SYSTEM_FAILURE;
}

void globalUnlock()
{
    VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
}

// Frees what SXN_ChanOpen created and the record itself; the slot must be cleared already.
void freeChannelParts(SxnChan* psChan)
{
    // The record may be only partly built: SXN_ChanOpen comes here from several points of its
    // construction. It was allocated zeroed, so a part that was never created is still a null
    // pointer, and the tests below skip it.
    SxnAcq& a = psChan->sAcq;
    if (a.psMergeLock)
        VHL_SpinLockDestroy(&a.psMergeLock, nullptr);
    SXN_RingLockDestroy(&a.psRingLock);
    // The unique_ptrs delete their objects when the function returns, after the record itself has
    // been freed. That works because the pointers were moved into locals first.
    std::unique_ptr<SxnEventRuns> runs(a.psRuns);
    a.psRuns = nullptr;
    std::unique_ptr<SxnHeldEvents> held(a.psHeld);
    a.psHeld = nullptr;
    std::unique_ptr<SxnFrameEndHold> frameEnds(a.psFrameEnds);
    a.psFrameEnds = nullptr;
    if (a.psZhcBufferValid)
        VHL_AtomicDestroy(&a.psZhcBufferValid, nullptr);
    if (psChan->psUserLockLock)
        VHL_SpinLockDestroy(&psChan->psUserLockLock, nullptr);
    if (psChan->sParams.psLock)
        VHL_SpinLockDestroy(&psChan->sParams.psLock, nullptr);
    if (psChan->psErrInfo)
        VHL_ErrInfoDestroy(&psChan->psErrInfo);
    SxnParamStore& s = psChan->sParams;
    void* texts[] = {s.pszBoardProperties, s.pszSerialNumber, s.pszFirmwareInfo, s.pszFlashDesign};
    for (void* p : texts)
        VHL_Free(&p);
    void* record = psChan;
    VHL_Free(&record);
}

// A channel opened for communication only gets no DMA driver. Its psDmaDrv stays null, and the
// open and the close test that before they commit registers or abort a run.
bool opensDma(uint32_t ulMode)
{
    return ulMode == ZNX_CONFIG_FULL || ulMode == ZNX_CONFIG_ACQ_ONLY;
}

bool opensSerial(uint32_t ulMode)
{
    return ulMode == ZNX_CONFIG_FULL || ulMode == ZNX_CONFIG_COMMS_ONLY;
}

// The DMA driver was opened as a child of the enum driver, so the enum driver is closed last. The
// board search calls this between candidates, and SXN_Close calls it at the end.
void closeDrivers(SxnChan* psChan)
{
    if (psChan->psCxpDrv)
        DVA_Close(&psChan->psCxpDrv);
    if (psChan->psDmaDrv)
        DVA_Close(&psChan->psDmaDrv);
    if (psChan->psEnumDrv)
        DVA_Close(&psChan->psEnumDrv);
}

} // namespace

// The caller holds the global lock. The slot part of the handle picks the entry, and comparing the
// whole handle then rejects one left from an earlier open of that slot. A channel whose close has
// begun is still returned: callers that must not get it test ulClosing themselves, while
// SxnChanRef::claimClose needs to see it to know that the other close has not finished.
SxnChan* SXN_ChanOfHandleLocked(uint32_t ulHandle)
{
    const uint32_t slot = SXN_HandleSlot(ulHandle);
    if (slot < 1 || slot > kSxnMaxChannels)
        return nullptr;
    SxnChan* c = gapsSxnChan[slot - 1];
    return c != nullptr && c->ulIssuedHandle == ulHandle ? c : nullptr;
}

// Counts no call on the channel, unlike SxnChanRef::fromHandle, so a close does not wait for
// whoever uses the returned pointer. When ppsChan is given, it is null after each failure.
ZnxStatus SXN_ChanFromHandle(uint32_t ulHandle, SxnChan** ppsChan)
{
    if (ppsChan == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    *ppsChan = nullptr;
    if (globalLock() != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    SxnChan* c = SXN_ChanOfHandleLocked(ulHandle);
    *ppsChan = c != nullptr && !c->ulClosing ? c : nullptr;
    globalUnlock();
    return *ppsChan ? ZNX_STATUS_OK : ZNX_STATUS_BAD_HANDLE;
}

// Searches by the core handle kept in sAcq, which need not match the slot, hence the walk over the
// whole table. Go by the status, not the pointer: when the lock fails or nothing matches, *ppsChan
// keeps what it held before. As in SXN_ChanFromHandle, no call is counted.
ZnxStatus SXN_ChanFromCoreHandle(uint32_t ulCoreHandle, SxnChan** ppsChan)
{
    if (ppsChan == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    if (ulCoreHandle < 1 || ulCoreHandle > kSxnMaxChannels) {
        *ppsChan = nullptr;
        return ZNX_STATUS_BAD_HANDLE;
    }
    if (globalLock() != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_HANDLE;
    ZnxStatus st = ZNX_STATUS_BAD_HANDLE;
    for (SxnChan* p : gapsSxnChan) {
        if (p != nullptr && !p->ulClosing && p->sAcq.ulCoreHandle == ulCoreHandle) {
            *ppsChan = p;
            st = ZNX_STATUS_OK;
            break;
        }
    }
    globalUnlock();
    return st;
}

// Reserves the lowest free slot and builds the parts of the record that need no board. The record
// enters the table under the same lock that found the slot, so two opens cannot take the same one;
// the slower construction follows outside the lock.
static ZnxStatus SXN_ChanOpen(uint32_t* pulIndex, ZnxReportFn pfnReport)
{
    static const char* const kRoutine = "SXN_ChanOpen";
    if (pulIndex == nullptr) {
        reportTo(pfnReport, kRoutine, ZNX_STATUS_BAD_PARAMETER, "NULL puiIndex Pointer");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    ZnxStatus st = globalLock();
    if (st != ZNX_STATUS_OK) {
        st = ZNX_STATUS_SYSTEM_FAILURE;
        reportTo(pfnReport, kRoutine, st, "Failed to Acquire Global Spinlock");
        return st;
    }
    uint32_t slot = kSxnMaxChannels;
    for (uint32_t i = 0; i < kSxnMaxChannels; ++i) {
        if (gapsSxnChan[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot == kSxnMaxChannels) {
        globalUnlock();
        reportTo(pfnReport, kRoutine, ZNX_STATUS_BAD_PARAMETER, "No Free Entries in gapsSxnChan");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* record = nullptr;
    // Zeroed memory matters here: null pointers tell freeChannelParts what was never created, and
    // zero flags mean not closing, no closer and not built.
    if (VHL_Calloc(&record, sizeof(SxnChan)) != ZNX_STATUS_OK) {
        globalUnlock();
        reportTo(pfnReport, kRoutine, ZNX_STATUS_NO_MEMORY,
                 "Failed to Allocate Memory for SXN_Chan structure");
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* psChan = static_cast<SxnChan*>(record);
    gapsSxnChan[slot] = psChan;
    // The count is read before it is raised, so the first open of a slot has generation 0. For
    // slot index 2 the first handle is 3 | 0 = 3, and the second is 3 | (1 <<
    // kSxnHandleGenerationShift), so the old handle 3 no longer matches. The mask keeps the bits
    // that fit above the shift, so generations repeat once that range is used up.
    const uint32_t generation = g_aulSlotOpens[slot]++ & (0xFFFFFFFFu >> kSxnHandleGenerationShift);
    psChan->ulIssuedHandle = (slot + 1) | (generation << kSxnHandleGenerationShift);
    globalUnlock();

    // The slot is emptied before the record is freed, so that no lookup under the lock can reach
    // freed memory.
    auto fail = [&](ZnxStatus status) {
        if (globalLock() == ZNX_STATUS_OK) {
            gapsSxnChan[slot] = nullptr;
            globalUnlock();
        }
        freeChannelParts(psChan);
        return status;
    };

    if (VHL_ErrInfoCreate(&psChan->psErrInfo, nullptr, pfnReport) != ZNX_STATUS_OK) {
        reportTo(pfnReport, kRoutine, ZNX_STATUS_NO_MEMORY,
                 "Failed to Allocate Memory for ErrInfo structure");
        return fail(ZNX_STATUS_NO_MEMORY);
    }
    DVA_LoggingHandlerInstall(psChan->psErrInfo);
    ErrInfo* e = psChan->psErrInfo;
    SxnAcq& a = psChan->sAcq;
    if (VHL_AtomicCreate(&a.psZhcBufferValid, 0, "psZhcBufferValid Flag", e) != ZNX_STATUS_OK) {
        reportTo(pfnReport, kRoutine, ZNX_STATUS_NO_MEMORY,
                 "Failed to Allocate Memory for psZhcBufferValid Flag");
        return fail(ZNX_STATUS_NO_MEMORY);
    }
    // The chain stops at the first failure with its status in st; whatever was created before it
    // is destroyed by fail().
    if ((st = VHL_SpinLockCreate(&psChan->psUserLockLock, "sDvaBufferListHead", e)) != ZNX_STATUS_OK ||
        (st = VHL_SpinLockCreate(&a.psMergeLock, "Channel Merge SpinLock", e)) != ZNX_STATUS_OK ||
        (st = SXN_RingLockCreate(&a.psRingLock)) != ZNX_STATUS_OK)
        return fail(st);
    a.psRuns = new (std::nothrow) SxnEventRuns;  // owned by the record until freeChannelParts
    a.psHeld = new (std::nothrow) SxnHeldEvents; // the same
    a.psFrameEnds = new (std::nothrow) SxnFrameEndHold; // the same
    if (a.psRuns == nullptr || a.psHeld == nullptr || a.psFrameEnds == nullptr)
        return fail(ZNX_STATUS_NO_MEMORY);
    *pulIndex = psChan->ulIssuedHandle;
    return ZNX_STATUS_OK;
}

static ZnxStatus SXN_DVA_OpenDmaChild(SxnChan* psChan)
{
    // Channel indexes count from 1 here and the child request counts from 0, so channel 1 asks for
    // child 0.
    DvaChildRequest req{psChan->ulChannelIndex - 1, 0, DVA_CHILD_DMA};
    DvaReqHwInfo hw = psChan->sHwInfo;
    ZnxStatus st = DVA_OpenChildDrv(psChan->psEnumDrv, &psChan->psDmaDrv, "DVA DMA Driver", &req, &hw,
                                    psChan->psErrInfo);
    if (st != ZNX_STATUS_OK)
        return st;
    // The event thread starts once the open has built the channel (SXN_AcquireEventsStart).
    return DVA_DeviceControl(psChan->psDmaDrv, DVA_CTL_CLAIM, nullptr);
}

// Tries board and channel pairs until one opens, starting from the indexes the request converts
// to. What was left open in the request decides how the search moves on, and ZNX_STATUS_IN_USE is
// told apart from other failures, because it means that the board is there and its next channel is
// worth trying. Drivers left open by a later failure, such as the serial port's, are closed by
// SXN_Close from SXN_Open.
static ZnxStatus SXN_DVA_Open(SxnChan* psChan)
{
    static const char* const kRoutine = "SXN_DVA_Open";
    ErrInfo* e = psChan->psErrInfo;
    const ZnxApiLibIf& lib = psChan->sLibIf;
    ZnxStatus st = ZNX_BoardVariantToPciId(static_cast<int32_t>(lib.ulBoardVariant), &psChan->sHwInfo, e);
    if (st == ZNX_STATUS_OK)
        st = ZNX_ChannelNumberToIndex(lib.ulChannelNumber, &psChan->ulChannelIndex, e);
    if (st == ZNX_STATUS_OK)
        st = ZNX_BoardNumberToIndex(lib.ulBoardNumber, &psChan->ulBoardIndex, e);
    if (st != ZNX_STATUS_OK)
        return st;

    const bool boardGiven = lib.ulBoardNumber != ZNX_BOARD_ANY;
    const bool channelGiven = lib.ulChannelNumber != ZNX_CHANNEL_ANY;
    uint32_t b = psChan->ulBoardIndex;
    uint32_t c = psChan->ulChannelIndex;
    for (;;) {
        // Boards run from 0 to 7 and channels from 1 to 8. The test also ends a search that has
        // run off either range.
        if (b >= 8 || c > 8) {
            VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_OPEN_FAILED, "No Boards or Channels Available");
            return ZNX_STATUS_OPEN_FAILED;
        }
        psChan->ulBoardIndex = b;
        psChan->ulChannelIndex = c;
        // The driver gets a copy, so a failed enum open leaves sHwInfo unchanged for the next
        // candidate. After a successful one, the driver's own description of the hardware replaces
        // the request.
        DvaReqHwInfo hw = psChan->sHwInfo;
        hw.ulBoardNumber = b;
        st = DVA_OpenEnumDrv(&psChan->psEnumDrv, "DVA Enum Driver", &hw, e);
        if (st == ZNX_STATUS_OK) {
            psChan->sHwInfo = hw;
            if (psChan->psEnumDrv != nullptr)
                psChan->sHwInfo = psChan->psEnumDrv->sReqHwInfo;
            if (opensDma(lib.ulConfigMode))
                st = SXN_DVA_OpenDmaChild(psChan);
            if (st == ZNX_STATUS_OK)
                break;
            // The enum driver may have opened although the DMA child was refused; it has to go
            // before the next pass opens another into the same pointer.
            closeDrivers(psChan);
        }
        const bool inUse = st == ZNX_STATUS_IN_USE;
        if (boardGiven && channelGiven) {
            if (inUse)
                VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_OPEN_FAILED, "Board %d, Channel %d Already In Use",
                                  static_cast<int>(b), static_cast<int>(c));
            else
                VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_OPEN_FAILED, "Board %d, Channel %d Not Found",
                                  static_cast<int>(b), static_cast<int>(c));
            return ZNX_STATUS_OPEN_FAILED;
        }
        // With the board fixed, only a channel in use moves the search on; another failure is
        // taken as the end of that board's channels.
        if (boardGiven) {
            if (!inUse) {
                VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_OPEN_FAILED, "Board %d, No Channels Available",
                                  static_cast<int>(b));
                return ZNX_STATUS_OPEN_FAILED;
            }
            ++c;
        } else if (!channelGiven) {
            // With neither given, a board's channels are used up before the next board is tried.
            // If channels 1 and 2 of board 0 are in use and channel 3 fails otherwise, the
            // candidates are (0,1), (0,2), (0,3), then (1,1).
            if (inUse) {
                ++c;
            } else {
                ++b;
                c = 1;
            }
        } else {
            // The channel is fixed, so each failure, in use or not, moves to the same channel of
            // the next board.
            ++b;
        }
    }
    if (opensSerial(lib.ulConfigMode)) {
        st = SXN_OpenSerial(psChan);
        if (st != ZNX_STATUS_OK) {
            VHL_ErrInfoReport(e, kRoutine, ZNX_STATUS_OPEN_FAILED, "Failed to open serial port");
            return ZNX_STATUS_OPEN_FAILED;
        }
    }
    return ZNX_STATUS_OK;
}

// Builds the firmware text, one "name=version" line for each open port, and hands it to the
// parameter store, which owns it until freeChannelParts. It needs the drivers open, since names
// and versions come from them.
static ZnxStatus SXN_FirmwareInfoBuild(SxnChan* psChan)
{
    constexpr size_t kSize = 1024;
    void* block = nullptr;
    if (VHL_Calloc(&block, kSize) != ZNX_STATUS_OK)
        return ZNX_STATUS_NO_MEMORY;
    auto* text = static_cast<char*>(block);
    struct Port {
        const char* pszName;
        uint32_t ulVersion;
    };
    // Room for the three drivers and the serial port, the most that can be added below.
    Port ports[4] = {};
    size_t n = 0;
    for (DVA_Drv* d : {psChan->psEnumDrv, psChan->psDmaDrv, psChan->psCxpDrv}) {
        if (d != nullptr)
            ports[n++] = {d->szPortName, d->ulPortInfo};
    }
    if (psChan->sComms.psOsDrv != nullptr)
        ports[n++] = {"vhlser", SXN_SerialVersion(psChan)};
    for (size_t i = 0; i < n; ++i) {
        // A port with version 0 gets no line.
        if (ports[i].ulVersion == 0)
            continue;
        // The port's name up to its first decimal digit.
        char name[129] = {};
        size_t k = 0;
        const char* src = ports[i].pszName;
        // Skips the Windows device prefix, so a port named \\.\abc0 is listed as abc.
        if (std::strncmp(src, "\\\\.\\", 4) == 0)
            src += 4;
        while (k < 128 && src[k] != '\0' && (src[k] < '0' || src[k] > '9')) {
            name[k] = src[k];
            ++k;
        }
        char line[160];
        const uint32_t v = ports[i].ulVersion;
        // One byte for each field, highest first: 0x01020304 prints as 01.02.03.04. A line takes
        // at most 128 + 13 characters, so it fits its buffer, and four of them fit the 1024-byte
        // text.
        if (VHL_Snprintf(line, sizeof line, "%s=%02x.%02x.%02x.%02x\n", name, v >> 24, (v >> 16) & 0xFF,
                         (v >> 8) & 0xFF, v & 0xFF) < 0 ||
            VHL_StrCat(text, kSize, line) != 0) {
            VHL_Free(&block);
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
    }
    VHL_Free(reinterpret_cast<void**>(&psChan->sParams.pszFirmwareInfo));
    psChan->sParams.pszFirmwareInfo = text;
    return ZNX_STATUS_OK;
}

// Fills the requested parameters that the first apply works from; fields not named here keep the
// zero of the fresh record. It also creates the parameter lock, so it has to run before SXN_Open
// takes that lock for the apply.
ZnxStatus SXN_ChanDefaultsSet(SxnChan* psChan)
{
    SxnLogical& r = psChan->sParams.sRequested;
    r.ulAcqFieldMode = ZNX_ACQ_FRAME_12;
    r.ulAcqXsub = ZNX_ACQ_X1;
    r.ulAcqYsub = ZNX_ACQ_X1;
    r.ulFgtrigSrc = ZNX_FGTRIG_SRC_TIMERA1_CHX;
    r.ulFgtrigMode = ZNX_FGTRIG_FREERUN;
    r.ulFgtrigAlign = ZNX_FGTRIG_ALIGN_TO_CLK;
    r.ulFgtrigDelayMode = ZNX_FGTRIG_DELAY_NONE;
    r.ullFgtrigFilterNs = 200;
    r.ullCamtrigFilterNs = 200;
    r.ulTimera1Mode = ZNX_TIMERA1_MODE_RUN;
    r.ulTimera1PulseCount = 1;
    r.ulImageTimestampMode = ZNX_IMAGE_TIMESTAMP_NONE;
    r.ulAcqAutoRestart = ZNX_ACQ_AUTO_NONE;
    r.ulAcqBlocking = 1;
    r.ulAcqContinuous = 1;
    r.ulAcqImagesPerBuffer = 1;
    r.ulAcqBufferStart = 1;
    r.ulAcqChain = 2;
    r.ulAcqNumBuffers = 2;
    r.ulAcqBufferMemsetMode = ZNX_ACQ_BUFFER_MEMSET_NONE;
    r.ulAcqBufferMemsetValue = 0xA5;
    r.ulCamType = ZNX_CAM_AREASCAN_ROI;
    r.ulCamSrcDepth = 8;
    r.ulCamSrcCol = 1;
    r.ulCamFormat = ZNX_CAM_NON_INTERLACED;
    r.ulCamHtapNum = 1;
    r.ulCamVtapNum = 1;
    r.ulCamXbinning = 1;
    r.ulCamYbinning = 1;
    r.ulCamHtapDir = ZNX_CAM_HTAP_LEFT;
    r.ulCamHtapType = ZNX_CAM_HTAP_LINEAR;
    r.ulCamHtapOrder = ZNX_CAM_HTAP_ASCENDING;
    r.ulCamVtapDir = ZNX_CAM_VTAP_TOP;
    r.ulCamVtapType = ZNX_CAM_VTAP_LINEAR;
    r.ulCamVtapOrder = ZNX_CAM_VTAP_ASCENDING;
    r.ulDatastreamValid = ZNX_DATASTREAM_ALWAYS;
    r.ulCamDataValid = 2;
    r.ulCommsSpeed = 9600;
    r.ulCommsData = ZNX_COMMS_DATA_8;
    r.ulCommsStop = ZNX_COMMS_STOP_1;
    r.ulCommsParity = ZNX_COMMS_PARITY_NONE;
    r.ulCommsFlow = ZNX_COMMS_FLOW_NONE;
    r.ulCxpBitrateMode = ZNX_CXP_BITRATE_MODE_AUTO;
    r.ulCxpPocxpMode = ZNX_CXP_POCXP_MODE_AUTO;
    r.ulCxpDiscoveryMode = ZNX_CXP_DISCOVERY_MODE_AUTO;
    r.ulBusFormat = ZNX_BUS_FORMAT_MONO8;
    r.ulUserFormat = ZNX_USR_FORMAT_MONO8;
    r.ulDstEndian = ZNX_DST_LITTLE_ENDIAN;
    r.ulDstAlignment = 0xC0095801u;
    r.ulDatarateTest = 2;
    r.ulDstPtrType = ZNX_DST_PTR_INTERNAL;
    r.ulDatasrc = ZNX_DATASRC_CAMERA;
    // Buffer, camera active area and region of interest start at the same 640 by 480, so change
    // the three together to keep them in agreement.
    r.ulBufDstXlength = 640;
    r.ulBufDstYlength = 480;
    r.ulCamActiveXlength = 640;
    r.ulCamActiveYlength = 480;
    r.ulRoiXlength = 640;
    r.ulRoiYlength = 480;
    r.ulChanSyncMode = ZNX_CHAN_SYNC_NONE;
    r.ulAcqHscale = 0x10001;
    r.ulCountBufferReady = 1;
    r.ulCountBufferReadyNow = 1;
    r.ulIntrptMask = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_BUFFER_READY;
    r.ulMergeIntrptMask = ZNX_INTRPT_GLOBAL_ENABLE | ZNX_INTRPT_BUFFER_READY;
    r.ulLinetrigSrc = ZNX_LINETRIG_NONE;
    r.ulLinetrigTimerCtrl = 0xC0027001u;
    r.ulCamtrigSrc = ZNX_CAMTRIG_SRC_NONE;
    r.ulCamtrigDelayModeD1cam = ZNX_CAMTRIG_DELAY_NONE;
    r.ulCamtrigDelayModeD2cam = ZNX_CAMTRIG_DELAY_NONE;
    r.ulExpLinestart = ZNX_EXP_LINESTART_LINE;
    r.ulIoCcioOut = 1;
    r.ulIoTtlOut = 2;
    r.ulIoOptoOut = 15;
    r.ulIoCcioAOut = 1;
    r.ulIoCcioBOut = 1;
    r.ullTimerd1camValueNs = 1000;
    r.ullTimerd2camValueNs = 1000;
    r.ulCamtrigMultiplier = 1;
    r.ulCamtrigDivider = 1;
    r.ulCamtrigEncoderSrc = 0xC0093901u;
    r.ulCamtrigEncoderMode = ZNX_CAMTRIG_ENCODER_MODE1;
    r.ulCamtrigCxptrigSrc = ZNX_CAMTRIG_CXPTRIG_NONE;
    r.ulCamtrigCxptrigMode = ZNX_CAMTRIG_CXPTRIG_RISEFALL;
    // Listed this way the arrays decay to pointers and lose their length, so the inner loop spells
    // out four words each. The 24 V outputs are walked as an array, whatever their length.
    for (uint32_t* words :
         {r.aulIoCcOut, r.aulIo422Out, r.aulIoOptoOut, r.aulIoTtlOut, r.aulIoCcioA, r.aulIoCcioB})
        for (int i = 0; i < 4; ++i)
            words[i] = 0x2000000;
    for (uint32_t& w : r.aulIo24VOut)
        w = 0x2000000;
    r.ulResetOnClose = 2;
    r.ulLutBypass = 2;
    r.ulLutCount = 1;
    r.ulLutCorrect = 2;
    r.ulEventcountSrc = ZNX_EVENTCOUNT_LINE;
    r.ulEventgateSrc = ZNX_EVENTGATE_FRAME;
    r.ullTimera1PeriodNs = 1000;
    r.ulTimeoutDma = 1000;
    r.ulTimeoutCapture = 1000;
    r.ulTimeoutTrigger = 1000;
    r.ulCamClockPolarity = ZNX_CAM_CLOCK_POS;
    r.ulCamClockMax = ZNX_CAM_CLOCK_MAX_DEFAULT;
    r.ulForceApply = 1;
    r.ulDmaTransferSize = 4;
    r.ulClLvalFilter = 1;
    psChan->sParams.sApplied.ulCamtrigMultiplier = 1;
    psChan->sParams.sApplied.ulCamtrigDivider = 1;
    return VHL_SpinLockCreate(&psChan->sParams.psLock, "Logical Structure Access", psChan->psErrInfo);
}

// The caller's handle is 0 until the whole open has succeeded, and *ppsErrInfo is set back to null
// on failure, because the ErrInfo goes with the record.
ZnxStatus SXN_Open(uint32_t* pulHandle, const ZnxApiLibIf* psLibIf, ErrInfo** ppsErrInfo,
                   ZnxReportFn pfnReport)
{
    const char* missing = pulHandle == nullptr    ? "phZnx NULL Pointer"
                          : psLibIf == nullptr    ? "psZnxApiLibIf NULL Pointer"
                          : ppsErrInfo == nullptr ? "ppsErrInfo NULL Pointer"
                                                  : nullptr;
    if (missing != nullptr) {
        if (pfnReport != nullptr)
            pfnReport("SXN_Open", ZNX_STATUS_NULL_POINTER, missing);
        return ZNX_STATUS_NULL_POINTER;
    }
    *pulHandle = 0;
    uint32_t handle = 0;
    ZnxStatus st = SXN_ChanOpen(&handle, pfnReport);
    if (st != ZNX_STATUS_OK)
        return st;
    SxnChan* psChan = gapsSxnChan[SXN_HandleSlot(handle) - 1]; // the slot is ours until it is closed
    *ppsErrInfo = psChan->psErrInfo;
    // Copies no more than the caller's structure says it holds and no more than the limit. With a
    // shorter structure, the fields beyond its ulSize stay zero from the allocation.
    std::memcpy(&psChan->sLibIf, psLibIf, std::min<uint32_t>(psLibIf->ulSize, ZNX_API_LIB_IF_MAX_SIZE));

    if ((st = SXN_DVA_Open(psChan)) == ZNX_STATUS_OK && (st = SXN_ReadProperties(psChan)) == ZNX_STATUS_OK &&
        (st = SXN_FirmwareInfoBuild(psChan)) == ZNX_STATUS_OK &&
        (st = SXN_ChanDefaultsSet(psChan)) == ZNX_STATUS_OK &&
        (st = SXN_ChanRegistersCreate(psChan)) == ZNX_STATUS_OK) {
        // The first apply builds the capture buffers: ring lock before the parameter lock, the
        // order of a committed set.
        SxnRingGuard ring(psChan);
        VHL_SpinLockAcquire(psChan->sParams.psLock, psChan->psErrInfo);
        st = SXN_L2R_Apply(psChan);
        // A channel without a DMA driver is applied but has no registers committed.
        if (st == ZNX_STATUS_OK && psChan->psDmaDrv != nullptr)
            st = SXN_RegistersCommit(psChan);
        VHL_SpinLockRelease(psChan->sParams.psLock, psChan->psErrInfo);
        // Released here rather than at the end of the scope, so that the steps below run without
        // the ring lock.
        ring.unlock();
        if (st == ZNX_STATUS_OK)
            st = SXN_Specific_Open(psChan);
        if (st == ZNX_STATUS_OK)
            (void)SXN_FirmwareRevisionCheck(psChan, handle); // a mismatch warns, never fails the open
        if (st == ZNX_STATUS_OK) {
            // Built: its events may reach it from now on.
            psChan->ulHandle = handle;
            st = SXN_AcquireEventsStart(psChan);
        }
    }
    if (st != ZNX_STATUS_OK) {
        *ppsErrInfo = nullptr;
        // The record already has its slot and issued handle, so the ordinary close finds it and
        // tests for the parts that may not exist yet. The status returned is that of the failed
        // step, not of the close.
        uint32_t h = handle;
        SXN_Close(&h);
        return st;
    }
    *pulHandle = handle;
    psChan->ulHandle = handle;
    if (globalLock() == ZNX_STATUS_OK) {
        psChan->ulBuilt = 1;
        globalUnlock();
    }
    SXN_HandleTraceF(handle, "ZNX_Open");
    return ZNX_STATUS_OK;
}

// The last step of a close: the other calls have left and the drivers are closed. The pointer is
// only compared until it is found in the table, so one that is no longer there is refused without
// being read or freed twice.
static ZnxStatus SXN_ChanClose(SxnChan* psChan)
{
    if (globalLock() != ZNX_STATUS_OK)
        return ZNX_STATUS_SYSTEM_FAILURE;
    bool found = false;
    for (SxnChan*& p : gapsSxnChan) {
        if (p == psChan) {
            p = nullptr;
            found = true;
            break;
        }
    }
    globalUnlock();
    if (!found)
        return ZNX_STATUS_BAD_PARAMETER;
    // Comes after the slot is cleared, because the waiters look the handle up again and would go
    // back to sleep if they still found the channel. It also comes after the global lock is
    // released: waiters take that lock while holding the mutex that closeEnded takes, and the
    // opposite order could deadlock.
    SxnChanRef::closeEnded(); // a second close waiting for this one answers now
    SXN_CloseSerial(psChan);
    SXN_DstPtrsVirtFree(psChan);
    SXN_DstPtrsPhysFree(psChan);
    SXN_ChanRegistersDestroy(psChan);
    freeChannelParts(psChan);
    return ZNX_STATUS_OK;
}

// Why a close from this thread is refused (before it changes anything), or 0: not from an event
// thread of the channel, nor from inside any callback of the library (on whichever thread): the
// close waits for the channel's callbacks and its event thread, which may be waiting for that
// callback. Nor from within another call on the channel (a report callback of it): that call
// would go on with a freed channel.
static ZnxStatus SXN_CloseRefusal(SxnChan* psChan)
{
    // The close's own hold counts as one call of this thread. A close from a report callback makes
    // it two, which is refused here.
    if (SxnChanRef::insideOtherCall(psChan)) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_Close", ZNX_STATUS_SYSTEM_FAILURE,
                          "Unable to Close Channel from within a Call on it");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    bool refused = SXN_AcquireInsideCallback(psChan);
    for (DVA_Drv* d : {psChan->psCxpDrv, psChan->psDmaDrv, psChan->psEnumDrv}) {
        if (d == nullptr || refused)
            continue;
        uint32_t isEventThread = 0;
        // If the driver cannot tell, its status refuses the close, without a report.
        ZnxStatus st = DVA_IsEventThread(d, &isEventThread);
        if (st != ZNX_STATUS_OK)
            return st;
        refused = isEventThread != 0;
    }
    if (!refused)
        return ZNX_STATUS_OK;
    VHL_ErrInfoReport(psChan->psErrInfo, "SXN_Close", ZNX_STATUS_SYSTEM_FAILURE,
                      "Unable to Close Channel from Event Thread");
    return ZNX_STATUS_SYSTEM_FAILURE;
}

// The order is the point: claim the close, refuse new starts, abort the run, wait for other calls,
// stop the event threads, then free buffers, drivers and record. Until beginClose succeeds, other
// calls can still get the channel.
ZnxStatus SXN_Close(uint32_t* pulHandle)
{
    if (pulHandle == nullptr)
        return ZNX_STATUS_BAD_HANDLE;
    const uint32_t handle = *pulHandle;
    SxnChanRef ref;
    SxnChan* psChan = nullptr;
    // One close at a time: a second one (from another application thread) waits for the first,
    // and answers as it ends: closed, or its own close once the first was refused.
    for (;;) {
        // Looked up afresh on each pass, since claimClose lets the hold go while it waits. The
        // refusal is asked again too, as the pointer from an earlier pass may no longer be valid.
        if (ref.fromHandle(handle) != ZNX_STATUS_OK)
            return ZNX_STATUS_BAD_HANDLE;
        psChan = ref.get();
        const ZnxStatus refused = SXN_CloseRefusal(psChan);
        if (refused != ZNX_STATUS_OK)
            return refused;
        // Only Taken leaves the hold in place; after the other two answers psChan must not be
        // used.
        const SxnChanRef::Claim claim = SxnChanRef::claimClose(ref, handle);
        if (claim == SxnChanRef::Claim::Closed)
            return ZNX_STATUS_OK;
        if (claim == SxnChanRef::Claim::Taken)
            break;
    }
    SXN_HandleTraceF(handle, "ZNX_Close");
    // New starts are refused first, so that the stop below ends the last run: a start racing the
    // close either ran before it or fails.
    {
        SxnRingGuard ring(psChan);
        psChan->sAcq.ulStartsRefused = 1;
        // The events kept for check-and-wait are nobody's now.
        SXN_AcquireHeldEventsDrop(psChan);
    }
    if (psChan->psDmaDrv != nullptr) {
        SXN_HandleTraceF(handle, "ZNX_Acquire %s", "ZNX_ABORT");
        (void)SXN_AcquireStopAbort(psChan, ZNX_ABORT);
    }
    // No new call gets the channel from here on, and the close goes on once the calls already
    // inside have left. (This thread's own calls on it were asked about before anything changed:
    // the refusal below does not come.)
    if (!SxnChanRef::beginClose(psChan)) {
        {
            // Starts are allowed again before the claim is released. The other way round, a
            // waiting close could set the flag and have it cleared here.
            SxnRingGuard ring(psChan);
            psChan->sAcq.ulStartsRefused = 0;
        }
        SxnChanRef::releaseClose(psChan);
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_Close", ZNX_STATUS_SYSTEM_FAILURE,
                          "Unable to Close Channel from within a Call on it");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // A failed open may arrive before its registers were created.
    if (psChan->psDmaDrv != nullptr && psChan->psRegs != nullptr)
        SXN_Specific_Close(psChan);
    // The event threads are stopped before the buffer ring and the drivers they belong to are
    // taken down.
    for (DVA_Drv** pp : {&psChan->psCxpDrv, &psChan->psDmaDrv, &psChan->psEnumDrv}) {
        if (*pp != nullptr && (*pp)->psEventThread != nullptr)
            DVA_EventThreadStop(pp);
    }
    if (psChan->sBuffers.psFirst != nullptr) {
        SxnRingGuard ring(psChan);
        SXN_ZhcBufferRingDestroy(psChan);
    }
    // The regions the application locked and never unlocked go with the channel (the ring that
    // could lie in them is gone).
    while (DVA_BufferList* n = psChan->psUserLocks) {
        const DVA_Lock* lk = n->psDvaBuffer ? n->psDvaBuffer->psDvaLock : nullptr;
        // Each pass removes the head of the list. An entry without a lock, a failed removal or a
        // head that has not changed ends the loop, which would otherwise never finish.
        if (lk == nullptr ||
            DVA_DvaBufferListRemove(&psChan->psUserLocks, reinterpret_cast<void*>(lk->ullAddress),
                                    psChan->psErrInfo) != ZNX_STATUS_OK ||
            psChan->psUserLocks == n)
            break;
    }
    SXN_BufferProcessFree(psChan);
    closeDrivers(psChan);
    // reset() lowers the count inside the record, so it cannot wait for the destructor of ref,
    // which runs after SXN_ChanClose has freed it. Once reset, ref is empty and its destructor
    // does nothing.
    ref.reset(); // the close's own hold goes before the record
    return SXN_ChanClose(psChan);
}
