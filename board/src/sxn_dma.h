// Capture-buffer records, destination formats, and the DMA programs the board walks: their
// building from the buffer geometry, their chaining into a ring and their flush.
#pragma once

#include <cstdint>

#include "dva.h"
#include "sxn_buffer.h"
#include "vhl.h"

// Time-stamp descriptor handed to the build (28 bytes as the board library lays it out).
struct ZhcTimestampDesc {
    uint64_t ullWord;
    uint32_t ulWord8;
    uint32_t ulWord12;
    uint32_t ulWord16;
    uint32_t ulMetaBytesPerLine;  // M, at 20
    uint32_t ulMetaBytesPerImage; // S, at 24
};

struct ZhcDmaParams {
    uint32_t ulHighAddress;  // 1: upper-address instructions allowed
    uint32_t ulBytesPerUnit; // 1
    uint32_t ulPageSize;     // 4096
};

struct ZHC_Buffer {
    DVA_Buffer* apsData[2];
    DVA_Buffer* apsMeta[2];
    DVA_Buffer* psProgram;
    uint64_t aullContext[2];     // context word of each data block
    uint64_t aullMetaContext[2]; // and of each metadata block
    uint64_t aullScratch[4];     // two {time, kind} records of the buffer-parameter slot
    VhlSpinLock* psFlagsLock;    // "ZHC_Buffer Flags"
    uint32_t aulProcFlags[11];   // flag 0: data blocks flushed since the last fill
    uint32_t ulStatus;           // 1 armed, 2 filled, 3 ready for the user, 4 released, 5 given back
    uint64_t ullIsrTime;         // relative to the acquisition start
    uint64_t ullDpcTime;
    uint64_t ullWord2;
    uint64_t ullWarning;
    DvaEvent sEvent; // the record that completed the buffer
    // Who has the buffer in the ring's current run (sxn_ring_state): one state, changed only under
    // the ring lock.
    uint32_t ulOwner;       // SxnOwner
    uint32_t ulBoardFills;  // 1: the board's fill of it in this lap is still to come (it holds a credit)
    uint64_t ullFilledRun;  // the run (SxnBufferRing::ullRun) of its last fill, 0 for none
    uint64_t ullSkippedRun; // the run whose start found it held: the board skips it in that run
    ZhcDmaParams sDma;
    uint64_t ullFirstInstrVirt;
    uint64_t ullLastInstrVirt; // the end marker or jump
    uint64_t ullFirstInstrPhys;
    ZhcTimestampDesc sTimestamp;
    // Geometry.
    uint32_t ulPitch; // P, bytes per line of the buffer
    uint32_t ulTotalLines;
    uint32_t ulBitsPerPixelOut;
    uint32_t ulTransferSize;
    uint32_t ulMaxMerge;   // 4096
    uint32_t ulMergeAlign; // 64
    uint32_t ulVInterleave;
    uint32_t ulBlockCount; // n
    uint32_t ulDstXOffset;
    uint32_t ulDstYOffset;
    uint32_t ulImageLineBytes;
    uint32_t ulImageLines; // H
    uint32_t ulImagesPerBuffer;
    uint64_t ullBytesPerImage;
    uint32_t ulVTapMode; // 0 to 4
    uint64_t ullVTaps;
    uint32_t ulDescending;
    uint64_t ullLineTransfer; // T
    uint64_t ullXOffset;
    uint64_t ullLinePitch;
    uint64_t ullLines;
    ZHC_Buffer* psPrev;
    ZHC_Buffer* psNext;
};

// Destination formats 0xC0022601..0xC0022640.
ZnxStatus ZHC_DstFormatToBitsPerPixelIn(uint32_t ulFormat, uint32_t* pulOut, ErrInfo* psErrInfo);
ZnxStatus ZHC_DstFormatToBitsPerPixelOut(uint32_t ulFormat, uint32_t* pulOut, ErrInfo* psErrInfo);
ZnxStatus ZHC_DstFormatToBitsPerPlane(uint32_t ulFormat, uint32_t* pulOut, ErrInfo* psErrInfo);
ZnxStatus ZHC_DstFormatIsPacked(uint32_t ulFormat, uint32_t* pulOut, ErrInfo* psErrInfo);
ZnxStatus ZHC_DstFormatIsBGR(uint32_t ulFormat, uint32_t* pulOut, ErrInfo* psErrInfo);

// The ring.
ZnxStatus ZHC_BufferCreateAll(ZHC_Buffer** ppsFirst, DVA_Drv* psDvaDrv, uint32_t ulCount, uint32_t ulBlocks,
                              uint32_t ulBlockFlags, const ZhcDmaParams* psDma,
                              const ZhcTimestampDesc* psDesc, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferDestroy(ZHC_Buffer** ppsFirst, ZHC_Buffer* psBuffer, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferDestroyAll(ZHC_Buffer** ppsFirst, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferClearProcFlags(ZHC_Buffer* psBuffer, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferStatusGet(ZHC_Buffer* psBuffer, uint32_t* pulStatus, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferStatusSet(ZHC_Buffer* psBuffer, uint32_t ulStatus, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferProcFlagGet(ZHC_Buffer* psBuffer, uint32_t ulOffset, uint32_t* pulValue,
                                ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferProcFlagSet(ZHC_Buffer* psBuffer, uint32_t ulOffset, uint32_t ulValue,
                                ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferMemset(ZHC_Buffer** ppsBuffer, uint8_t bValue, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferMemsetAll(ZHC_Buffer** ppsPosition, uint32_t ulCount, uint8_t bValue, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferLock(ZHC_Buffer* psBuffer, DVA_BufferList* psUserLocks, ErrInfo* psErrInfo);
ZnxStatus ZHC_BufferUnlock(ZHC_Buffer* psBuffer, ErrInfo* psErrInfo);

// DMA programs.
ZnxStatus ZHC_RiscGen(ZHC_Buffer* psBuffer, ErrInfo* psErrInfo);
// The buffer a chain starts at (1-based), refused as ZHC_RiscCodeChain refuses it: asked by the chain
// and by a commit's judgement alike.
ZnxStatus ZHC_RiscCodeChainStartCheck(uint32_t ulStart, ErrInfo* psErrInfo);
ZnxStatus ZHC_RiscCodeChain(ZHC_Buffer* psFirst, ZHC_Buffer** ppsStart, uint32_t ulStart, bool bContinuous,
                            ErrInfo* psErrInfo);
ZnxStatus ZHC_RiscCodeFlush(ZHC_Buffer* psFirst, ErrInfo* psErrInfo);
ZnxStatus ZHC_PropertyGet(char* pszValue, uint64_t ullSize, const char* pszText, const char* pszName,
                          ErrInfo* psErrInfo);

// Builds the channel's ring from the values to apply (the DMA program step calls it).
struct SxnChan;
ZnxStatus SXN_L2R_RiscCalculate(SxnChan* psChan, const ZhcTimestampDesc* psDesc);
// Whether the ring the values to apply ask for, with the time stamps of `psDesc`, can be built: every
// step of its build that refuses for the values (a callback of the channel holding its buffers where
// the caller cannot wait for it, the memory it takes, the client's pointers for its images, each
// buffer's layout and the walk its DMA program is made by, images the host tap reordering can take),
// run by the build's own code: 0, or the refusal reported. Changes nothing; a build asks it first,
// and so does a start before it ends the run going.
ZnxStatus SXN_RingBuildJudge(SxnChan* psChan, const ZhcTimestampDesc* psDesc);
// With application destinations: whether the ring no longer matches them.
ZnxStatus SXN_DstBuffersNeedRebuild(SxnChan* psChan, bool* pbRebuild);
