// Capture buffers of a channel: the ring, destination pointer arrays and DMA programs.
#pragma once

#include <cstdint>

#include "dva.h"
#include "vhl.h"

struct SxnChan;
struct ZHC_Buffer; // one ring member

// One entry of the application's destination arrays (virtual: address; physical: page table).
struct SxnDstVirt {
    uint64_t ullAddress;
    uint64_t ullContext;
};
struct SxnDstPhys {
    SgInfoHeader* psSgTable;
    uint64_t ullContext;
};

struct SxnBufferRing {
    ZHC_Buffer* psFirst; // NULL while no ring exists
    ZHC_Buffer* psStart; // the buffer the DMA engine starts with (ZNX_ACQ_BUFFER_START)
    // The run's positions, each derived from the buffers' states (sxn_ring_state): the next buffer
    // a get hands out, the next the board fills, and the next a give-back hands to the board.
    ZHC_Buffer* psNextUser;
    ZHC_Buffer* psNextFill;
    ZHC_Buffer* psNextGrant;
    uint32_t ulCount;   // buffers of the ring as the last start found it
    uint32_t ulGranted; // blocking mode: buffers the board may fill before the next give-back
    uint64_t ullRun;    // counts the starts: a buffer's fill counts for the run it was booked in
    // Image width and height of the last build.
    uint32_t ulWidth;
    uint32_t ulHeight;
    SxnDstVirt* psDstVirt;
    uint32_t ulDstVirtCount;
    SxnDstPhys* psDstPhys;
    uint32_t ulDstPhysCount;
};

// Destroys the ring when one exists (channel close).
ZnxStatus SXN_ZhcBufferRingDestroy(SxnChan* psChan);
// ZNX_DST_PTRS_VIRT and ZNX_DST_PTRS_PHYS64 sets, and the arrays' release at close.
ZnxStatus SXN_DstPtrsVirtSet(SxnChan* psChan, void* pvList, ErrInfo* psErrInfo);
ZnxStatus SXN_DstPtrsPhysSet(SxnChan* psChan, void* pvList, ErrInfo* psErrInfo);
void SXN_DstPtrsVirtFree(SxnChan* psChan);
void SXN_DstPtrsPhysFree(SxnChan* psChan);
// Frees the tap-reordering work buffer (channel close).
ZnxStatus SXN_BufferProcessFree(SxnChan* psChan);

// Fields of a buffer read by the buffer-parameter slot: address and context word of the first
// data block, the driver event that completed it, its times block, its first metadata block.
void* SXN_ZhcBufferData(const ZHC_Buffer* psBuffer);
uint64_t SXN_ZhcBufferContext(const ZHC_Buffer* psBuffer);
const DvaEvent* SXN_ZhcBufferEvent(const ZHC_Buffer* psBuffer);
uint64_t* SXN_ZhcBufferTimes(ZHC_Buffer* psBuffer); // four words inside the buffer
uint64_t SXN_ZhcBufferMetaAddress(const ZHC_Buffer* psBuffer);
