// Register shadow of a channel: creation, the logical-to-register pass, the commit in its
// fixed order, the read-back of status and line registers, and the DDR controller reset.
#include "sxn_regs.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "sxn_channel.h"
#include "sxn_event_runs.h"
#include "sxn_family.h"
#include "sxn_logical.h"
#include "sxn_serial.h"
#include "sxn_tap.h"

namespace {

struct RegDef {
    SxnRegSpace space;
    uint32_t address;
};

constexpr RegDef kRegs[] = {
#define SXN_REG(name, space, address) {space, address},
#include "sxn_regs_table.inc"
#undef SXN_REG
};
static_assert(sizeof kRegs / sizeof kRegs[0] == kSxnRegCount);

constexpr uint32_t kRegOpWrite = DVA_REGOP_WRITE32;
constexpr uint32_t kRegOpRead = DVA_REGOP_READ32;

// The commit's order of the DMA registers, up to the timer words whose handling follows.
constexpr uint32_t kCommitOrder[] = {
    kDma20000, kDma20008, kDma20004, kDma2000C, kDma20300, kDma20018, kDma18214, kDma18200, kDma18204,
    kDma20014, kDma20010, kDma20200, kDma20204, kDma4000C, kDma40008, kDma01000, kDma03000, kDma03004,
    kDma18100, kDma18104, kDma18600, kDma18300, kDma18324, kDma18304, kDma18308, kDma1831C, kDma18320,
    kDma18328, kDma18408, kDma1830C, kDma18310, kDma18314, kDma18400,
};
constexpr uint32_t kTriggerOrder[] = {kDma1820C, kDma18208, kDma18210, kDma18218, kDma1821C, kDma18404};
constexpr uint32_t kTimerOrder[] = {kDma18004, kDma18008, kDma18010, kDma1800C, kDma18014};
constexpr uint32_t kPatternOrder[] = {kDma20100, kDma20104, kDma20108, kDma20110, kDma20114,
                                      kDma20120, kDma20124, kDma20128, kDma2012C, kDma20130,
                                      kDma20134, kDma20138, kDma2013C};
constexpr uint32_t kCcOutputs[] = {kDma10020, kDma11020, kDma12020, kDma13020};

// The shadow's lock, released on every way out.
class RegLock {
public:
    explicit RegLock(SxnChan* psChan) : psChan_(psChan)
    {
        status_ = VHL_SpinLockAcquire(psChan->psRegs->psLock, psChan->psErrInfo);
    }
    ~RegLock()
    {
        if (status_ == ZNX_STATUS_OK)
            VHL_SpinLockRelease(psChan_->psRegs->psLock, psChan_->psErrInfo);
    }
    RegLock(const RegLock&) = delete;
    RegLock& operator=(const RegLock&) = delete;
    ZnxStatus status() const { return status_; }

private:
    SxnChan* psChan_;
    ZnxStatus status_;
};

bool pending(const SxnSoftwareRegisters* r)
{
    return r->aulWritten[kSxnRegRewriteAll] != 0;
}

bool needsWrite(const SxnSoftwareRegisters* r, uint32_t reg)
{
    return pending(r) || r->aulWanted[reg] != r->aulWritten[reg];
}

DVA_Drv* driverOf(SxnChan* psChan, uint32_t reg)
{
    return SXN_RegSpace(reg) == kSxnEnum ? psChan->psEnumDrv : psChan->psDmaDrv;
}

// Queues the wanted word; written := wanted once the write is queued.
ZnxStatus writeReg(SxnChan* psChan, uint32_t reg)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    const ZnxStatus st =
        DVA_RegWrite(driverOf(psChan, reg), kRegOpWrite, SXN_RegAddress(reg), r->aulWanted[reg]);
    if (st == ZNX_STATUS_OK)
        r->aulWritten[reg] = r->aulWanted[reg];
    return st;
}

ZnxStatus writeIfNeeded(SxnChan* psChan, uint32_t reg)
{
    const SxnSoftwareRegisters* r = psChan->psRegs;
    // A write of the image slots gives the board every image credit again. While a run goes on
    // (under the ring lock, which every commit holds) the host gives them back one by one as the
    // client releases buffers, so a rewrite of everything after a failed commit leaves the word
    // as it is: the board would write the buffers the client holds.
    // Only the start's own commit writes them while the ring is armed, for the buffers of its run (a
    // commit during the run would give the board credits for the buffers held over the start). So
    // too while a start waits to know whether it takes up the run its stop ended (see SxnAcq).
    if (reg == kDma18104 && (psChan->sAcq.ulRingArmed || psChan->sAcq.ulStartsResuming)) {
        if (psChan->sAcq.ulStartCredits == 0)
            return ZNX_STATUS_OK;
        psChan->sAcq.ulStartCredits = 0;
        return writeReg(psChan, reg);
    }
    return needsWrite(r, reg) ? writeReg(psChan, reg) : ZNX_STATUS_OK;
}

uint32_t staticCcMask(const SxnSoftwareRegisters* r)
{
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t w = r->aulWanted[kCcOutputs[k]];
        if (w == 0x100 || w == 0x102 || w == 0x103 || w == 0x104)
            mask |= 1u << k;
    }
    return mask;
}

// The commit's DMA part; any failure is returned at once (the caller marks the pending flag).
ZnxStatus commitDma(SxnChan* psChan)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    ZnxStatus st;
    for (uint32_t reg : kCommitOrder)
        if ((st = writeIfNeeded(psChan, reg)) != ZNX_STATUS_OK)
            return st;

    // The software-trigger strobe clears itself on the board.
    if ((st = writeIfNeeded(psChan, kDma18318)) != ZNX_STATUS_OK)
        return st;
    if (r->aulWanted[kDma18318] & 1)
        r->aulWanted[kDma18318] = r->aulWritten[kDma18318] = 0;

    for (uint32_t reg : kTriggerOrder)
        if ((st = writeIfNeeded(psChan, reg)) != ZNX_STATUS_OK)
            return st;

    // Timer A1 pulse train: mode 1 first, then the one-shot, then the mode with the count.
    if ((st = writeIfNeeded(psChan, kDma18018)) != ZNX_STATUS_OK)
        return st;
    if (r->aulWanted[kDma18018] == 1) {
        r->aulWritten[kDma18018] = 0;
        r->aulWanted[kDma18018] = (psChan->sParams.sRequested.ulTimera1PulseCount << 8) + 1;
    }
    if ((st = writeIfNeeded(psChan, kDma1801C)) != ZNX_STATUS_OK)
        return st;
    if ((st = writeIfNeeded(psChan, kDma18018)) != ZNX_STATUS_OK)
        return st;
    if (r->aulWanted[kDma1801C] & 1)
        r->aulWanted[kDma1801C] = r->aulWritten[kDma1801C] = 0;

    for (uint32_t reg : kTimerOrder)
        if ((st = writeIfNeeded(psChan, reg)) != ZNX_STATUS_OK)
            return st;

    if (SXN_Specific_HasTestPattern(psChan))
        SXN_RegistersCommitTestPattern(psChan);
    SXN_RegistersCommitCamera(psChan);
    if (psChan->psEnumDrv)
        SXN_RegistersCommitIo(psChan);

    // The DMA control word goes last, so the engine starts only once everything is in place.
    if (needsWrite(r, kDma40000)) {
        st = writeReg(psChan, kDma40000);
        if (st == ZNX_STATUS_OK)
            st = DVA_RegFlushLocked(psChan->psDmaDrv);
    } else {
        st = DVA_RegFlushLocked(psChan->psDmaDrv);
    }
    return st;
}

} // namespace

uint32_t SXN_RegAddress(uint32_t ulReg)
{
    if (ulReg == kSxnRegStaticCcMask)
        return 0x2000;
    return ulReg < kSxnRegCount ? kRegs[ulReg].address : 0;
}

SxnRegSpace SXN_RegSpace(uint32_t ulReg)
{
    return ulReg < kSxnRegCount ? kRegs[ulReg].space : kSxnDma;
}

uint32_t SXN_RegIndex(SxnRegSpace eSpace, uint32_t ulAddress)
{
    for (uint32_t i = 0; i < kSxnRegCount; ++i)
        if (kRegs[i].space == eSpace && kRegs[i].address == ulAddress)
            return i;
    if (eSpace == kSxnDma && ulAddress == 0x2000)
        return kSxnRegStaticCcMask;
    return kSxnRegCount;
}

void SXN_RegMarkChanged(SxnSoftwareRegisters* psRegs, uint32_t ulReg)
{
    psRegs->aulWritten[ulReg] = ~psRegs->aulWanted[ulReg];
}

bool SXN_TimeToCount(uint32_t ulPeriodNs, uint64_t ullTimeNs, uint32_t* pulCount)
{
    const uint64_t p = ulPeriodNs ? ulPeriodNs : 4;
    // Rounds t / P to the nearest clock, halves upward; the doubled time cannot wrap for any
    // 64-bit value below 2^63, and larger ones are out of range anyway.
    if (ullTimeNs > (UINT64_MAX - p) / 2) {
        return false;
    }
    const uint64_t count = ((p + 2 * ullTimeNs) / p) >> 1;
    if (count > 0xFFFFFFFFull)
        return false;
    *pulCount = static_cast<uint32_t>(count);
    return true;
}

ZnxStatus SXN_ChanRegistersCreate(SxnChan* psChan)
{
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(SxnSoftwareRegisters)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_ChanRegistersCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Software Registers");
        return ZNX_STATUS_NO_MEMORY;
    }
    psChan->psRegs = static_cast<SxnSoftwareRegisters*>(block);
    SxnParamStore& s = psChan->sParams;
    ZnxStatus st = DVA_RegRead(psChan->psEnumDrv, kRegOpRead, 0x0004, &s.ulFirmwareRevision);
    if (st != ZNX_STATUS_OK)
        return st;
    if ((st = DVA_RegRead(psChan->psEnumDrv, kRegOpRead, 0x0008, &s.ulClockPeriodNs)) != ZNX_STATUS_OK)
        return st;
    if (s.ulClockPeriodNs == 0)
        s.ulClockPeriodNs = 4;
    if (psChan->psDmaDrv) {
        uint32_t encoderFilter = 0;
        if ((st = DVA_RegRead(psChan->psDmaDrv, kRegOpRead, 0x18408, &s.ulCamTrigFilterKind)) !=
                ZNX_STATUS_OK ||
            (st = DVA_RegRead(psChan->psDmaDrv, kRegOpRead, 0x18404, &s.ulFgTrigFilterKind)) !=
                ZNX_STATUS_OK ||
            (st = DVA_RegRead(psChan->psDmaDrv, kRegOpRead, 0x18400, &encoderFilter)) != ZNX_STATUS_OK)
            return st;
    }
    psChan->psRegs->aulWanted[kSxnRegRewriteAll] = 1;
    return VHL_SpinLockCreate(&psChan->psRegs->psLock, "Register Access SpinLock", psChan->psErrInfo);
}

ZnxStatus SXN_ChanRegistersDestroy(SxnChan* psChan)
{
    if (psChan == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    if (psChan->psRegs == nullptr)
        return ZNX_STATUS_OK;
    if (psChan->psRegs->psLock)
        VHL_SpinLockDestroy(&psChan->psRegs->psLock, psChan->psErrInfo);
    void* block = psChan->psRegs;
    VHL_Free(&block);
    psChan->psRegs = nullptr;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_L2R_Apply(SxnChan* psChan)
{
    RegLock lock(psChan);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    SxnParamStore& s = psChan->sParams;
    ZnxStatus st = SXN_MapApiLogToHwLog(psChan);
    if (st == ZNX_STATUS_OK && psChan->psDmaDrv)
        st = SXN_L2R_Misc(psChan, SxnPass::Apply);
    if (st == ZNX_STATUS_OK && psChan->sComms.psOsDrv)
        st = SXN_SetSerialInfo(psChan);
    if (st == ZNX_STATUS_OK)
        st = SXN_MapHwLogToApiLog(psChan);
    // The reordering the buffers were built for goes in force with the pass, or not at all.
    SXN_BufferProcessCommit(psChan, st == ZNX_STATUS_OK);
    if (st != ZNX_STATUS_OK)
        return st;
    s.sToApply.ulForceApply = 0;
    s.sApplied = s.sToApply;
    SXN_StatusPublish(psChan);
    psChan->sAcq.pvEventContext = reinterpret_cast<void*>(s.sApplied.ullEventContext);
    if (psChan->sAcq.psRuns != nullptr)
        psChan->sAcq.psRuns->setContext(psChan->sAcq.pvEventContext);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_L2R_Judge(SxnChan* psChan, SxnPass ePass)
{
    RegLock lock(psChan);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    ZnxStatus st = SXN_MapApiLogToHwLog(psChan);
    if (st == ZNX_STATUS_OK && psChan->psDmaDrv)
        st = SXN_L2R_Misc(psChan, ePass);
    if (st == ZNX_STATUS_OK && psChan->sComms.psOsDrv)
        st = SXN_SerialInfoJudge(psChan);
    if (st == ZNX_STATUS_OK)
        st = SXN_MapHwLogToApiLog(psChan);
    // A reordering built for the values judged never goes in force.
    SXN_BufferProcessCommit(psChan, false);
    return st;
}

ZnxStatus SXN_RegistersCommit(SxnChan* psChan)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    RegLock lock(psChan);
    if (lock.status() != ZNX_STATUS_OK) {
        r->aulWritten[kSxnRegRewriteAll] = 1;
        return lock.status();
    }
    r->aulWritten[kSxnRegRewriteAll] |= r->aulWanted[kSxnRegRewriteAll];
    r->aulWanted[kSxnRegRewriteAll] = 0;
    if (psChan->psEnumDrv && psChan->psDmaDrv)
        SXN_RegistersCommitIo(psChan);
    ZnxStatus st = ZNX_STATUS_OK;
    if (psChan->psDmaDrv)
        st = commitDma(psChan);
    r->aulWritten[kSxnRegRewriteAll] = st != ZNX_STATUS_OK;
    // The board has the mask that took the frame-lost bit from the client (see SXN_L2R_Interrupts):
    // a frame-lost record raised before now is not the client's.
    if (__atomic_exchange_n(&psChan->sAcq.ulOwnLostOffPending, 0u, __ATOMIC_RELAXED) != 0) {
        uint64_t now = 0;
        VHL_TimeNsGet(&now);
        __atomic_store_n(&psChan->sAcq.ullOwnLostOffNs, now, __ATOMIC_RELEASE);
    }
    return st;
}

ZnxStatus SXN_RegistersCommitTestPattern(SxnChan* psChan)
{
    for (uint32_t reg : kPatternOrder) {
        const ZnxStatus st = writeIfNeeded(psChan, reg);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_RegistersCommitCamera(SxnChan* psChan)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    ZnxStatus st;
    for (uint32_t reg : {kDma10000, kDma10008, kDma1000C})
        if ((st = writeIfNeeded(psChan, reg)) != ZNX_STATUS_OK)
            return st;
    if (SXN_Specific_HasTestPattern(psChan)) {
        for (uint32_t reg : kCcOutputs)
            if ((st = writeIfNeeded(psChan, reg)) != ZNX_STATUS_OK)
                return st;
        return ZNX_STATUS_OK;
    }
    r->aulWanted[kSxnRegStaticCcMask] = staticCcMask(r);
    if (needsWrite(r, kSxnRegStaticCcMask)) {
        st = DVA_RegWrite(psChan->psDmaDrv, kRegOpWrite, 0x2000, r->aulWanted[kSxnRegStaticCcMask]);
        if (st != ZNX_STATUS_OK)
            return st;
        r->aulWritten[kSxnRegStaticCcMask] = r->aulWanted[kSxnRegStaticCcMask];
    }
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_RegistersCommitIo(SxnChan* psChan)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    bool changed = pending(r) || r->aulWanted[kSxnRegStaticCcMask] != r->aulWritten[kSxnRegStaticCcMask];
    for (uint32_t reg : kCcOutputs)
        changed = changed || r->aulWanted[reg] != r->aulWritten[reg];
    for (uint32_t reg = kEnum4000; reg <= kEnumE03C; ++reg)
        changed = changed || r->aulWanted[reg] != r->aulWritten[reg];
    if (!changed || psChan->psEnumDrv == nullptr)
        return ZNX_STATUS_OK;
    ZnxStatus st = ZNX_STATUS_OK;
    // RS-422, opto, TTL, then the 24 V outputs.
    for (uint32_t reg = kEnum4010; reg <= kEnum402C && st == ZNX_STATUS_OK; ++reg)
        st = writeIfNeeded(psChan, reg);
    for (uint32_t reg = kEnum4000; reg <= kEnum400C && st == ZNX_STATUS_OK; ++reg)
        st = writeIfNeeded(psChan, reg);
    for (uint32_t reg = kEnumE000; reg <= kEnumE03C && st == ZNX_STATUS_OK; ++reg)
        st = writeIfNeeded(psChan, reg);
    if (st != ZNX_STATUS_OK)
        return st;
    st = DVA_DeviceControl(psChan->psEnumDrv, DVA_CTL_WRITE_ENABLE, nullptr);
    if (st == ZNX_STATUS_OK)
        st = DVA_RegFlushLocked(psChan->psEnumDrv);
    DVA_DeviceControl(psChan->psEnumDrv, DVA_CTL_WRITE_DISABLE, nullptr);
    return st;
}

ZnxStatus SXN_CxpInfoRead(SxnChan* psChan)
{
    return DVA_RegRead(psChan->psDmaDrv, kRegOpRead, 0x10004, &psChan->psRegs->ulCxpInfoRead);
}

ZnxStatus SXN_StatusStage(SxnChan* psChan)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    SxnReadBack& b = psChan->sParams.sReadBackStaging;
    b.ulRevSw = kSxnRevSw;
    b.ulBoardInfo = 0x500;
    SXN_BoardInfoStage(psChan);
    b.ulFpgaCoreTemp = ((r->ulTemperatureRaw / 64) * 20159) / 40960 - 273;
    b.ulAbsoluteBoardNumber =
        0xC0010000u + (psChan->psEnumDrv ? psChan->psEnumDrv->sReqHwInfo.ulBoardNumber : 0);
    b.ulAcqStatus = (r->ulDmaControlRead & 1) ? ZNX_ACQ_STATUS_IN_PROGRESS : ZNX_ACQ_STATUS_IDLE;
    for (int i = 0; i < 4; ++i) {
        b.aul422In[i] = r->aulLineStates[i];
        b.aulOptoIn[i] = r->aulLineStates[4 + i];
        b.aulTtlIn[i] = r->aulLineStates[8 + i];
    }
    for (int i = 0; i < 8; ++i)
        b.aul24VIn[i] = r->aulLineStates[12 + i];
    return ZNX_STATUS_OK;
}

void SXN_StatusPublish(SxnChan* psChan)
{
    SxnParamStore& s = psChan->sParams;
    const uint32_t scaledX = s.sReadBackStaging.ulRoiXLengthScaled;
    const uint32_t scaledY = s.sReadBackStaging.ulRoiYLengthScaled;
    s.sReadBack = s.sReadBackStaging;
    if (psChan->psDmaDrv) {
        // The requested lengths scaled as the board scales the applied ones; a zero length to
        // apply has nothing to scale.
        const uint32_t bx = s.sToApply.ulRoiXlength, by = s.sToApply.ulRoiYlength;
        s.sReadBack.ulRoiXLengthScaled =
            bx ? static_cast<uint32_t>(uint64_t(s.sRequested.ulRoiXlength) * scaledX / bx) : 0;
        s.sReadBack.ulRoiYLengthScaled =
            by ? static_cast<uint32_t>(uint64_t(s.sRequested.ulRoiYlength) * scaledY / by) : 0;
    }
}

namespace {

// Under the register lock: reads the board's status registers into the staged read-back block.
ZnxStatus stageReadBack(SxnChan* psChan)
{
    SxnSoftwareRegisters* r = psChan->psRegs;
    if (psChan->psEnumDrv) {
        DvaRegOp ops[21];
        uint32_t n = 0;
        for (uint32_t a = 0x4010; a <= 0x402C; a += 4)
            ops[n++] = {kRegOpRead, a, 0};
        for (uint32_t a = 0x4000; a <= 0x400C; a += 4)
            ops[n++] = {kRegOpRead, a, 0};
        for (uint32_t a = 0xE000; a <= 0xE01C; a += 4)
            ops[n++] = {kRegOpRead, a, 0};
        ops[n++] = {kRegOpRead, 0x3000, 0};
        if (DVA_RegBatch(psChan->psEnumDrv, ops, n) == ZNX_STATUS_OK) {
            for (uint32_t i = 0; i < 20; ++i)
                r->aulLineStates[i] = ops[i].ulValue;
            r->ulTemperatureRaw = ops[20].ulValue;
        }
    }
    if (psChan->psDmaDrv &&
        DVA_RegRead(psChan->psDmaDrv, kRegOpRead, 0x40000, &r->ulDmaControlRead) == ZNX_STATUS_OK)
        SXN_CxpInfoRead(psChan);
    return SXN_StatusStage(psChan);
}

} // namespace

ZnxStatus SXN_ReadBack(SxnChan* psChan)
{
    RegLock lock(psChan);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    const ZnxStatus st = stageReadBack(psChan);
    SXN_StatusPublish(psChan);
    return st;
}

ZnxStatus SXN_AcqStatusRead(SxnChan* psChan, uint32_t* pulAcqStatus)
{
    RegLock lock(psChan);
    if (lock.status() != ZNX_STATUS_OK)
        return lock.status();
    const ZnxStatus st = stageReadBack(psChan);
    *pulAcqStatus = psChan->sParams.sReadBackStaging.ulAcqStatus;
    return st;
}

void SXN_CxpErrorRearm(SxnChan* psChan, const DvaEvent* psEvent)
{
    if (!(psEvent->ulInterruptBits & ZNX_INTRPT_CXP_ERROR) || psChan->psRegs == nullptr)
        return;
    SxnSoftwareRegisters* r = psChan->psRegs;
    // Under the register lock, so that the edit cannot be lost to a commit running meanwhile.
    RegLock lock(psChan);
    if (lock.status() != ZNX_STATUS_OK)
        return;
    r->aulWanted[kDma01000] &= ~ZNX_INTRPT_CXP_ERROR;
    if (psChan->sParams.sToApply.ulIntrptMask & ZNX_INTRPT_CXP_ERROR)
        r->aulWanted[kDma01000] |= ZNX_INTRPT_CXP_ERROR;
    SXN_RegMarkChanged(r, kDma01000);
    if (writeReg(psChan, kDma01000) == ZNX_STATUS_OK)
        DVA_RegFlushLocked(psChan->psDmaDrv);
}

ZnxStatus SXN_DdrMigReset(SxnChan* psChan)
{
    DVA_Drv* e = psChan->psEnumDrv;
    if (DVA_DeviceControl(e, DVA_CTL_WRITE_ENABLE, nullptr) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_DdrMigReset", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Access Flash Memory");
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    struct Disable {
        DVA_Drv* e;
        ~Disable() { DVA_DeviceControl(e, DVA_CTL_WRITE_DISABLE, nullptr); }
    } disable{e};
    ZnxStatus st = DVA_RegWrite(e, kRegOpWrite, 0x2000, 1);
    if (st != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_DdrMigReset", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Assert DDR Reset [0x%08x]", static_cast<unsigned>(st));
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    if ((st = DVA_RegWrite(e, kRegOpWrite, 0x2000, 0)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psChan->psErrInfo, "SXN_DdrMigReset", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Release DDR Reset [0x%08x]", static_cast<unsigned>(st));
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    uint64_t start = 0;
    if ((st = VHL_TimeNsGet(&start)) != ZNX_STATUS_OK)
        return st;
    for (;;) {
        uint32_t value = 0;
        if ((st = DVA_RegRead(e, kRegOpRead, 0x2004, &value)) != ZNX_STATUS_OK) {
            VHL_ErrInfoReport(psChan->psErrInfo, "SXN_DdrMigReset", ZNX_STATUS_SYSTEM_FAILURE,
                              "Failed to Read DDR Status Register Whilst Polling [0x%08x]",
                              static_cast<unsigned>(st));
            return ZNX_STATUS_SYSTEM_FAILURE;
        }
        if (value & 1)
            return ZNX_STATUS_OK;
        if (VHL_TimeoutExpired(start, 1000000000ull)) {
            VHL_ErrInfoReport(psChan->psErrInfo, "SXN_DdrMigReset", ZNX_STATUS_HARDWARE_FAILURE,
                              "DDR MIG Not Ready");
            return ZNX_STATUS_HARDWARE_FAILURE;
        }
    }
}
