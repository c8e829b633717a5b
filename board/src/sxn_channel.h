// The channel record: one open camera port of one board, made of the sub-records of the parts
// of the board library, and the channel table with its lookups.
#pragma once

#include <cstdint>

#include "dva.h"
#include "sxn_acq.h"
#include "sxn_buffer.h"
#include "sxn_params.h"
#include "sxn_regs.h"
#include "sxn_serial.h"
#include "vhl.h"
#include "zhd.h"

constexpr uint32_t kSxnMaxChannels = 64;

struct SxnChan {
    uint32_t ulHandle; // the handle below, written when the open succeeds
    // The handle its open gives out, set with the slot (under the global lock): the slot in the low
    // byte, and above it how many opens of that slot came before (SXN_HandleSlot).
    uint32_t ulIssuedHandle;

    // Driver records. The CoaXPress child is never opened by this library; steps skip it.
    DVA_Drv* psEnumDrv;
    DVA_Drv* psDmaDrv;
    DVA_Drv* psCxpDrv;

    // Board index 1 to 7, channel index 1 to 8 and the PCI identity of the board; the
    // driver-access open takes them as one request record.
    uint32_t ulBoardIndex;
    uint32_t ulChannelIndex;
    DvaReqHwInfo sHwInfo;

    // Copy of the open record (at most 56 bytes).
    ZnxApiLibIf sLibIf;

    // User-locked regions and their lock "sDvaBufferListHead".
    DVA_BufferList* psUserLocks;
    VhlSpinLock* psUserLockLock;

    SxnParamStore sParams;
    SxnSoftwareRegisters* psRegs; // register shadow, NULL until created
    SxnBufferRing sBuffers;       // capture-buffer ring, destinations, tap-reordering work buffer
    SxnAcq sAcq;                  // acquisition state
    SxnComms sComms;              // serial port record and port name

    ErrInfo* psErrInfo;

    // Calls inside the channel and whether its close has begun (SxnChanRef), under the global lock.
    uint32_t ulCallRefs;
    uint32_t ulClosing;
    // A close of the channel is under way (SxnChanRef::claimClose), under the global lock.
    uint32_t ulCloser;
    // Set (under the global lock) once the open has built the channel: another channel's merge
    // reads its merge lock and settings only from then on.
    uint32_t ulBuilt;
};

// A handle names a slot of the table (its low byte, 1 to 64) and the open of that slot (the bits
// above count the opens before it): a call made with the handle of a closed channel never reaches
// a channel opened later into the same slot.
constexpr uint32_t kSxnHandleSlotMask = 0xFFu;
constexpr uint32_t kSxnHandleGenerationShift = 8;
inline uint32_t SXN_HandleSlot(uint32_t ulHandle)
{
    return ulHandle & kSxnHandleSlotMask;
}

// The channel table: slots 1 to 64; guarded by the global spin lock "Strixon Global Access",
// which is never held across driver calls.
extern SxnChan* gapsSxnChan[kSxnMaxChannels];
extern VhlSpinLock* g_psSxnGlobalLock;

// The channel a handle names, with the global lock held: NULL for a slot outside 1 to 64, an empty
// slot, or a slot a later open has taken (the channel itself may be closing).
SxnChan* SXN_ChanOfHandleLocked(uint32_t ulHandle);
// A handle naming no slot, an empty slot, another open of the slot or a channel being closed: *ppsChan = NULL, 1. The pointer
// is safe only while the caller holds the channel (SxnChanRef) or is its open or close.
ZnxStatus SXN_ChanFromHandle(uint32_t ulHandle, SxnChan** ppsChan);
// The first open channel with that core handle number; no match: 1 and *ppsChan untouched.
ZnxStatus SXN_ChanFromCoreHandle(uint32_t ulCoreHandle, SxnChan** ppsChan);

// One trace line "Handle %d : <text>" when tracing is enabled.
ZnxStatus SXN_HandleTraceF(uint32_t ulNumber, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));
ZnxStatus SXN_HandleTraceTimestampF(uint32_t ulNumber, uint64_t ullTimeNs, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Channel open and close (slots 12 and 1).
ZnxStatus SXN_Open(uint32_t* pulHandle, const ZnxApiLibIf* psLibIf, ErrInfo** ppsErrInfo,
                   ZnxReportFn pfnReport);
ZnxStatus SXN_Close(uint32_t* pulHandle);

// Parameter get and set (slots 13 and 14) and the control operations (slots 20 to 22).
ZnxStatus SXN_ParameterGet(uint32_t ulHandle, uint32_t ulParam, void* pvValue);
ZnxStatus SXN_ParameterSet(uint32_t ulHandle, uint32_t ulParam, void* pvValue);
ZnxStatus SXN_ControlRead(uint32_t ulHandle, uint32_t ulSource, uint32_t* pulAddress, uint8_t* pbBuffer,
                          uint32_t* pulCount, uint32_t ulTimeoutMs);
ZnxStatus SXN_ControlWrite(uint32_t ulHandle, uint32_t ulDestination, uint32_t* pulAddress, uint8_t* pbData,
                           uint32_t* pulCount, uint32_t ulTimeoutMs);
ZnxStatus SXN_ControlReset(uint32_t ulHandle, uint32_t ulSource);

// Board properties, firmware revision check and update (configuration flash and firmware
// images). Until those parts are linked, a board reads as one whose flash holds no records.
ZnxStatus SXN_ReadProperties(SxnChan* psChan);
ZnxStatus SXN_FirmwareRevisionCheck(SxnChan* psChan, uint32_t ulHandle);
ZnxStatus SXN_UpdateFirmware(SxnChan* psChan);

// I/O method words of output lines (query answers which lines use a method, or a line's method).
ZnxStatus SXN_IoMethodQuery(const uint32_t* pulMethods, uint32_t* pulValue, uint32_t ulLevels,
                            uint32_t ulCount);
ZnxStatus SXN_IoMethodStore(uint32_t* pulMethods, uint32_t ulValue, uint32_t ulCount);
