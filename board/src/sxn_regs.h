// Register shadow of a channel, the logical-to-register pass, the commit and the read-back.
#pragma once

#include <cstdint>

#include "dva.h"
#include "vhl.h"

struct SxnChan;

// Every register the library programs, as an index into the shadow's word arrays. DMA
// registers are on the channel's DMA child, ENUM registers on the board's enumeration device.
enum SxnReg : uint32_t {
#define SXN_REG(name, space, address) name,
#include "sxn_regs_table.inc"
#undef SXN_REG
    kSxnRegCount,
    kSxnRegStaticCcMask = kSxnRegCount, // DMA 0x2000 on firmware older than 1.3.0
    kSxnRegRewriteAll,                  // request word; its written twin is the pending flag
    kSxnRegWords
};

enum SxnRegSpace : uint32_t { kSxnDma = 0, kSxnEnum = 1 };

struct SxnSoftwareRegisters {
    uint32_t aulWanted[kSxnRegWords];
    uint32_t aulWritten[kSxnRegWords];
    uint32_t ulTemperatureRaw;  // ENUM 0x3000
    uint32_t ulDmaControlRead;  // DMA 0x40000, bit 0 acquisition running
    uint32_t aulLineStates[20]; // ENUM 0x4010..0x402C, 0x4000..0x400C, 0xE000..0xE01C
    uint32_t ulCxpInfoRead;     // DMA 0x10004
    VhlSpinLock* psLock;        // "Register Access SpinLock"
};

// Address and space of a shadow word.
uint32_t SXN_RegAddress(uint32_t ulReg);
SxnRegSpace SXN_RegSpace(uint32_t ulReg);
// The shadow word index of a register address, kSxnRegCount when the library does not program it.
uint32_t SXN_RegIndex(SxnRegSpace eSpace, uint32_t ulAddress);
// Makes the next commit write the register even when its wanted value is unchanged.
void SXN_RegMarkChanged(SxnSoftwareRegisters* psRegs, uint32_t ulReg);

// Creates the shadow; reads the firmware revision, clock period and filter kinds into the store.
ZnxStatus SXN_ChanRegistersCreate(SxnChan* psChan);
ZnxStatus SXN_ChanRegistersDestroy(SxnChan* psChan);
// Requested -> to apply -> registers -> mapped back -> applied, under the register lock; also
// applies the serial settings (SXN_SetSerialInfo) and takes over the event context.
ZnxStatus SXN_L2R_Apply(SxnChan* psChan);
// The computing part of SXN_L2R_Apply alone (the settings mapped to the board's and its registers
// worked out), under the register lock; nothing reaches the board: the ring the values need is judged
// from its sizes, not built, the serial settings judged, not set, and the port, the event context and the
// buffers' reordering stay as they are. The caller puts the parameters and the register shadow back. `ePass`:
// one of the judged passes of sxn_logical.h.
enum class SxnPass;
ZnxStatus SXN_L2R_Judge(SxnChan* psChan, SxnPass ePass);
// Writes the changed shadow words in the fixed order and submits them.
ZnxStatus SXN_RegistersCommit(SxnChan* psChan);
ZnxStatus SXN_RegistersCommitIo(SxnChan* psChan);
ZnxStatus SXN_RegistersCommitCamera(SxnChan* psChan);
ZnxStatus SXN_RegistersCommitTestPattern(SxnChan* psChan);
// Refreshes the read-back block of the parameter store from the board. The caller holds the
// parameter lock: the parameter gets read the block under it.
ZnxStatus SXN_ReadBack(SxnChan* psChan);
// The board's acquisition status, read under the register lock (a commit on another thread stages
// the block again), for a caller without the parameter lock: the published block stays as it is.
ZnxStatus SXN_AcqStatusRead(SxnChan* psChan, uint32_t* pulAcqStatus);
ZnxStatus SXN_CxpInfoRead(SxnChan* psChan);
void SXN_CxpErrorRearm(SxnChan* psChan, const DvaEvent* psEvent);
ZnxStatus SXN_DdrMigReset(SxnChan* psChan);
// The staging half of the read-back (no lock, no reads of the line states).
ZnxStatus SXN_StatusStage(SxnChan* psChan);
void SXN_StatusPublish(SxnChan* psChan);
// count(t) of the board clock: t / P rounded to the nearest clock; false above 32 bits.
bool SXN_TimeToCount(uint32_t ulPeriodNs, uint64_t ullTimeNs, uint32_t* pulCount);
