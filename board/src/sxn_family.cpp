// Board-family rules: PCI identities, open and close steps, the Camera Link input configuration,
// destination formats the family lacks, parameters served by the family, properties.
#include "sxn_family.h"
#include "sxn_fail.h"

#include <cstdio>
#include <initializer_list>

#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_flash.h"
#include "sxn_regs.h"

namespace {

// What is known about a board. identify() fills it from a PCI identity, and the three
// SXN_PciIdTo... lookups each hand out one field. The flag known guards bits and siblings,
// perFpgaKnown guards perFpga: a board can have an answer for one and not for the other.
struct Identity {
    bool known;
    uint32_t bits;     // most Camera Link bits a channel may take
    uint32_t siblings; // 1: the channel can claim the next one's input
    uint32_t perFpga;  // channels per secondary FPGA
    // Also true for an unrecognised 0x7024 board, so SXN_PciIdToBoardChannelsPerSpartan answers 0
    // where the other two lookups refuse.
    bool perFpgaKnown;
};

// Index: 0 channel, 1 vendor, 2 device, 3 revision, 4 subsystem vendor, 5 subsystem.
Identity identify(const uint32_t id[6])
{
    // Decides by device and subsystem, and on 0x7024 also by revision. The two vendor slots are
    // not looked at, though refused() prints them.
    const uint32_t ch = id[0], dev = id[2], rev = id[3], sub = id[5];
    // Where channels pair up, the odd one may take 48 bits and the even one 24: channel 1 gets 48,
    // channel 2 gets 24.
    const bool odd = ch % 2 == 1;
    if (dev == 0x0300)
        return {true, 0, 0, 0, true};
    if (dev == 0x0600) {
        switch (sub) {
        case 0xD701:
        case 0xD703:
        case 0xD708:
        case 0xD70B:
            return {true, 80, 0, 1, true};
        case 0xD704:
        case 0xD705:
        case 0xD70A:
        case 0xD70D:
            // The even channel reports a sibling too, but its limit of 24 bits keeps
            // SXN_Specific_L2R from claiming it.
            return {true, odd ? 48u : 24u, 1, 2, true};
        case 0xD702:
        case 0xD706:
        case 0xD707:
        case 0xD709:
        case 0xD70C:
        case 0xD70E:
        case 0xD714:
            // Recognised, but without Camera Link bits: the lookups succeed with 0, and
            // SXN_Specific_L2R then refuses a format by its bit count, not by the identity.
            return {true, 0, 0, 0, true};
        default:
            return {false, 0, 0, 0, false};
        }
    }
    if (dev == 0x7024) {
        if (sub >= 0xD710 && sub <= 0xD713) {
            if (rev == 0)
                return {true, 80, 0, 0, true};
            // Revision 1 splits the bits as the paired boards do, with a sibling for the odd
            // channel alone. Any other revision falls through to the unrecognised answer.
            if (rev == 1)
                return {true, odd ? 48u : 24u, odd ? 1u : 0u, 0, true};
        }
        return {false, 0, 0, 0, true};
    }
    return {false, 0, 0, 0, false};
}

// Goes through SXN_Fail, so an SxnFailKept on the calling thread receives the text instead of the
// error record.
ZnxStatus refused(ErrInfo* e, const char* routine, const uint32_t id[6])
{
    return SXN_Fail(e, routine, ZNX_STATUS_BAD_ARGUMENT, "Unrecognised PCI ID [0x%08x:0x%08x:0x%08x:0x%08x]",
                    id[1], id[2], id[4], id[5]);
}

// The slot order must match the index list above identify() and the pattern in
// SXN_Specific_IsIoBoard.
void identityOf(const SxnChan* psChan, uint32_t id[6])
{
    const DvaReqHwInfo& h = psChan->sHwInfo;
    id[0] = psChan->ulChannelIndex;
    id[1] = h.ulVendorId;
    id[2] = h.ulDeviceId;
    id[3] = h.ulRevisionId;
    id[4] = h.ulSubsystemVendorId;
    id[5] = h.ulSubsystemId;
}

// Code for the three-bit depth field at bits 16 to 18 of kDma10000. The answer 8 does not fit that
// field and marks an unsupported depth; SXN_Specific_L2R tests for it before shifting.
uint32_t depthCode(uint32_t depth)
{
    switch (depth) {
    case 8:
        return 0;
    case 10:
        return 1;
    case 12:
        return 3;
    case 14:
        return 5;
    case 16:
        return 7;
    default:
        return 8;
    }
}

} // namespace

ZnxStatus SXN_PciIdToClMaxBitCount(const uint32_t id[6], uint32_t* bits, ErrInfo* e)
{
    const Identity i = identify(id);
    if (!i.known)
        return refused(e, "SXN_PciIdToClMaxBitCount", id);
    *bits = i.bits;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_PciIdToSiblingCount(const uint32_t id[6], uint32_t* count, ErrInfo* e)
{
    const Identity i = identify(id);
    if (!i.known)
        return refused(e, "SXN_PciIdToSiblingCount", id);
    *count = i.siblings;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_PciIdToBoardChannelsPerSpartan(const uint32_t id[6], uint32_t* count)
{
    const Identity i = identify(id);
    if (!i.perFpgaKnown)
        return refused(nullptr, "SXN_PciIdToBoardChannelsPerSpartan", id);
    *count = i.perFpga;
    return ZNX_STATUS_OK;
}

// A mismatch is a warning: it is reported with ZNX_STATUS_OK and the routine still succeeds. The
// one failure is an identity whose channel count is unknown.
ZnxStatus SXN_SpartanRevisionCheck(SxnChan* psChan)
{
    uint32_t id[6];
    identityOf(psChan, id);
    // Channels count from 1. With two per FPGA, channels 1 and 2 give index 1 and channels 3 and 4
    // give index 2: (3 - 1) / 2 + 1 = 2. A count of 0 gives index 0 and avoids dividing by zero.
    uint32_t n = 0;
    if (SXN_PciIdToBoardChannelsPerSpartan(id, &n) != ZNX_STATUS_OK)
        return ZNX_STATUS_BAD_ARGUMENT;
    // Secondary revision read through the SPI controller of this channel's secondary FPGA
    // (sxn_flash); its status is not used: a board that does not answer reads 0.
    const uint32_t index = n > 0 ? (psChan->ulChannelIndex - 1) / n + 1 : 0;
    uint32_t secondary = 0;
    (void)SPI_SpartanReadRev(psChan, index, &secondary);
    const uint32_t primary = psChan->sParams.ulFirmwareRevision;
    // A primary below 1.0.0 goes with a secondary below 3.0.0, a primary from 1.6.0 on needs 3.0.0
    // or later, and in between either is accepted. A secondary that read 0 therefore raises the
    // warning on a primary of 1.6.0 or later.
    if ((!VHL_VersionAtLeast(primary, 0x010000) && VHL_VersionAtLeast(secondary, 0x030000)) ||
        (VHL_VersionAtLeast(primary, 0x010600) && !VHL_VersionAtLeast(secondary, 0x030000)))
        VHL_ErrInfoReport(
            psChan->psErrInfo, "SXN_SpartanRevisionCheck", ZNX_STATUS_OK,
            "Board Firmware Mismatch\nPrimary FPGA Contains Firmware [%x.%x.%x]\nSecondary FPGA "
            "Contains Firmware [%x.%x.%x]\nPlease Update Board Firmware with SxnProg",
            primary >> 16, (primary >> 8) & 0xFF, primary & 0xFF, secondary >> 16, (secondary >> 8) & 0xFF,
            secondary & 0xFF);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_Specific_Open(SxnChan* psChan)
{
    if (psChan == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // A failure of the family step is remembered rather than returned at once: the register steps
    // below still run.
    ZnxStatus st = ZNX_STATUS_OK;
    const uint32_t dev = psChan->sHwInfo.ulDeviceId;
    if (dev == 0x0600)
        st = SXN_SpartanRevisionCheck(psChan);
    else if (dev == 0x7024) {
        if (psChan->sLibIf.ulConfigMode != 0xC0010080u && psChan->psEnumDrv)
            st = SXN_DdrMigReset(psChan);
    } else
        st = SXN_Fail(psChan->psErrInfo, "SXN_Specific_Open", ZNX_STATUS_BOARD_UNSUPPORTED,
                      "Unsupported PCI Device ID [0x%08x]", dev);
    if (psChan->psDmaDrv)
        DVA_RegWrite(psChan->psDmaDrv, DVA_REGOP_WRITE32, 0x1000C, 2);
    ZnxStatus batch = ZNX_STATUS_OK;
    if (psChan->psEnumDrv) {
        DvaRegOp ops[2] = {{DVA_REGOP_READ32, 0x000C, 0}, {DVA_REGOP_READ32, 0xE040, 0}};
        batch = DVA_RegBatch(psChan->psEnumDrv, ops, 2);
    }
    // The queued line-valid filter goes with the DMA child's next submission.
    if (psChan->psDmaDrv)
        DVA_RegFlushLocked(psChan->psDmaDrv);
    // The family step's failure goes before one of the register batch.
    return st != ZNX_STATUS_OK ? st : batch;
}

ZnxStatus SXN_Specific_Close(SxnChan* psChan)
{
    // Without a register image there is nothing to take back, so closing a channel that was never
    // fully opened succeeds.
    if (psChan == nullptr || psChan->psRegs == nullptr)
        return ZNX_STATUS_OK;
    SxnSoftwareRegisters* r = psChan->psRegs;
    // aulWanted is an image of what the registers should hold; zeroing it changes nothing on the
    // board until the commits below.
    for (uint32_t reg : {kDma10020, kDma11020, kDma12020, kDma13020})
        r->aulWanted[reg] = 0;
    SXN_RegistersCommitIo(psChan);
    if (psChan->psDmaDrv) {
        SXN_RegistersCommitCamera(psChan);
        DVA_RegFlushLocked(psChan->psDmaDrv);
    }
    return ZNX_STATUS_OK;
}

// Turns the camera settings in sToApply into wanted register values; it commits nothing itself.
// psRegs and psDmaDrv must be in place, as both are used without a test. Refusals go through
// SXN_Fail, so a caller can keep the reason with an SxnFailKept.
ZnxStatus SXN_Specific_L2R(SxnChan* psChan)
{
    static const char* kR = "SXN_Specific_L2R";
    ErrInfo* e = psChan->psErrInfo;
    const SxnLogical& B = psChan->sParams.sToApply;
    SxnSoftwareRegisters* r = psChan->psRegs;
    uint32_t components;
    // Samples per pixel. A Bayer pixel carries one, like a mono pixel, and RGBM is counted the
    // same way.
    switch (B.ulCamSrcCol) {
    case 1:
    case ZNX_CAM_SRC_BAYER_RG:
    case ZNX_CAM_SRC_BAYER_GR:
    case ZNX_CAM_SRC_BAYER_GB:
    case ZNX_CAM_SRC_BAYER_BG:
    case ZNX_CAM_SRC_RGBM:
        components = 1;
        break;
    case 3:
        components = 3;
        break;
    case ZNX_CAM_SRC_YUV422:
        components = 2;
        break;
    case ZNX_CAM_SRC_RGBA:
        components = 4;
        break;
    default:
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER,
                        "Unexpected Parameter value for ZNX_CAM_SRC_COL (0x%08x)", B.ulCamSrcCol);
    }
    // Two horizontal taps and one vertical tap of 8-bit RGB give 2 * 1 * 3 = 6 taps and 8 * 6 = 48
    // bits.
    uint32_t taps = B.ulCamHtapNum * B.ulCamVtapNum * components;
    const uint32_t bits = B.ulCamSrcDepth * taps;
    uint32_t& cl = r->aulWanted[kDma10000];
    cl &= ~3u;
    uint32_t id[6];
    identityOf(psChan, id);
    uint32_t budget = 0;
    ZnxStatus st = SXN_PciIdToClMaxBitCount(id, &budget, e);
    if (st != ZNX_STATUS_OK)
        return st;
    // Those 48 bits pass on channel 1 of a paired board and are refused on channel 2, whose budget
    // is 24.
    if (bits > budget)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_VALUE,
                        "Requested Bit Count (%d) Exceeds the Available Bit Count (%d)",
                        static_cast<int>(bits), static_cast<int>(budget));
    // The two low bits were cleared above, so the code can simply be set: 48 bits give 1, 72 give
    // 2.
    if (bits <= 24)
        cl |= 0;
    else if (bits <= 48)
        cl |= 1;
    else if (bits <= 72)
        cl |= 2;
    else if (bits <= 80)
        cl |= 3;
    else
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Not Enough Camera Input Bits (%d)",
                        static_cast<int>(bits));
    uint32_t siblings = 0;
    if ((st = SXN_PciIdToSiblingCount(id, &siblings, e)) != ZNX_STATUS_OK)
        return st;
    // More than 24 bits on a board with siblings also needs the next channel's input, so that
    // channel's driver is opened here. A format that fits into 24 bits gives it back, and a
    // sibling that is already open is kept.
    if (bits <= 24 || siblings == 0) {
        if (psChan->psDmaDrv->psSibling)
            DVA_CloseSiblingDrv(psChan->psDmaDrv);
    } else if (psChan->psDmaDrv->psSibling == nullptr &&
               DVA_OpenSiblingDrv(psChan->psDmaDrv) != ZNX_STATUS_OK) {
        // The message names the neighbour, not this channel: on channel 1 it speaks of channel 2.
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER,
                        "Channel %d Already Opened in Base Mode; Resources Unavailable",
                        static_cast<int>(psChan->ulChannelIndex + 1));
    }
    const bool colour =
        B.ulCamSrcCol == 3 || B.ulCamSrcCol == ZNX_CAM_SRC_RGBA || B.ulCamSrcCol == ZNX_CAM_SRC_RGBM;
    cl = (cl & ~0x10u) | (colour ? 0x10u : 0);
    const uint32_t dc = depthCode(B.ulCamSrcDepth);
    if (dc > 7)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER,
                        "Only Even ColourDepths of between 8 and 16 bits are currently supported");
    cl = (cl & ~0x70000u) | (dc << 16);
    // A 32-bit output pixel has room for a fourth component, so three taps count as four: 6 become
    // 8. The division is exact because RGB taps are a multiple of 3. The bit budget was already
    // judged on the camera's own bits.
    if (B.ulCamSrcCol == 3) {
        uint32_t out = 0;
        if ((st = ZHC_DstFormatToBitsPerPixelOut(B.ulBusFormat, &out, e)) != ZNX_STATUS_OK)
            return st;
        if (out == 32)
            taps = (4 * taps) / 3;
    }
    // Three taps of 8-bit RGB pass the bit check on an 80-bit board with 72 bits, yet end here
    // with a 32-bit output: 9 taps become 12.
    if (taps > 10)
        return SXN_Fail(e, kR, ZNX_STATUS_BAD_PARAMETER, "Requested Tap Count (%d) Too Large",
                        static_cast<int>(taps));
    cl = (cl & ~0x1F00u) | (taps << 8);
    cl = (cl & ~0x80000000u) | (B.ulCamDataValid == 1 ? 0x80000000u : 0);

    uint32_t& reorder = r->aulWanted[kDma10008];
    // Ascending order leaves this 0, so it is cleared before the cases below.
    reorder = 0;
    // Index of the last sample to swap: two mono taps give 2 * 1 - 1 = 1, two RGB taps give 2 * 3
    // - 1 = 5. The horizontal order goes first; the vertical one is looked at when that branch is
    // not taken. A single mono tap has nothing to reverse.
    if (B.ulCamHtapOrder == ZNX_CAM_HTAP_DESCENDING && !(B.ulCamHtapNum == 1 && B.ulCamSrcCol == 1))
        reorder = B.ulCamHtapNum * B.ulCamSrcCol - 1;
    else if (B.ulCamVtapOrder == ZNX_CAM_VTAP_DESCENDING && B.ulCamVtapNum != 1)
        reorder = B.ulCamVtapNum * B.ulCamSrcCol - 1;
    r->aulWanted[kDma20018] |= 3;
    if (!VHL_VersionAtLeast(psChan->sParams.ulFirmwareRevision, 0x010000))
        r->aulWanted[kDma20200] = 0;
    r->aulWanted[kDma1000C] = B.ulClLvalFilter;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_Specific_DstFormatSupported(SxnChan* psChan)
{
    // Two different refusals: a value outside the format range is a bad parameter, while a format
    // that exists but cannot be delivered is not supported.
    const uint32_t f = psChan->sParams.sToApply.ulBusFormat;
    if (f < 0xC0022601u || f > 0xC0022640u)
        return SXN_Fail(psChan->psErrInfo, "SXN_Specific_DstFormatSupported", ZNX_STATUS_BAD_PARAMETER,
                        "Unknown Destination Format [0x%x]", f);
    if (f == ZNX_BUS_FORMAT_BGR5 || f == ZNX_BUS_FORMAT_BGR565 || f == ZNX_BUS_FORMAT_BGR101210 ||
        f == ZNX_DST_FORMAT_2Y12 || f == ZNX_BUS_FORMAT_RGB8_PLANAR)
        return SXN_Fail(psChan->psErrInfo, "SXN_Specific_DstFormatSupported", ZNX_STATUS_NOT_SUPPORTED,
                        "Destination Format Currently Unimplemented [0x%x]", f);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_Specific_ParameterGet(SxnChan* psChan, uint32_t p, uint32_t* v)
{
    const SxnParamStore& s = psChan->sParams;
    if (p == ZNX_CXP_INFO) {
        *v = s.sReadBack.ulCxpInfo != 0;
        return ZNX_STATUS_OK;
    }
    if (p == ZNX_CL_LVAL_FILTER) {
        *v = s.sRequested.ulClLvalFilter;
        return ZNX_STATUS_OK;
    }
    // ZNX_STATUS_BAD_ARGUMENT means here that the family does not know the parameter; it is
    // returned without a report.
    return SXN_Specific_IsIoBoard(psChan) ? SXN_Specific_Io24VGet(psChan, p, v) : ZNX_STATUS_BAD_ARGUMENT;
}

ZnxStatus SXN_Specific_ParameterSet(SxnChan* psChan, uint32_t p, uint32_t* v)
{
    // The two low bits of the number are masked off, so four consecutive numbers set the filter
    // alike.
    if ((p & ~3u) == ZNX_CL_LVAL_FILTER) {
        psChan->sParams.sRequested.ulClLvalFilter = *v;
        return ZNX_STATUS_OK;
    }
    return SXN_Specific_IsIoBoard(psChan) ? SXN_Specific_Io24VSet(psChan, p, v) : ZNX_STATUS_BAD_ARGUMENT;
}

ZnxStatus SXN_Specific_Io24VGet(SxnChan* psChan, uint32_t p, uint32_t* v)
{
    const SxnParamStore& s = psChan->sParams;
    const uint32_t ch = psChan->ulChannelIndex;
    p &= ~3u;
    // The CHX form means the caller's own channel: on channel 2 it becomes the CH1 number plus
    // 0x100.
    if (p == ZNX_IO_24VOUT_CHX)
        p = ZNX_IO_24VOUT_CH1 + (ch - 1) * 0x100;
    // Channels lie 0x100 apart and each output owns four words: ZNX_IO_24VOUT_CH3 is 0x200 above
    // CH1, which gives output 2 and word 8.
    if (p >= ZNX_IO_24VOUT_CH1 && p <= ZNX_IO_24VOUT_CH4)
        return SXN_IoMethodQuery(&s.sRequested.aulIo24VOut[4 * ((p - ZNX_IO_24VOUT_CH1) >> 8)], v, 0, 4);
    if (p == ZNX_IO_24VIN_CHX)
        p = ZNX_IO_24VIN_CH1 + (ch - 1) * 0x100;
    if (p >= ZNX_IO_24VIN_CH1 && p <= ZNX_IO_24VIN_CH8) {
        *v = s.sReadBack.aul24VIn[(p - ZNX_IO_24VIN_CH1) >> 8];
        return ZNX_STATUS_OK;
    }
    return ZNX_STATUS_BAD_ARGUMENT;
}

ZnxStatus SXN_Specific_Io24VSet(SxnChan* psChan, uint32_t p, uint32_t* v)
{
    const uint32_t ch = psChan->ulChannelIndex;
    p &= ~3u;
    if (p == ZNX_IO_24VOUT_CHX)
        p = ZNX_IO_24VOUT_CH1 + (ch - 1) * 0x100;
    if (p >= ZNX_IO_24VOUT_CH1 && p <= ZNX_IO_24VOUT_CH4)
        return SXN_IoMethodStore(&psChan->sParams.sRequested.aulIo24VOut[4 * ((p - ZNX_IO_24VOUT_CH1) >> 8)],
                                 *v, 4);
    // The 24 V inputs end here as well: they can be read but not set.
    return ZNX_STATUS_BAD_ARGUMENT;
}

ZnxStatus SXN_Specific_SoftwareTrigger(SxnChan* psChan)
{
    if (psChan->psDmaDrv == nullptr || psChan->psRegs == nullptr)
        return ZNX_STATUS_OK;
    // From 1.0.0 on a single register write fires the trigger; older firmware needs the pulse made
    // by hand below.
    if (VHL_VersionAtLeast(psChan->sParams.ulFirmwareRevision, 0x010000)) {
        DVA_RegWrite(psChan->psDmaDrv, DVA_REGOP_WRITE32, 0x18318, 0);
        DVA_RegFlushLocked(psChan->psDmaDrv);
        return ZNX_STATUS_OK;
    }
    SxnSoftwareRegisters* r = psChan->psRegs;
    // The pulse is two commits with a flush after each, so that the high level reaches the board
    // before the low one. The image ends at 0, so the trigger bit does not stay wanted.
    r->aulWanted[kDma10020] = 0x100;
    SXN_RegistersCommitCamera(psChan);
    DVA_RegFlushLocked(psChan->psDmaDrv);
    r->aulWanted[kDma10020] = 0;
    SXN_RegistersCommitCamera(psChan);
    DVA_RegFlushLocked(psChan->psDmaDrv);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_BoardInfoStage(SxnChan* psChan)
{
    // Fills the staging copy, not the sReadBack that SXN_Specific_ParameterGet answers from.
    SxnReadBack& b = psChan->sParams.sReadBackStaging;
    b.ulBoardInfo |= 0x2080;
    b.ulCxpInfo = psChan->psRegs ? (psChan->psRegs->ulCxpInfoRead & 1) : 0;
    return ZNX_STATUS_OK;
}

bool SXN_Specific_IsIoBoard(SxnChan* psChan)
{
    // Uses the six slots in the order of identityOf(). Subsystem 0xD711 is one of the four 0x7024
    // boards that identify() knows.
    const uint32_t want[6] = {0xFFFFFFFFu, 0x10EE, 0x7024, 0xFFFFFFFFu, 0x5648, 0xD711};
    uint32_t id[6];
    identityOf(psChan, id);
    return DVA_PciIdMatch(want, id) != 0;
}

bool SXN_Specific_IsCameraLink(SxnChan*)
{
    return true;
}

bool SXN_Specific_HasTestPattern(SxnChan* psChan)
{
    return VHL_VersionAtLeast(psChan->sParams.ulFirmwareRevision, 0x010300) != 0;
}

bool SXN_Specific_FlashRevisionGate(SxnChan* psChan)
{
    return VHL_VersionAtLeast(psChan->sParams.ulFirmwareRevision, 0x021400) != 0;
}

bool SXN_Specific_ChannelValid(SxnChan*, uint32_t ulChannel)
{
    // Accepts 0 as well as channels 1 to 4.
    return ulChannel < 5;
}

bool SXN_Specific_TriggerFilterBypass(SxnChan* psChan)
{
    // The middle test is a numeric range: any source whose value lies between FGTRIGA_CH1 and
    // SWTRIG_CH4 counts, including one added there later.
    const uint32_t s = psChan->sParams.sToApply.ulCamtrigSrc;
    return s == ZNX_CAMTRIG_SRC_FGTRIGA_CHX || s == ZNX_CAMTRIG_SRC_SWTRIG_CHX ||
           (s >= ZNX_CAMTRIG_SRC_FGTRIGA_CH1 && s <= ZNX_CAMTRIG_SRC_SWTRIG_CH4) ||
           s == ZNX_CAMTRIG_SRC_ENCODER_CHX;
}

ZnxStatus SXN_PropertyGet(SxnChan* psChan, char* pszValue, uint64_t ullSize, const char* pszName)
{
    if (pszValue == nullptr)
        return SXN_Fail(psChan->psErrInfo, "SXN_PropertyGet", ZNX_STATUS_BAD_PARAMETER, "NULL pbPropValue");
    if (pszName == nullptr)
        return SXN_Fail(psChan->psErrInfo, "SXN_PropertyGet", ZNX_STATUS_BAD_PARAMETER, "NULL pbProp");
    // A channel whose properties have not been read is searched as an empty text.
    const char* text = psChan->sParams.pszBoardProperties ? psChan->sParams.pszBoardProperties : "";
    return ZHC_PropertyGet(pszValue, ullSize, text, pszName, psChan->psErrInfo);
}
