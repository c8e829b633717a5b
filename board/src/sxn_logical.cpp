// Logical-to-register steps: tap-geometry mapping, the register steps that fill the shadow's
// wanted words from the values to apply, and the mapping back into the requested values.
#include "sxn_logical.h"
#include "sxn_fail.h"

#include <cstdio>

#include "sxn_acq.h"
#include "sxn_channel.h"
#include "sxn_dma.h"
#include "sxn_family.h"
#include "sxn_regs.h"
#include "sxn_serial.h"
#include "sxn_tap.h"

namespace {

// Expects locals named B (values to apply) and C (values last applied) where it is used.
// ulForceApply in B makes every such test true, so a forced pass goes through the guarded steps
// even when no value differs.
#define CHANGED(field) (B.field != C.field || B.ulForceApply)

// Returns a reference into the shadow's wanted words, so the steps below edit memory and leave the
// board alone. Nothing here rolls an edit back: a step that fails halfway leaves the words it had
// already changed in aulWanted.
uint32_t& W(SxnChan* psChan, uint32_t reg)
{
    return psChan->psRegs->aulWanted[reg];
}

// The mask may hold several bits, which are set or cleared together; the other bits of the word
// stay as they are.
void setBits(uint32_t& word, uint32_t mask, bool on)
{
    word = on ? (word | mask) : (word & ~mask);
}

// Falls back to "?" when the value has no description, so the result can go straight into a %s of
// an error report without a null check.
const char* valueName(uint32_t value)
{
    const char* name = nullptr;
    if (ZNX_ParamValueEnum2Desc(&name, value) != ZNX_STATUS_OK || name == nullptr)
        return "?";
    return name;
}

// The range spans 20 consecutive codes. SXN_L2R_Camera relies on the first one being the start of
// a cycle of four, so both places must move together if the codes change.
bool isBayerFormat(uint32_t f)
{
    return f >= 0xC0022628u && f <= 0xC002263Bu;
}

// Time to a board count, the value to apply replaced by the time the board uses.
bool toCount(SxnChan* psChan, uint64_t* time, uint32_t* count)
{
    // With a clock period of 8 ns and a count of 125 the time becomes 1000 ns. When the conversion
    // fails the caller's time is left untouched, so it can still be reported. The product is taken
    // in 64 bits because a 32-bit count times the period may not fit in 32.
    if (!SXN_TimeToCount(psChan->sParams.ulClockPeriodNs, *time, count))
        return false;
    *time = uint64_t(psChan->sParams.ulClockPeriodNs) * *count;
    return true;
}

// Trades height for width in the camera, region and buffer sizes alike: 1024 x 1024 with factors 2
// and 2 becomes 2048 x 512. The division rounds down, so a height of 1025 also gives 512 and the
// way back yields 1024.
void scaleGeometry(SxnLogical& B, uint32_t xMul, uint32_t yDiv)
{
    B.ulCamActiveXlength *= xMul;
    B.ulRoiXlength *= xMul;
    B.ulBufDstXlength *= xMul;
    B.ulCamActiveYlength /= yDiv;
    B.ulRoiYlength /= yDiv;
    B.ulBufDstYlength /= yDiv;
}

} // namespace

// Copies the request into the values to apply and rewrites tap layouts the board does not reorder
// itself into plain linear ones, noting in ulHostProcessingMode which reordering is left to the
// host (0 for none). Decisions read the request A and changes go to B, so a later branch still
// sees what the client asked for after an earlier one rewrote B. SXN_MapHwLogToApiLog undoes the
// geometry part and depends on the mode chosen here.
ZnxStatus SXN_MapApiLogToHwLog(SxnChan* psChan)
{
    static const char* kR = "SXN_MapApiLogToHwLog";
    SxnParamStore& s = psChan->sParams;
    const SxnLogical& A = s.sRequested;
    {
        // Other channels read this one's merge master under the global lock (their merge groups),
        // also while this channel is opened or set up on another thread.
        const bool locked =
            g_psSxnGlobalLock != nullptr && VHL_SpinLockAcquire(g_psSxnGlobalLock, nullptr) == ZNX_STATUS_OK;
        // The copy is made even when there is no lock or it could not be taken; the release below
        // runs only after a successful acquire. The copy carries ulForceApply along, which is what
        // keeps the whole pass forced after the request's flag is cleared at the end.
        s.sToApply = s.sRequested;
        if (locked)
            VHL_SpinLockRelease(g_psSxnGlobalLock, nullptr);
    }
    SxnLogical& B = s.sToApply;
    uint32_t& mode = s.ulHostProcessingMode;
    mode = 0;
    ZnxStatus st = SXN_Specific_DstFormatSupported(psChan);
    if (st != ZNX_STATUS_OK)
        return st;
    // Bits per output pixel select the variant within each reordering below. A layout with no
    // variant for the depth is refused through badBpp, instead of falling back to mode 0 and
    // leaving the image unordered.
    uint32_t bpp = 0;
    if ((st = ZHC_DstFormatToBitsPerPixelOut(A.ulBusFormat, &bpp, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    auto badBpp = [&] {
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                        "Unexpected Channel Buffer Processing Bits Per Pixel (%d)", static_cast<int>(bpp));
    };

    // Two lines arriving together over one horizontal tap are described to the board as a single
    // line of twice the width with two linear taps. A 1024 x 1024 image is thus set up as 2048 x
    // 512, and the host separates the lines again.
    if (A.ulCamHtapNum == 1 && A.ulCamHtapType == ZNX_CAM_HTAP_LINEAR && A.ulCamVtapNum == 2) {
        scaleGeometry(B, 2, 2);
        B.ulCamHtapNum = 2;
        B.ulCamHtapType = ZNX_CAM_HTAP_LINEAR;
        B.ulCamHtapDir = ZNX_CAM_HTAP_LEFT;
        B.ulCamVtapNum = 1;
        B.ulCamVtapType = ZNX_CAM_VTAP_LINEAR;
        B.ulCamVtapDir = ZNX_CAM_VTAP_TOP;
        // The two lines have become two horizontal taps, so a descending order of the vertical
        // taps has to live on as a descending order of the horizontal ones.
        if (A.ulCamVtapOrder == ZNX_CAM_VTAP_DESCENDING)
            B.ulCamHtapOrder = ZNX_CAM_HTAP_DESCENDING;
        if (bpp != 8 && bpp != 16)
            return badBpp();
        // Holds the mode for 8 bits per pixel; the 16-bit mode is the next number. Linear taps
        // from the top give 7 or 8, offset taps from the top 9 or 10, and converging offset taps 1
        // or 2.
        uint32_t t = 0;
        if (A.ulCamVtapType == ZNX_CAM_VTAP_LINEAR) {
            if (A.ulCamVtapDir == ZNX_CAM_VTAP_TOP)
                t = 7;
            else if (A.ulCamVtapDir == ZNX_CAM_VTAP_BOTTOM || A.ulCamVtapDir == ZNX_CAM_VTAP_CONVERGE ||
                     A.ulCamVtapDir == ZNX_CAM_VTAP_DIVERGE)
                return SXN_Fail(
                    psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                    "VTap Direction Setting (%s) for Vertical Linear Taps is NOT Supported in this Release",
                    valueName(A.ulCamVtapDir));
            else
                return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                                "Unexpected VTap Direction Setting (0x%08x) for Vertical Offset Taps",
                                A.ulCamVtapDir);
        } else if (A.ulCamVtapType == ZNX_CAM_VTAP_OFFSET) {
            if (A.ulCamVtapDir == ZNX_CAM_VTAP_TOP)
                t = 9;
            else if (A.ulCamVtapDir == ZNX_CAM_VTAP_CONVERGE)
                t = 1;
            else if (A.ulCamVtapDir == ZNX_CAM_VTAP_BOTTOM || A.ulCamVtapDir == ZNX_CAM_VTAP_DIVERGE)
                return SXN_Fail(
                    psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                    "VTap Direction Setting (%s) for Vertical Offset Taps is NOT Supported in this Release",
                    valueName(A.ulCamVtapDir));
            else
                return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                                "Unexpected VTap Direction Setting (0x%08x) for Vertical Offset Taps",
                                A.ulCamVtapDir);
        } else {
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                            "Unexpected VTap Type Setting (0x%08x)", A.ulCamVtapType);
        }
        mode = bpp == 8 ? t : t + 1;
    } else if (A.ulCamHtapNum == 2 && A.ulCamHtapType == ZNX_CAM_HTAP_OFFSET_1) {
        // Must be tested before the plain converging case below, which would also match and would
        // ignore the second pair of vertical taps.
        if (A.ulCamHtapDir == ZNX_CAM_HTAP_CONVERGE && A.ulCamVtapNum == 2 &&
            A.ulCamVtapType == ZNX_CAM_VTAP_OFFSET && A.ulCamVtapDir == ZNX_CAM_VTAP_CONVERGE) {
            // Two converging horizontal taps on each of two converging lines become four linear
            // taps on one line of double width. This uses the same factors of 2 and 2 as the
            // two-line case, so modes 3 and 4 are undone by the same code on the way back.
            scaleGeometry(B, 2, 2);
            B.ulCamHtapNum = 4;
            B.ulCamHtapType = ZNX_CAM_HTAP_LINEAR;
            B.ulCamHtapDir = ZNX_CAM_HTAP_LEFT;
            B.ulCamVtapNum = 1;
            B.ulCamVtapType = ZNX_CAM_VTAP_LINEAR;
            B.ulCamVtapDir = ZNX_CAM_VTAP_TOP;
            if (bpp != 8 && bpp != 16)
                return badBpp();
            mode = bpp == 8 ? 3 : 4;
        } else if (A.ulCamHtapDir == ZNX_CAM_HTAP_CONVERGE) {
            // With one line per transfer the geometry keeps its size and only the pixel order
            // within the line is left to the host. This is the one branch that has a 24-bit
            // variant, mode 13.
            B.ulCamHtapType = ZNX_CAM_HTAP_LINEAR;
            B.ulCamHtapDir = ZNX_CAM_HTAP_LEFT;
            if (bpp == 8)
                mode = 11;
            else if (bpp == 16)
                mode = 12;
            else if (bpp == 24)
                mode = 13;
            else
                return badBpp();
        } else {
            // The horizontal direction is kept as requested here. As the mode is no longer 0, the
            // right-to-left step further down does not replace it, and SXN_L2R_DataPath then
            // refuses a direction other than left.
            B.ulCamHtapType = ZNX_CAM_HTAP_LINEAR;
            if (bpp != 8 && bpp != 16)
                return badBpp();
            mode = bpp == 8 ? 5 : 6;
        }
    } else if ((A.ulCamHtapNum == 4 || A.ulCamHtapNum == 8) && A.ulCamHtapType != ZNX_CAM_HTAP_LINEAR) {
        // Four or eight offset taps are passed to the board as linear ones of the same count,
        // without touching the sizes. The modes are 14 and 16 for offset 1 at 8 bits, 15 for four
        // taps at 16 bits, and 18 and 19 for offset 2, which exists at 8 bits only.
        B.ulCamHtapType = ZNX_CAM_HTAP_LINEAR;
        const bool four = A.ulCamHtapNum == 4;
        if (A.ulCamHtapType == ZNX_CAM_HTAP_OFFSET_1) {
            if (bpp == 8)
                mode = four ? 14 : 16;
            else if (four && bpp == 16)
                mode = 15;
            else
                return badBpp();
        } else if (A.ulCamHtapType == ZNX_CAM_HTAP_OFFSET_2) {
            if (bpp != 8)
                return badBpp();
            mode = four ? 18 : 19;
        } else {
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                            "Unexpected HTap Type Setting (0x%08x)", A.ulCamHtapType);
        }
    }
    // Mirroring is a host mode of its own and a pass can carry just one mode, so it applies only
    // when no other reordering was chosen. The direction becomes left because SXN_L2R_DataPath
    // accepts no other.
    if (A.ulCamHtapDir == ZNX_CAM_HTAP_RIGHT && mode == 0) {
        B.ulCamHtapDir = ZNX_CAM_HTAP_LEFT;
        mode = 17;
    }
    // The lines of a multi-line sensor are laid end to end: with 4 lines, 2048 x 1000 becomes 8192
    // x 250. One vertical tap remains, which also keeps the count within the limit of two that
    // SXN_L2R_RoiAndSubSampling sets. A count of 0 is refused because it is the divisor.
    if (A.ulCamType == ZNX_CAM_MULTILINESCAN_ROI) {
        const uint32_t h = A.ulCamVtapNum;
        if (h == 0)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE, "Unsupported Camera VTAP Count (%d)",
                            0);
        B.ulCamVtapNum = 1;
        scaleGeometry(B, h, h);
    }
    // An interleave of 0 asks for a default, which follows the requested direction: 2 for
    // diverging taps, 1 for the other three. A nonzero interleave is taken as given, and the
    // direction is then not checked here.
    if (A.ulCamVtapInterleaveNum == 0) {
        switch (A.ulCamVtapDir) {
        case ZNX_CAM_VTAP_TOP:
        case ZNX_CAM_VTAP_BOTTOM:
        case ZNX_CAM_VTAP_CONVERGE:
            B.ulCamVtapInterleaveNum = 1;
            break;
        case ZNX_CAM_VTAP_DIVERGE:
            B.ulCamVtapInterleaveNum = 2;
            break;
        default:
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                            "Unsupported ZNX_CAM_VTAP_DIR Value (0x%08x)", A.ulCamVtapDir);
        }
    }
    // For a three-colour source, a destination format in blue-green-red order is obtained by
    // reversing the tap order. An order other than ascending or descending stays as it was.
    if (A.ulCamSrcCol == 3) {
        uint32_t bgr = 0;
        if ((st = ZHC_DstFormatIsBGR(A.ulBusFormat, &bgr, psChan->psErrInfo)) != ZNX_STATUS_OK)
            return st;
        if (bgr) {
            if (A.ulCamHtapOrder == ZNX_CAM_HTAP_ASCENDING)
                B.ulCamHtapOrder = ZNX_CAM_HTAP_DESCENDING;
            else if (A.ulCamHtapOrder == ZNX_CAM_HTAP_DESCENDING)
                B.ulCamHtapOrder = ZNX_CAM_HTAP_ASCENDING;
        }
    }
    // A forced pass is asked for once. The flag is cleared only after the mapping succeeds, so a
    // refused mapping leaves it set for the next attempt, while the copy in B keeps CHANGED true
    // during this pass.
    s.sRequested.ulForceApply = 0;
    return ZNX_STATUS_OK;
}

// Hands back what the board will really use: the sizes after SXN_L2R_RoiAndSubSampling has clipped
// them and the times after rounding to whole clock counts. The sizes are still in the board's
// layout after the plain copies and are then turned back into the client's, using the mode left by
// SXN_MapApiLogToHwLog, so the two must belong to the same pass.
ZnxStatus SXN_MapHwLogToApiLog(SxnChan* psChan)
{
    SxnParamStore& s = psChan->sParams;
    SxnLogical& A = s.sRequested;
    const SxnLogical& B = s.sToApply;
    A.ulRoiXlength = B.ulRoiXlength;
    A.ulRoiYlength = B.ulRoiYlength;
    A.ulCamActiveXlength = B.ulCamActiveXlength;
    A.ulCamActiveYlength = B.ulCamActiveYlength;
    A.ulBufDstXlength = B.ulBufDstXlength;
    A.ulBufDstYlength = B.ulBufDstYlength;
    A.ullTimera1PeriodNs = B.ullTimera1PeriodNs;
    A.ullTimerd1camValueNs = B.ullTimerd1camValueNs;
    A.ullTimerd2camValueNs = B.ullTimerd2camValueNs;
    A.ullTimerm1WidthNs = B.ullTimerm1WidthNs;
    A.ullTimerm2WidthNs = B.ullTimerm2WidthNs;
    A.ullTimerd1fgValueNs = B.ullTimerd1fgValueNs;
    A.ullTimerd1fgCount = B.ullTimerd1fgCount;
    A.ullFgtrigFilterNs = B.ullFgtrigFilterNs;
    A.ullCamtrigFilterNs = B.ullCamtrigFilterNs;
    const uint32_t mode = s.ulHostProcessingMode;
    if (mode > 19)
        return SXN_Fail(psChan->psErrInfo, "SXN_MapHwLogToApiLog", ZNX_STATUS_BAD_PARAMETER,
                        "Invalid Channel Buffer Processing setting (0x%08x)", mode);
    // These are exactly the modes for which the forward mapping doubled the width and halved the
    // height. A region of 2048 x 512 is given back as 1024 x 1024; the remaining modes left the
    // sizes alone. A new mode that scales the geometry has to be added to this test as well.
    if ((mode >= 1 && mode <= 4) || (mode >= 7 && mode <= 10)) {
        A.ulCamActiveXlength = B.ulCamActiveXlength / 2;
        A.ulRoiXlength = B.ulRoiXlength / 2;
        A.ulBufDstXlength = B.ulBufDstXlength / 2;
        A.ulCamActiveYlength = B.ulCamActiveYlength * 2;
        A.ulRoiYlength = B.ulRoiYlength * 2;
        A.ulBufDstYlength = B.ulBufDstYlength * 2;
    }
    // Works on the values already stored in A, so it adds to the halving above when both applied.
    // The test against 0 guards the divisions.
    if (A.ulCamType == ZNX_CAM_MULTILINESCAN_ROI && A.ulCamVtapNum != 0) {
        const uint32_t h = A.ulCamVtapNum;
        A.ulCamActiveXlength /= h;
        A.ulRoiXlength /= h;
        A.ulBufDstXlength /= h;
        A.ulCamActiveYlength *= h;
        A.ulRoiYlength *= h;
        A.ulBufDstYlength *= h;
    }
    return ZNX_STATUS_OK;
}

// Runs the register steps in a fixed order and stops at the first refusal.
// SXN_L2R_RoiAndSubSampling has to come before SXN_L2R_Risc, because it clips the region lengths
// that the ring is compared against and built from. The steps before SXN_L2R_Risc do the same work
// in a judged pass as in an applied one, except for the merge group.
ZnxStatus SXN_L2R_Misc(SxnChan* psChan, SxnPass ePass)
{
    SxnParamStore& s = psChan->sParams;
    SxnLogical& B = s.sToApply;
    // The total number of images in the ring: 4 buffers of 8 images give 32. The product is an
    // unsigned 32-bit one.
    W(psChan, kDma18104) = B.ulAcqNumBuffers * B.ulAcqImagesPerBuffer;
    setBits(W(psChan, kDma18100), 1, B.ulAcqBlocking == 1);
    ZnxStatus st;
    if ((st = SXN_L2R_Camera(psChan)) != ZNX_STATUS_OK || (st = SXN_L2R_DataPath(psChan)) != ZNX_STATUS_OK ||
        (st = SXN_L2R_Interrupts(psChan)) != ZNX_STATUS_OK)
        return st;
    // Bits 0 to 3 and bit 31 act as one setting. They are cleared first, so that going back to no
    // synchronisation needs no branch of its own.
    uint32_t& sync = W(psChan, kDma18600);
    sync &= ~0x8000000Fu;
    if (B.ulChanSyncMode == ZNX_CHAN_SYNC_ACQEXPTRIG)
        sync |= 0x8000000Fu;
    else if (B.ulChanSyncMode != ZNX_CHAN_SYNC_NONE)
        return SXN_Fail(psChan->psErrInfo, "SXN_L2R_Misc", ZNX_STATUS_BAD_PARAMETER,
                        "Invalid Settings for ChanSyncMode [0x%08x]", B.ulChanSyncMode);
    // The fill the starts apply to the buffers: a mode no start can apply is refused with the commit.
    if ((st = SXN_AcquireMemsetModeCheck(psChan, "SXN_L2R_Misc")) != ZNX_STATUS_OK)
        return st;
    // The master's group is the partners naming it when its commit is taken: a judged pass refuses
    // nothing by it and leaves the group the event thread merges by as it is.
    if (ePass == SxnPass::Apply)
        SXN_MergeGroupBuild(psChan);
    setBits(W(psChan, kDma40000), 0x80000000u, B.ulDatarateTest == 1);
    if ((st = SXN_L2R_RoiAndSubSampling(psChan)) != ZNX_STATUS_OK ||
        (st = SXN_L2R_Risc(psChan, ePass)) != ZNX_STATUS_OK || (st = SXN_L2R_Io(psChan)) != ZNX_STATUS_OK ||
        (st = SXN_L2R_Trigger(psChan)) != ZNX_STATUS_OK || (st = SXN_Specific_L2R(psChan)) != ZNX_STATUS_OK)
        return st;
    // The serial settings come last, so they are touched only once every other step has accepted
    // the values. A judged pass asks the checking variant instead.
    return ePass != SxnPass::Apply ? SXN_SerialInfoJudge(psChan) : SXN_SetSerialInfo(psChan);
}

// Derives the camera type, field order, data source and simulator geometry words. Type, field mode
// and source are reworked only on a change, while the simulator words are recomputed on each pass
// from the width and height of the mapped geometry.
ZnxStatus SXN_L2R_Camera(SxnChan* psChan)
{
    static const char* kR = "SXN_L2R_Camera";
    SxnParamStore& s = psChan->sParams;
    SxnLogical& B = s.sToApply;
    const SxnLogical& C = s.sApplied;
    // The two low bits depend on type and format together, so a change of either recomputes them:
    // line scan gives 1, multi-line scan 3, and area scan 0 when non-interlaced or 2 otherwise.
    if (CHANGED(ulCamType) || CHANGED(ulCamFormat)) {
        uint32_t code;
        switch (B.ulCamType) {
        case ZNX_CAM_LINESCAN_ROI:
        case ZNX_CAM_LINESCAN_NO_ROI:
            code = 1;
            break;
        case ZNX_CAM_AREASCAN_ROI:
        case ZNX_CAM_AREASCAN_NO_ROI:
            code = B.ulCamFormat == ZNX_CAM_NON_INTERLACED ? 0 : 2;
            break;
        case ZNX_CAM_MULTILINESCAN_ROI:
            code = 3;
            break;
        default:
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE, "Invalid Camera Type (0x%08x)",
                            B.ulCamType);
        }
        W(psChan, kDma18200) = (W(psChan, kDma18200) & ~3u) | code;
    }
    // The low three bits name the fields wanted: 1 or 2 for a single field, 3 for first then
    // second, 4 for second then first. A mode not listed is not refused but gives 0.
    if (CHANGED(ulAcqFieldMode)) {
        uint32_t code = 0;
        switch (B.ulAcqFieldMode) {
        case ZNX_ACQ_FRAME_12:
        case ZNX_ACQ_FIELD_12:
        case ZNX_ACQ_LINE_DOUBLE_12:
            code = 3;
            break;
        case ZNX_ACQ_FRAME_21:
        case ZNX_ACQ_FIELD_21:
        case ZNX_ACQ_LINE_DOUBLE_21:
            code = 4;
            break;
        case ZNX_ACQ_FIELD_1:
        case ZNX_ACQ_LINE_DOUBLE_1:
            code = 1;
            break;
        case ZNX_ACQ_FIELD_2:
        case ZNX_ACQ_LINE_DOUBLE_2:
            code = 2;
            break;
        default:
            break;
        }
        W(psChan, kDma18204) = (W(psChan, kDma18204) & ~7u) | code;
    }
    uint32_t& src = W(psChan, kDma20100);
    // Bits 0 to 2 and 16 to 18 are cleared first, so the camera case needs to add nothing. Bit 3
    // of the same word is left out of the mask because the line after this block decides it on
    // every pass.
    if (CHANGED(ulDatasrc)) {
        src &= ~0x70007u;
        switch (B.ulDatasrc) {
        case ZNX_DATASRC_SIMULATOR_STATIC:
            src |= 0x30001;
            break;
        case ZNX_DATASRC_SIMULATOR_ROLL:
            src |= 0x30003;
            break;
        case ZNX_DATASRC_SIMULATOR_PRBS:
            src |= 0x40005;
            break;
        case ZNX_DATASRC_CAMERA:
            break;
        default:
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                            "Unknown Camera Data Source Setting (0x%08x)", B.ulDatasrc);
        }
    }
    setBits(src, 0x8, B.ulCamtrigSrc != ZNX_CAMTRIG_SRC_NONE);
    uint32_t w;
    // The width is counted in groups of 16 pixels for 8-bit mono and in groups of 8 otherwise. A
    // width of 2048 gives 128 and a word of 0x00800008 for mono, or 256 and 0x01000008 for other
    // formats. A width that is not a multiple of the group loses the remainder.
    if (B.ulBusFormat == ZNX_BUS_FORMAT_MONO8) {
        W(psChan, kDma20104) = 0x10000010;
        w = B.ulCamActiveXlength >> 4;
    } else {
        W(psChan, kDma20104) = 0x08000008;
        w = B.ulCamActiveXlength >> 3;
    }
    W(psChan, kDma20110) = (w << 16) + 8;
    W(psChan, kDma20108) = 0x7F80;
    W(psChan, kDma20114) = (B.ulCamActiveYlength << 16) + 1;
    // Eight words rising by a fixed step: 0x10000000, then 0x30002000, up to 0xF000E000 for the
    // last, which still fits in 32 bits.
    for (uint32_t i = 0; i < 8; ++i)
        W(psChan, kDma20120 + i) = 0x10000000u + i * 0x20002000u;

    // The board's colour order comes from the sensor setting and the format both, so a mismatch
    // between them is refused instead of giving swapped colours. The test is repeated when either
    // one changes.
    if ((CHANGED(ulCamSrcCol) || CHANGED(ulBusFormat)) && isBayerFormat(B.ulBusFormat)) {
        // Formats 0x28.. cycle GR, RG, GB, BG.
        static const uint32_t need[4] = {ZNX_CAM_SRC_BAYER_GR, ZNX_CAM_SRC_BAYER_RG, ZNX_CAM_SRC_BAYER_GB,
                                         ZNX_CAM_SRC_BAYER_BG};
        static const char* text[4] = {"ZNX_BUS_FORMAT_BAYER_GRx requires ZNX_CAM_SRC_BAYER_GR",
                                      "ZNX_BUS_FORMAT_BAYER_RGx requires ZNX_CAM_SRC_BAYER_RG",
                                      "ZNX_BUS_FORMAT_BAYER_GBx requires ZNX_CAM_SRC_BAYER_GB",
                                      "ZNX_BUS_FORMAT_BAYER_BGx requires ZNX_CAM_SRC_BAYER_BG"};
        // The position in the cycle of four picks both the required sensor order and the matching
        // message. 0xC002262E is 6 past the start, so it gives 2 and needs the GB order.
        const uint32_t k = (B.ulBusFormat - 0xC0022628u) % 4;
        if (B.ulCamSrcCol != need[k])
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE, "%s", text[k]);
    }
    return ZNX_STATUS_OK;
}

// Chooses the unpacking code from the bits per colour plane and works out the shift that aligns
// the samples, merging the client's own shift with the one the format implies. It relies on the
// tap mapping having run, as it accepts left-to-right taps only.
ZnxStatus SXN_L2R_DataPath(SxnChan* psChan)
{
    static const char* kR = "SXN_L2R_DataPath";
    const SxnLogical& B = psChan->sParams.sToApply;
    if (B.ulCamSrcDepth == 14 && B.ulCamSrcCol == 1 && B.ulCamHtapNum * B.ulCamVtapNum > 1)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                        "Multi-tap 14-bit Mono Source Currently Unimplemented");
    // Right-to-left taps normally arrive here already turned into left by SXN_MapApiLogToHwLog. A
    // direction that is still different has no host reordering to go with it.
    if (B.ulCamHtapDir != ZNX_CAM_HTAP_LEFT)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                        "This ZNX_CAM_HTAP_DIR Value Is Currently Unimplemented");
    ZnxStatus st = SXN_Specific_DstFormatSupported(psChan);
    if (st != ZNX_STATUS_OK)
        return st;
    uint32_t plane = 0, bppIn = 0, packed = 0;
    if ((st = ZHC_DstFormatToBitsPerPlane(B.ulBusFormat, &plane, psChan->psErrInfo)) != ZNX_STATUS_OK ||
        (st = ZHC_DstFormatToBitsPerPixelIn(B.ulBusFormat, &bppIn, psChan->psErrInfo)) != ZNX_STATUS_OK ||
        (st = ZHC_DstFormatIsPacked(B.ulBusFormat, &packed, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    // Without a region of interest the data passes in the 16-bit form, code 7, whatever its depth.
    // The exception is 8 bits per plane on a Camera Link channel, which keeps code 0.
    const bool noRoi = B.ulCamType == ZNX_CAM_LINESCAN_NO_ROI || B.ulCamType == ZNX_CAM_AREASCAN_NO_ROI;
    uint32_t code;
    if (noRoi) {
        code = (plane == 8 && SXN_Specific_IsCameraLink(psChan)) ? 0 : 7;
    } else {
        switch (plane) {
        case 8:
            code = 0;
            break;
        case 10:
            code = 1;
            break;
        case 12:
            code = 3;
            break;
        case 14:
            code = 5;
            break;
        case 16:
            code = 7;
            break;
        default:
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER,
                            "Invalid BitsPerPlane Setting (0x%08x)", plane);
        }
    }
    W(psChan, kDma20204) = (W(psChan, kDma20204) & ~0x70000u) | (code << 16);
    // The gap between the sample's width and its 16-bit container. Mono16 from a 12-bit sensor
    // with 16 input bits gives 32 - 12 - 16 = 4; another format with 12 input bits gives 16 - 12 =
    // 4. The gap stays 0 for 8-bit, packed and no-region data and for the one alignment tested
    // here.
    int32_t e = 0;
    if (!(plane == 8 || B.ulDstAlignment == 0xC0095802u || noRoi || packed))
        e = (B.ulBusFormat == ZNX_BUS_FORMAT_MONO16 ? 32 - int32_t(B.ulCamSrcDepth) : 16) - int32_t(bppIn);
    // The shift is whatever the caller set, as a signed number: the sums are taken in 64 bits so
    // that a shift near either end of the range is refused, never wrapped into the range.
    const int64_t shift = static_cast<int32_t>(B.ulBitShift);
    // The 16 moves the signed result into a positive field; the limits 4 and 27 let the client's
    // shift minus the gap run from -12 to 11. With a gap of 4 and no shift, g is 12.
    const int64_t g = shift - e + 16;
    if (g < 4 || g > 27)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_OUT_OF_RANGE,
                        "The overall bit shift value (ZNX_DST_ALIGNMENT and ZNX_BIT_SHIFT) is out of range.");
    // The right shift is the opposite part of the same sum, and a net left shift counts as 0. For
    // a gap of 4 and no client shift the register word is 4 | (12 << 8) = 0x0C04.
    int64_t right = e - shift;
    right = right < 0 ? 0 : (right > 16 ? 16 : right);
    W(psChan, kDma20200) = static_cast<uint32_t>(right) | (static_cast<uint32_t>(g) << 8);
    return ZNX_STATUS_OK;
}

// Whether the board raises frame-lost records under interrupt word `word` (for the client, or for
// the library's count beside the client's frame ends), and whether the client gets them.
static bool frameLostSignal(uint32_t word)
{
    // Frame ends alone are enough here, because SXN_L2R_Interrupts turns the frame-lost signal on
    // beside them even when the client did not ask for it.
    return (word & ZNX_INTRPT_GLOBAL_ENABLE) && (word & (ZNX_INTRPT_FRAME_END | ZNX_INTRPT_FRAME_LOST));
}
static bool clientFrameLost(uint32_t word)
{
    // Needs the client's own frame-lost bit. A mask with the global enable and frame ends only is
    // therefore true for the function above and false for this one.
    return (word & ZNX_INTRPT_GLOBAL_ENABLE) && (word & ZNX_INTRPT_FRAME_LOST);
}

// Translates the client's interrupt mask into the board's. The two differ: some bits pass straight
// through, some depend on the camera type or the data-rate test, and some are switched on for the
// library's own bookkeeping. When none of the three inputs changed, the words set by an earlier
// pass stand.
ZnxStatus SXN_L2R_Interrupts(SxnChan* psChan)
{
    SxnParamStore& s = psChan->sParams;
    const SxnLogical& B = s.sToApply;
    const SxnLogical& C = s.sApplied;
    // The data-rate test and the camera type decide bits 2 and 12 too: a change of either
    // reprograms the word, so the test mode never leaves those interrupts enabled.
    if (!CHANGED(ulIntrptMask) && !CHANGED(ulDatarateTest) && !CHANGED(ulCamType))
        return ZNX_STATUS_OK;
    const uint32_t word = B.ulIntrptMask;
    uint32_t reg = word & (0x1u | 0x2u | 0x8u | 0x7E0u | 0x4000u | 0x10000u | 0x20000u | 0x40000u);
    // Cleared in the request and not in the values to apply, so this pass still carries the bit
    // while the next request starts without it.
    if (word & ZNX_INTRPT_TEST)
        s.sRequested.ulIntrptMask &= ~ZNX_INTRPT_TEST; // a test interrupt is asked for once
    if (B.ulDatarateTest != 1) {
        // The type is checked by range, so the camera type codes from line scan to multi-line scan
        // have to stay consecutive. Bit 2 then passes for every valid type, bit 12 only for area
        // scan with a region. With the data-rate test on, neither is enabled and the type is not
        // looked at.
        if (B.ulCamType < ZNX_CAM_LINESCAN_ROI || B.ulCamType > ZNX_CAM_MULTILINESCAN_ROI)
            return SXN_Fail(psChan->psErrInfo, "SXN_L2R_Interrupts", ZNX_STATUS_BAD_VALUE,
                            "Invalid Camera Type (0x%08x)", B.ulCamType);
        reg |= word & 0x4u;
        if ((word & 0x1000u) && B.ulCamType == ZNX_CAM_AREASCAN_ROI)
            reg |= 0x1000u;
    }
    // The client's global enable sits in bit 31, the board's in bit 15, so it is moved and not
    // masked through.
    if (word & 0x80000000u)
        reg |= 0x8000u;
    // The board's buffer-captured signal is on whatever the client asked for: it is how the ring's
    // bookkeeping learns each fill (the event thread hands the bit on only where the client's mask
    // has it). So is its frame-lost signal beside the frame ends the client asked for: a lost
    // frame's frame end completes no fill. Without the global enable nothing else is raised.
    if (word & ZNX_INTRPT_FRAME_END)
        reg |= ZNX_INTRPT_FRAME_LOST;
    // The client stops getting frame-lost records with this mask: those the board raised until it
    // has the mask are kept from the client too (the commit stamps the moment).
    if (frameLostSignal(C.ulIntrptMask) && !clientFrameLost(word))
        __atomic_store_n(&psChan->sAcq.ulOwnLostOffPending, 1u, __ATOMIC_RELAXED);
    // Both outcomes contain 0x8002. A client mask of 0x80000001 gives 0x8003, while 0x00000001
    // without the global enable drops all the bits gathered above and gives 0x8002.
    reg = (word & 0x80000000u) ? reg | 0x2u : 0x8002u;
    W(psChan, kDma01000) = reg;
    W(psChan, kDma03000) = reg;
    W(psChan, kDma03004) = reg;
    return ZNX_STATUS_OK;
}

// Clips the region of interest to the active area, applies the binning and writes the window
// registers. Offsets outside the area are refused, while lengths that reach beyond it are
// shortened in the values to apply, which is how the client later sees the real size through
// SXN_MapHwLogToApiLog.
ZnxStatus SXN_L2R_RoiAndSubSampling(SxnChan* psChan)
{
    static const char* kR = "SXN_L2R_RoiAndSubSampling";
    SxnParamStore& s = psChan->sParams;
    SxnLogical& B = s.sToApply;
    const SxnLogical& C = s.sApplied;
    // Besides refusing a region that starts outside, this keeps the subtractions in the clipping
    // below from going under zero.
    if (B.ulRoiSrcXoffset >= B.ulCamActiveXlength)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_ROI_OUTSIDE,
                        "Source ROI X Offset (%d) Exceeds Active Area (%d)",
                        static_cast<int>(B.ulRoiSrcXoffset), static_cast<int>(B.ulCamActiveXlength));
    if (B.ulRoiSrcYoffset >= B.ulCamActiveYlength)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_ROI_OUTSIDE,
                        "Source ROI Y Offset (%d) Exceeds Active Area (%d)",
                        static_cast<int>(B.ulRoiSrcYoffset), static_cast<int>(B.ulCamActiveYlength));
    if (B.ulCamVtapNum > 2)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED, "Unsupported Camera VTAP Count (%d)",
                        static_cast<int>(B.ulCamVtapNum));
    // The sum is taken in 64 bits so that a huge length cannot wrap and pass as fitting. With an
    // active width of 2048, an offset of 100 and a length of 2000, the length becomes 1948.
    if (uint64_t(B.ulRoiSrcXoffset) + B.ulRoiXlength > B.ulCamActiveXlength)
        B.ulRoiXlength = B.ulCamActiveXlength - B.ulRoiSrcXoffset;
    if (uint64_t(B.ulRoiSrcYoffset) + B.ulRoiYlength > B.ulCamActiveYlength)
        B.ulRoiYlength = B.ulCamActiveYlength - B.ulRoiSrcYoffset;
    // A zero binning would divide by zero: refused before any division.
    if (B.ulCamXbinning == 0 || B.ulCamYbinning == 0 || B.ulRoiXlength == 0 || B.ulRoiYlength == 0)
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Zero Binning or Region of Interest Length");
    const uint32_t sx = B.ulRoiXlength / B.ulCamXbinning;
    const uint32_t sy = B.ulRoiYlength / B.ulCamYbinning;
    // The size after binning is also staged for reading back. Both divisions round down, so 1948
    // with a binning of 2 gives 974.
    s.sReadBackStaging.ulRoiXLengthScaled = sx;
    s.sReadBackStaging.ulRoiYLengthScaled = sy;
    ZnxStatus st = SXN_Specific_DstFormatSupported(psChan);
    if (st != ZNX_STATUS_OK)
        return st;
    uint32_t out = 0, plane = 0;
    if ((st = ZHC_DstFormatToBitsPerPixelOut(B.ulBusFormat, &out, psChan->psErrInfo)) != ZNX_STATUS_OK ||
        (st = ZHC_DstFormatToBitsPerPlane(B.ulBusFormat, &plane, psChan->psErrInfo)) != ZNX_STATUS_OK)
        return st;
    W(psChan, kDma20000) = B.ulCamActiveXoffset + B.ulRoiSrcXoffset;
    // The register counts samples, not pixels: with 24 bits per pixel in planes of 8, a scaled
    // width of 974 becomes 974 * 3 = 2922.
    W(psChan, kDma20004) = out != plane ? sx * (out / plane) : sx;
    W(psChan, kDma20008) = B.ulRoiSrcYoffset + B.ulCamActiveYoffset;
    W(psChan, kDma2000C) = sy;
    W(psChan, kDma18214) = sy;
    if (CHANGED(ulCamType)) {
        uint32_t& r = W(psChan, kDma20014);
        // Bit 0 marks line scan and bits 8 and 9 together mark a camera without a region, so line
        // scan without a region needs all three and area scan with a region none.
        r &= ~0x301u;
        switch (B.ulCamType) {
        case ZNX_CAM_LINESCAN_ROI:
        case ZNX_CAM_MULTILINESCAN_ROI:
            r |= 1;
            break;
        case ZNX_CAM_LINESCAN_NO_ROI:
            r |= 0x301;
            break;
        case ZNX_CAM_AREASCAN_ROI:
            break;
        case ZNX_CAM_AREASCAN_NO_ROI:
            r |= 0x300;
            break;
        default:
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE, "Invalid Camera Type (0x%08x)",
                            B.ulCamType);
        }
    }
    return ZNX_STATUS_OK;
}

// Decides between three outcomes: rebuild the buffers and their DMA programs, only relink the
// existing programs, or leave them alone. An applied pass refuses the first two with
// ZNX_STATUS_BUSY while an acquisition runs, because the board would be reading the programs being
// replaced. A judged pass reaches its answer without touching the buffers.
ZnxStatus SXN_L2R_Risc(SxnChan* psChan, SxnPass ePass)
{
    static const char* kR = "SXN_L2R_Risc";
    SxnParamStore& s = psChan->sParams;
    const SxnLogical& B = s.sToApply;
    const SxnLogical& C = s.sApplied;
    // Stays all zero for no stamps and for mode 1. Mode 2 alone asks for metadata, 8 bytes for
    // each line, and the ring build and its judge both get this description.
    ZhcTimestampDesc desc{};
    switch (B.ulImageTimestampMode) {
    case ZNX_IMAGE_TIMESTAMP_NONE:
        W(psChan, kDma20300) = 0;
        break;
    case ZNX_IMAGE_TIMESTAMP_MODE1:
        W(psChan, kDma20300) = 0x30001;
        break;
    case ZNX_IMAGE_TIMESTAMP_MODE2:
        W(psChan, kDma20300) = 0x20010003;
        desc.ulWord12 = 1;
        desc.ulMetaBytesPerLine = 8;
        break;
    default:
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Unknown Image Timestamp Mode Setting (0x%08x)", B.ulImageTimestampMode);
    }
    // Lists the values that the size, the layout or the programs of the buffers follow. A new
    // setting with such an effect must be added here, otherwise the old ring would go on being
    // used with the new registers.
    bool rebuild = CHANGED(ulRoiXlength) || CHANGED(ulRoiYlength) || CHANGED(ulCamHtapNum) ||
                   CHANGED(ulCamHtapDir) || CHANGED(ulCamHtapType) || CHANGED(ulCamHtapOrder) ||
                   CHANGED(ulCamVtapNum) || CHANGED(ulCamVtapDir) || CHANGED(ulCamVtapType) ||
                   CHANGED(ulCamVtapOrder) || CHANGED(ulRoiDstXoffset) || CHANGED(ulRoiDstYoffset) ||
                   CHANGED(ulBufDstXlength) || CHANGED(ulBufDstYlength) || CHANGED(ulAcqNumBuffers) ||
                   CHANGED(ulAcqImagesPerBuffer) || CHANGED(ulCamSrcDepth) || CHANGED(ulCamSrcCol) ||
                   CHANGED(ulCamFormat) || CHANGED(ulBusFormat) || CHANGED(ulAcqFieldMode) ||
                   CHANGED(ulAcqXsub) || CHANGED(ulAcqYsub) || CHANGED(ulCamXbinning) ||
                   CHANGED(ulCamYbinning) || CHANGED(ulDstPtrType) ||
                   // The buffers' metadata blocks and the programs' per-line time-stamp transfers
                   // follow the time-stamp mode: without them the board's stamps land in the image.
                   CHANGED(ulImageTimestampMode) ||
                   // Another reordering needs its own checks of the images and its own work
                   // buffer, made with the buffers; so do buffers a failed pass left.
                   SXN_BufferProcessNeedsBuild(psChan, s.ulHostProcessingMode);
    // Buffers not allocated internally can differ even when no setting did, so they are compared
    // separately. The question is skipped when a rebuild is already certain.
    if (!rebuild && B.ulDstPtrType != ZNX_DST_PTR_INTERNAL) {
        ZnxStatus st = SXN_DstBuffersNeedRebuild(psChan, &rebuild);
        if (st != ZNX_STATUS_OK)
            return st;
    }
    // Refreshes the status from the board on each call, so an answer is not reused from an earlier
    // point of the pass. A failed read of the control register only skips the CXP information; the
    // status is staged and judged all the same.
    auto busy = [&]() {
        SxnSoftwareRegisters* r = psChan->psRegs;
        if (DVA_RegRead(psChan->psDmaDrv, DVA_REGOP_READ32, 0x40000, &r->ulDmaControlRead) == ZNX_STATUS_OK)
            SXN_CxpInfoRead(psChan);
        SXN_StatusStage(psChan);
        return s.sReadBackStaging.ulAcqStatus == ZNX_ACQ_STATUS_IN_PROGRESS;
    };
    // A judge decides as the steps below do, in their order (a running engine refuses a new ring or
    // chain first, unless the judged commit follows the end of the run), on the ring the values need as
    // its build would, and on the chain as the chaining would; it leaves the buffers as they are.
    if (ePass != SxnPass::Apply) {
        // A new ring always needs chaining, and so does a new start buffer or a switch of
        // continuous mode on the old ring. With none of these the judge accepts at once.
        const bool chain = rebuild || CHANGED(ulAcqBufferStart) || CHANGED(ulAcqContinuous);
        if (chain && ePass == SxnPass::Judge && busy())
            return ZNX_STATUS_BUSY;
        ZnxStatus st = rebuild ? SXN_RingBuildJudge(psChan, &desc) : ZNX_STATUS_OK;
        if (st == ZNX_STATUS_OK && chain)
            st = ZHC_RiscCodeChainStartCheck(B.ulAcqBufferStart, psChan->psErrInfo);
        return st;
    }
    // Asked before the build, so a running acquisition keeps its present buffers when the change
    // is refused.
    if (rebuild) {
        if (busy())
            return ZNX_STATUS_BUSY;
        ZnxStatus st = SXN_L2R_RiscCalculate(psChan, &desc);
        if (st != ZNX_STATUS_OK)
            return st;
    } else if (!CHANGED(ulAcqBufferStart) && !CHANGED(ulAcqContinuous)) {
        return ZNX_STATUS_OK;
    }
    // After a rebuild this is a second look, since the first answer dates from before the build;
    // on the path that only relinks it is the first.
    if (busy())
        return ZNX_STATUS_BUSY;
    ZHC_Buffer* start = nullptr;
    // Links the programs from the chosen start buffer, closing the loop or not by the continuous
    // setting. psStart is replaced only when the linking worked, and the flush comes last because
    // it has to cover the links just written.
    ZnxStatus st = ZHC_RiscCodeChain(psChan->sBuffers.psFirst, &start, B.ulAcqBufferStart,
                                     B.ulAcqContinuous == 1, psChan->psErrInfo);
    if (st == ZNX_STATUS_OK) {
        psChan->sBuffers.psStart = start;
        st = ZHC_RiscCodeFlush(psChan->sBuffers.psFirst, psChan->psErrInfo);
    }
    return st;
}

// Encodes one general output's method into its register word. Methods come in pairs, where the
// second of a pair adds bit 24, and in groups: an own-channel pair followed by four pairs that
// name a channel. The groups starting at 0x10, 0x1A and 0x24 use the bases 0x200, 0x300 and 0x100.
ZnxStatus SXN_L2R_IoMethodSet(SxnChan* psChan, uint32_t ulReg, uint32_t ulMethodWord)
{
    uint32_t& w = W(psChan, ulReg);
    w &= 0xFEF00000u; // keeps bits 20-23 and 25-31
    // Channels are numbered from 1 and the register counts from 0. The own-channel methods add
    // this number; on channel 2, method 0x1B gives 1 + 0x300 + 0x1000000 = 0x1000301.
    const uint32_t d = (psChan->ulChannelIndex - 1) & 0xFF;
    // The method is a six-bit field within the parameter value. Method 0x15 is 3 past 0x12: 3 / 2
    // names the second channel and the odd remainder adds bit 24, giving 0x1000201.
    const uint32_t m = (ulMethodWord >> 24) & 0x3F;
    uint32_t add;
    if (m == 0x01)
        add = 0x10000;
    else if (m == 0x02)
        add = 0;
    else if (m == 0x10 || m == 0x11)
        add = d + 0x200 + (m == 0x11 ? 0x1000000 : 0);
    else if (m >= 0x12 && m <= 0x19)
        add = 0x200 + (m - 0x12) / 2 + ((m - 0x12) % 2 ? 0x1000000 : 0);
    else if (m == 0x1A || m == 0x1B)
        add = d + 0x300 + (m == 0x1B ? 0x1000000 : 0);
    else if (m >= 0x1C && m <= 0x23)
        add = 0x300 + (m - 0x1C) / 2 + ((m - 0x1C) % 2 ? 0x1000000 : 0);
    else if (m == 0x24 || m == 0x25)
        add = d + 0x100 + (m == 0x25 ? 0x1000000 : 0);
    else if (m >= 0x26 && m <= 0x2D)
        add = 0x100 + (m - 0x26) / 2 + ((m - 0x26) % 2 ? 0x1000000 : 0);
    else
        return SXN_Fail(psChan->psErrInfo, "SXN_L2R_IoMethodSet", ZNX_STATUS_BAD_VALUE,
                        "Invalid Method [0x%08x]", ulMethodWord);
    w |= add;
    return ZNX_STATUS_OK;
}

// Programs the four camera control lines with an encoding of their own and the remaining outputs
// through SXN_L2R_IoMethodSet. Outputs are compared directly and not through CHANGED, so
// ulForceApply alone does not reprogram them.
ZnxStatus SXN_L2R_Io(SxnChan* psChan)
{
    SxnParamStore& s = psChan->sParams;
    const SxnLogical& B = s.sToApply;
    const SxnLogical& C = s.sApplied;
    // The own channel, counted from 0, in the place the control-line registers keep it, bits 16
    // and 17.
    const uint32_t c = ((psChan->ulChannelIndex - 1) & 3) << 16;
    static const uint32_t cc[4] = {kDma10020, kDma11020, kDma12020, kDma13020};
    for (int k = 0; k < 4; ++k) {
        if (B.aulIoCcOut[k] == C.aulIoCcOut[k])
            continue;
        // The method numbers from 0x10 up match those of SXN_L2R_IoMethodSet, but the result is
        // packed differently: the signal kind in the low bits, the second of a pair in bit 8 and
        // the channel from bit 16. Method 0x15 gives 0x10000 + 0x102 = 0x10102.
        const uint32_t m = (B.aulIoCcOut[k] >> 24) & 0x3F;
        uint32_t bits;
        if (m == 0x00 || m == 0x02 || m == 0x06 || m == 0x0A)
            bits = 0;
        else if (m == 0x01)
            bits = 0x100;
        else if (m == 0x04 || m == 0x10)
            bits = c + 2;
        else if (m == 0x08 || m == 0x11)
            bits = c + 0x102;
        else if (m >= 0x12 && m <= 0x19)
            bits = (((m - 0x12) / 2) << 16) + ((m - 0x12) % 2 ? 0x102 : 0x2);
        else if (m == 0x1A || m == 0x1B)
            bits = c + (m == 0x1B ? 0x103 : 3);
        else if (m >= 0x1C && m <= 0x23)
            bits = (((m - 0x1C) / 2) << 16) + ((m - 0x1C) % 2 ? 0x103 : 0x3);
        else if (m == 0x05 || m == 0x24)
            bits = c + 4;
        else if (m == 0x09 || m == 0x25)
            bits = c + 0x104;
        else if (m >= 0x26 && m <= 0x2D)
            bits = (((m - 0x26) / 2) << 16) + ((m - 0x26) % 2 ? 0x104 : 0x4);
        else
            return SXN_Fail(psChan->psErrInfo, "SXN_L2R_Io", ZNX_STATUS_BAD_VALUE, "Invalid CC Mode [0x%08x]",
                            B.aulIoCcOut[k]);
        uint32_t& w = W(psChan, cc[k]);
        // The mask covers just the fields built above, bits 0 to 3, 8, 16 and 17; the rest of the
        // word is kept.
        w = (w & ~0x3010Fu) | bits;
    }
    for (uint32_t n = 0; n < 4; ++n) {
        if (B.aulIo422Out[n] != C.aulIo422Out[n])
            SXN_L2R_IoMethodSet(psChan, kEnum4010 + n, B.aulIo422Out[n]);
        if (B.aulIoOptoOut[n] != C.aulIoOptoOut[n])
            SXN_L2R_IoMethodSet(psChan, kEnum4020 + n, B.aulIoOptoOut[n]);
        if (B.aulIoTtlOut[n] != C.aulIoTtlOut[n])
            SXN_L2R_IoMethodSet(psChan, kEnum4000 + n, B.aulIoTtlOut[n]);
        // The sixteen 24 V outputs lie in one flat array, four for each n: n = 2 and l = 3 address
        // output 11 and register kEnumE000 + 11.
        for (uint32_t l = 0; l < 4; ++l)
            if (B.aulIo24VOut[4 * n + l] != C.aulIo24VOut[4 * n + l])
                SXN_L2R_IoMethodSet(psChan, kEnumE000 + 4 * n + l, B.aulIo24VOut[4 * n + l]);
    }
    return ZNX_STATUS_OK;
}

// Turns a filter time into a register value in one of two forms, a plain clock count (kind 1) or a
// reciprocal (kind 0), and replaces the time by the one the register really stands for. A refused
// time leaves both the register word and the time as they were. A bypass sets bit 31 and also
// leaves the time alone.
ZnxStatus SXN_UpdateFilterReg(SxnChan* psChan, uint64_t* pullFilterNs, bool bBypass, uint32_t ulKind,
                              const char* pszName, uint32_t* pulRegister)
{
    static const char* kR = "SXN_UpdateFilterReg";
    if (bBypass) {
        *pulRegister = 0x80000000u;
        return ZNX_STATUS_OK;
    }
    const uint64_t p = psChan->sParams.ulClockPeriodNs;
    // Kept apart because the value behind the pointer may be replaced, while the error reports
    // should show the time the client asked for.
    const unsigned long long t = *pullFilterNs;
    uint32_t n = 0;
    if (!SXN_TimeToCount(static_cast<uint32_t>(p), *pullFilterNs, &n))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_OUT_OF_RANGE,
                        "Filter NS Setting (%llu) is out of range.", t);
    if (ulKind == 1) {
        // The count has to fit in 16 bits. With a period of 8 ns the longest filter is 8 * 65535 =
        // 524280 ns.
        if (n >= 0x10000)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Too large %s Filter NS Setting (%llu), max. value is %llu", pszName, t,
                            static_cast<unsigned long long>(p * 0xFFFF));
        *pulRegister = n;
        *pullFilterNs = p * n;
        return ZNX_STATUS_OK;
    }
    if (ulKind == 0) {
        // The limit is about 0x40000 ns whatever the clock: at 8 ns it is 32768 counts, or 262144
        // ns.
        if (n > 0x40000 / p)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Too large %s Filter NS Setting (%llu), max. value is %llu", pszName, t,
                            static_cast<unsigned long long>(p * (0x40000 / p)));
        // The shortest filter is 64 ns rounded up to whole clocks, 8 counts at 8 ns. The bound is
        // at least 1 for every period, so this test also keeps a count of 0 away from the division
        // below.
        if (n < (p + 63) / p)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Too small %s Filter NS Setting (%llu)", pszName, t);
        // This is 65536 / n rounded to nearest, and the time is rebuilt by the same formula from
        // r. With n = 1000, r is 66, which stands for 993 counts, so at 8 ns a request of 8000 ns
        // is reported back as 7944 ns.
        const uint64_t r = (n + 0x20000ull) / (2ull * n);
        *pulRegister = static_cast<uint32_t>(r);
        *pullFilterNs = p * ((r + 0x20000) / (2 * r));
        return ZNX_STATUS_OK;
    }
    return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_PARAMETER, "Invalid Filter Type (0x%08x)", ulKind);
}

// Writes one camera trigger delay. Without a delay the register gets the low 32 bits of the raw
// value, which has no effect on the enable word; in time mode it gets the clock count and the
// delay's enable bit is added. The caller must have cleared the enable word first, as bits are
// only added here.
ZnxStatus SXN_TriggerDelaySet(SxnChan* psChan, uint64_t* pullDelayNs, uint32_t ulMode, uint32_t ulEnableBit,
                              const char* pszName, uint32_t* pulRegister)
{
    *pulRegister = static_cast<uint32_t>(*pullDelayNs);
    if (ulMode == ZNX_CAMTRIG_DELAY_NONE)
        return ZNX_STATUS_OK;
    if (ulMode != ZNX_CAMTRIG_DELAY_TIME)
        return SXN_Fail(psChan->psErrInfo, "SXN_TriggerDelaySet", ZNX_STATUS_BAD_VALUE,
                        "Unknown %s Delay Mode (0x%08x)", pszName, ulMode);
    uint32_t count = 0;
    const unsigned long long t = *pullDelayNs;
    if (!toCount(psChan, pullDelayNs, &count))
        return SXN_Fail(psChan->psErrInfo, "SXN_TriggerDelaySet", ZNX_STATUS_OUT_OF_RANGE,
                        "Camera Trigger Delay Time (%llu) is out of range.", t);
    *pulRegister = count;
    // Two delays share this word, so the bit is merged in. A delay of 1000 ns at 8 ns with enable
    // bit 8 puts 125 in its register and 0x100 here.
    W(psChan, kDma1831C) |= 1u << ulEnableBit;
    return ZNX_STATUS_OK;
}

namespace {

// Camera trigger source code of DMA 0x18308; 3 or 10 (with the report) for the refused ones.
ZnxStatus camTrigCode(SxnChan* psChan, uint32_t src, uint32_t ch, uint32_t* code)
{
    // Names the step that calls this helper, so a report points to the public function and not to
    // the helper.
    static const char* kR = "SXN_L2R_Trigger";
    // The CHX sources mean this channel's own line, and lines are counted from 0 in the codes.
    const uint32_t x = ch - 1;
    if (src == ZNX_CAMTRIG_SRC_NONE)
        *code = 255;
    else if (src == ZNX_CAMTRIG_SRC_TIMERA1_CHX)
        *code = 12;
    else if (src >= ZNX_CAMTRIG_SRC_TIMERA1_CH1 && src <= ZNX_CAMTRIG_SRC_TIMERA1_CH4)
        *code = 28 + 16 * (src - ZNX_CAMTRIG_SRC_TIMERA1_CH1);
    else if (src == ZNX_CAMTRIG_SRC_SWTRIG_CHX)
        *code = 13;
    else if (src == ZNX_CAMTRIG_SRC_FGTRIGA_CHX)
        *code = 14;
    else if (src == ZNX_CAMTRIG_SRC_ENCODER_CHX)
        *code = 15;
    else if (src >= ZNX_CAMTRIG_SRC_422IN_CHX_0_RISE && src <= ZNX_CAMTRIG_SRC_TTLIN_CH4_0_FALL) {
        // Groups of five (CHX, CH1..CH4): 422 rise, 422 fall, opto rise, opto fall, TTL rise, TTL fall.
        const uint32_t i = src - ZNX_CAMTRIG_SRC_422IN_CHX_0_RISE;
        const uint32_t group = i / 5, idx = i % 5;
        const uint32_t line = idx == 0 ? x : idx - 1;
        static const uint32_t base[3] = {4, 8, 0};
        *code = base[group / 2] + line + (group % 2 ? 256 : 0);
    } else if (src >= ZNX_CAMTRIG_SRC_24VIN_CH1_0_RISE && src <= ZNX_CAMTRIG_SRC_24VIN_CH8_0_FALL) {
        // Rising and falling edges alternate here, unlike in the groups above. The falling edge of
        // input 3 is number 5, giving 0x80 + 2 * 0x10000 + 0x100 = 0x20180.
        const uint32_t i = src - ZNX_CAMTRIG_SRC_24VIN_CH1_0_RISE;
        *code = 0x80 + (i / 2) * 0x10000 + (i % 2 ? 0x100 : 0);
    } else if (src == ZNX_CAMTRIG_SRC_24VIN_CHX_0_RISE || src == ZNX_CAMTRIG_SRC_24VIN_CHX_0_FALL) {
        *code = 0x80 + x * 0x10000 + (src == ZNX_CAMTRIG_SRC_24VIN_CHX_0_FALL ? 0x100 : 0);
    } else if ((src >= ZNX_CAMTRIG_SRC_AUXIN_1_RISE && src <= ZNX_CAMTRIG_SRC_AUXIN_2_FALL) ||
               (src >= ZNX_CAMTRIG_SRC_FGTRIGA_CH1 && src <= ZNX_CAMTRIG_SRC_SWTRIG_CH4) ||
               (src >= ZNX_CAMTRIG_SRC_ENCODER_CH1 && src <= ZNX_CAMTRIG_SRC_ENCODER_CH4) ||
               (src >= 0xC0026F09u && src <= 0xC0026F10u))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                        "Camera Trigger source (0x%08x) not implemented in this release", src);
    else
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                        "Unknown Camera Trigger Source Setting (0x%08x)", src);
    return ZNX_STATUS_OK;
}

uint32_t fgLineCode(uint32_t group, uint32_t line)
{
    static const uint32_t base[3] = {4, 8, 0}; // 422, opto, TTL
    return base[group] + line;
}

} // namespace

// Works through the trigger settings part by part, reprogramming those that differ from the
// applied values. Times in B are replaced by what the board can keep. A refusal ends the step at
// once, except for the glitch filters, whose failure is remembered while the later parts still
// run.
ZnxStatus SXN_L2R_Trigger(SxnChan* psChan)
{
    static const char* kR = "SXN_L2R_Trigger";
    SxnParamStore& s = psChan->sParams;
    SxnLogical& A = s.sRequested;
    SxnLogical& B = s.sToApply;
    const SxnLogical& C = s.sApplied;
    const uint32_t ch = psChan->ulChannelIndex;
    // Checked first because the channel number minus 1 goes into line codes below, where a bad
    // number would select another channel's input.
    if (!SXN_Specific_ChannelValid(psChan, ch))
        return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE, "Invalid channel (0x%08x)", ch);
    ZnxStatus st;

    // 1. Camera trigger source; a line trigger is translated and so compared anew every pass.
    if (CHANGED(ulCamtrigSrc) || CHANGED(ulLinetrigSrc) || B.ulCamtrigSrc == ZNX_CAMTRIG_SRC_LINETRIG) {
        // Only the copy to apply is translated; the request keeps the line trigger setting, so the
        // next pass starts again from it. The A1 to B2 sources are mapped by their distance from
        // the first, which needs both lists in the same order. The result still has to pass
        // camTrigCode, which may refuse it.
        if (B.ulCamtrigSrc == ZNX_CAMTRIG_SRC_LINETRIG) {
            const uint32_t l = B.ulLinetrigSrc;
            if (l == ZNX_LINETRIG_NONE)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_NONE;
            else if (l == ZNX_LINETRIG_AUXIN_1_RISING)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_AUXIN_1_RISE;
            else if (l == ZNX_LINETRIG_AUXIN_1_FALLING)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_AUXIN_1_FALL;
            else if (l == ZNX_LINETRIG_AUXIN_2_RISING)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_AUXIN_2_RISE;
            else if (l == ZNX_LINETRIG_AUXIN_2_FALLING)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_AUXIN_2_FALL;
            else if (l == ZNX_LINETRIG_TIMER)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_TIMERA1_CHX;
            else if (l >= ZNX_LINETRIG_AUXIN_A1_RISING && l <= ZNX_LINETRIG_AUXIN_B2_FALLING)
                B.ulCamtrigSrc = ZNX_CAMTRIG_SRC_AUXIN_A1_RISE + (l - ZNX_LINETRIG_AUXIN_A1_RISING);
            else
                return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                                "Invalid line trigger source (0x%08x)", l);
        }
        uint32_t code = 0;
        if ((st = camTrigCode(psChan, B.ulCamtrigSrc, ch, &code)) != ZNX_STATUS_OK)
            return st;
        W(psChan, kDma18308) = code;
    }
    // 2. Camera trigger delays.
    if (CHANGED(ulCamtrigDelayModeD1cam) || CHANGED(ulCamtrigDelayModeD2cam) ||
        CHANGED(ullTimerd1camValueNs) || CHANGED(ullTimerd2camValueNs)) {
        // Both enable bits are cleared and both delays set again even when one changed, since
        // SXN_TriggerDelaySet can only add a bit.
        W(psChan, kDma1831C) = 0;
        if ((st = SXN_TriggerDelaySet(psChan, &B.ullTimerd1camValueNs, B.ulCamtrigDelayModeD1cam, 0, "D1Cam",
                                      &W(psChan, kDma18320))) != ZNX_STATUS_OK ||
            (st = SXN_TriggerDelaySet(psChan, &B.ullTimerd2camValueNs, B.ulCamtrigDelayModeD2cam, 8, "D2Cam",
                                      &W(psChan, kDma18328))) != ZNX_STATUS_OK)
            return st;
    }
    // 3. Multiplier and divider.
    if (CHANGED(ulCamtrigMultiplier) || CHANGED(ulCamtrigDivider)) {
        if (!SXN_Specific_IsCameraLink(psChan))
            return SXN_Fail(
                psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                "Camera Trigger Multiplier/Divider not implemented on this channel in this release");
        const uint32_t m = B.ulCamtrigMultiplier, d = B.ulCamtrigDivider;
        if (m == 0)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Camera Trigger Multiplier value must be at least 1");
        // The general form, used for ratios such as 2 to 3: (2 << 17) + 6 = 0x40006. Equal values
        // keep it with selector 1. The test for equality comes before the test for a multiplier of
        // 1, so 1 to 1 counts as equal, while 1 to 4 replaces the word by 0x20002 and selects 6.
        W(psChan, kDma18300) = (m << 17) + 2 * d;
        if (m == d)
            W(psChan, kDma18324) = 1;
        else if (m == 1)
            W(psChan, kDma18324) = 6, W(psChan, kDma18300) = d / 2 + 0x20000;
        else
            W(psChan, kDma18324) = 0;
        // The divider over the multiplier as a fixed-point number with 22 fraction bits: 3 over 2
        // gives 0x600000. The 64-bit product cannot overflow, but the result must fit the 32-bit
        // register, so with a multiplier of 1 a divider of 1024 is already refused.
        const uint64_t rate = uint64_t(d) * 0x400000ull / m;
        if (rate > 0xFFFFFFFFull)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Overflow in Camera Trigger Multiplier/Divider settings");
        W(psChan, kDma18304) = static_cast<uint32_t>(rate);
    }
    // 4. Shaft-encoder mode.
    if (CHANGED(ulCamtrigEncoderMode)) {
        if (B.ulCamtrigEncoderMode < ZNX_CAMTRIG_ENCODER_MODE1 ||
            B.ulCamtrigEncoderMode > ZNX_CAMTRIG_ENCODER_MODE5)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Unknown Shaft Encoder Mode Setting (0x%08x)", B.ulCamtrigEncoderMode);
        W(psChan, kDma1830C) = B.ulCamtrigEncoderMode - ZNX_CAMTRIG_ENCODER_MODE1 + 1;
    }
    // 5. Shaft-encoder source: RS-422, opto and TTL pairs, each group CHX then CH1..CH4.
    if (CHANGED(ulCamtrigEncoderSrc)) {
        // An encoder uses two neighbouring inputs, and the second wraps around within the group.
        // Opto CH2 takes codes 9 and 10, while opto CH4 takes 11 and then 8.
        const uint32_t src = B.ulCamtrigEncoderSrc;
        if (src < ZNX_CAMTRIG_SRC_422IN_CHX_0 || src >= ZNX_CAMTRIG_SRC_422IN_CHX_0 + 15)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Unknown Shaft Encoder Source Setting (0x%08x)", src);
        const uint32_t i = src - ZNX_CAMTRIG_SRC_422IN_CHX_0;
        const uint32_t group = i / 5, idx = i % 5;
        const uint32_t line = idx == 0 ? ch - 1 : idx - 1;
        W(psChan, kDma18310) = fgLineCode(group, line);
        W(psChan, kDma18314) = fgLineCode(group, (line + 1) % 4);
    }
    // 6. Frame-grabber trigger mode.
    if (CHANGED(ulFgtrigMode)) {
        // One row for each mode in the order of the mode codes: the first number is the kind of
        // trigger, the second the edge or level. The range check below is what keeps the index
        // inside the 13 rows, so a new mode needs a row and a new upper limit.
        static const uint32_t modes[13][2] = {{0, 0}, {1, 0}, {1, 1}, {3, 0}, {3, 1}, {2, 0}, {2, 1},
                                              {4, 0}, {4, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}};
        if (B.ulFgtrigMode < ZNX_FGTRIG_FREERUN || B.ulFgtrigMode > ZNX_FGTRIG_EACH_NEG_EDGE_NR)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Unknown Frame Grabber Trigger Mode Setting (0x%08x)", B.ulFgtrigMode);
        W(psChan, kDma18208) = modes[B.ulFgtrigMode - ZNX_FGTRIG_FREERUN][0];
        W(psChan, kDma18210) = modes[B.ulFgtrigMode - ZNX_FGTRIG_FREERUN][1];
    }
    // 7. Frame-grabber trigger source.
    if (CHANGED(ulFgtrigSrc)) {
        // The codes share the numbering of the camera trigger: TTL from 0, RS-422 and the
        // auxiliary inputs from 4, opto from 8, the own timer 12, and other channels' timers from
        // 28 in steps of 16, so timer CH3 is 60. The wide range near the end has to stay behind
        // the supported sources, as it reports whatever they did not claim as not implemented.
        const uint32_t src = B.ulFgtrigSrc;
        uint32_t code;
        if (src >= ZNX_FGTRIG_SRC_TTLIN_CH1_0 && src <= ZNX_FGTRIG_SRC_TTLIN_CH4_0)
            code = src - ZNX_FGTRIG_SRC_TTLIN_CH1_0;
        else if (src >= ZNX_FGTRIG_SRC_422IN_CH1_0 && src <= ZNX_FGTRIG_SRC_422IN_CH4_0)
            code = 4 + src - ZNX_FGTRIG_SRC_422IN_CH1_0;
        else if (src == ZNX_FGTRIG_SRC_AUXIN_A1 || src == ZNX_FGTRIG_SRC_AUXIN_B1 ||
                 src == ZNX_FGTRIG_SRC_AUXIN_A2 || src == ZNX_FGTRIG_SRC_AUXIN_B2)
            code = src == ZNX_FGTRIG_SRC_AUXIN_A1   ? 4
                   : src == ZNX_FGTRIG_SRC_AUXIN_B1 ? 5
                   : src == ZNX_FGTRIG_SRC_AUXIN_A2 ? 6
                                                    : 7;
        else if (src >= ZNX_FGTRIG_SRC_OPTOIN_CH1_0 && src <= ZNX_FGTRIG_SRC_OPTOIN_CH4_0)
            code = 8 + src - ZNX_FGTRIG_SRC_OPTOIN_CH1_0;
        else if (src == ZNX_FGTRIG_SRC_OPTO_A1 || src == ZNX_FGTRIG_SRC_OPTO_B1 ||
                 src == ZNX_FGTRIG_SRC_OPTO_A2 || src == ZNX_FGTRIG_SRC_OPTO_B2)
            code = src == ZNX_FGTRIG_SRC_OPTO_A1   ? 8
                   : src == ZNX_FGTRIG_SRC_OPTO_B1 ? 9
                   : src == ZNX_FGTRIG_SRC_OPTO_A2 ? 10
                                                   : 11;
        else if (src == ZNX_FGTRIG_SRC_TTLIN_CHX_0)
            code = fgLineCode(2, ch - 1);
        else if (src == ZNX_FGTRIG_SRC_422IN_CHX_0 || src == ZNX_FGTRIG_SRC_AUXIN_1)
            code = fgLineCode(0, ch - 1);
        else if (src == ZNX_FGTRIG_SRC_OPTOIN_CHX_0 || src == ZNX_FGTRIG_SRC_OPTO_1)
            code = fgLineCode(1, ch - 1);
        else if (src == ZNX_FGTRIG_SRC_TIMERA1_CHX)
            code = 12;
        else if (src >= ZNX_FGTRIG_SRC_TIMERA1_CH1 && src <= ZNX_FGTRIG_SRC_TIMERA1_CH4)
            code = 28 + 16 * (src - ZNX_FGTRIG_SRC_TIMERA1_CH1);
        else if (src >= ZNX_FGTRIG_SRC_24VIN_CH1_0 && src <= ZNX_FGTRIG_SRC_24VIN_CH8_0)
            code = 0x80 + (src - ZNX_FGTRIG_SRC_24VIN_CH1_0) * 0x10000;
        else if (src == ZNX_FGTRIG_SRC_24VIN_CHX_0)
            code = 0x80 + (ch - 1) * 0x10000;
        else if (src >= 0xC0020401u && src <= 0xC0020438u)
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_NOT_SUPPORTED,
                            "Frame Grabber Trigger Source (0x%08x) not implemented in this release", src);
        else
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Unknown Frame Grabber Trigger Source Setting (0x%08x)", src);
        W(psChan, kDma1820C) = code;
    }
    // 8. Frame-grabber trigger delay.
    if (CHANGED(ulFgtrigDelayMode) || CHANGED(ullTimerd1fgValueNs) || CHANGED(ullTimerd1fgCount)) {
        // The first register selects what the delay counts and the second how much: 1 for clock
        // counts, 2 for timer M1, 3 for lines. A delay of 10 lines writes 3 and 10. Time mode also
        // rounds the client's value, while the counted modes take the low 32 bits of the count.
        switch (B.ulFgtrigDelayMode) {
        case ZNX_FGTRIG_DELAY_NONE:
            W(psChan, kDma18218) = 0, W(psChan, kDma1821C) = 0;
            break;
        case ZNX_FGTRIG_DELAY_LINE:
            W(psChan, kDma18218) = 3, W(psChan, kDma1821C) = static_cast<uint32_t>(B.ullTimerd1fgCount);
            break;
        case ZNX_FGTRIG_DELAY_TIME: {
            uint32_t count = 0;
            const unsigned long long t = B.ullTimerd1fgValueNs;
            if (!toCount(psChan, &B.ullTimerd1fgValueNs, &count))
                return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_OUT_OF_RANGE,
                                "Frame Grabber Trigger Delay Time (%llu) is out of range.", t);
            W(psChan, kDma18218) = 1, W(psChan, kDma1821C) = count;
            break;
        }
        case ZNX_FGTRIG_DELAY_TIMERM1_CHX:
            W(psChan, kDma18218) = 2, W(psChan, kDma1821C) = static_cast<uint32_t>(B.ullTimerd1fgCount);
            break;
        default:
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Unknown Frame Grabber Trigger Delay Mode Setting (0x%08x)", B.ulFgtrigDelayMode);
        }
    }
    // 9. Glitch filters, every pass; the first failure is kept unless a later part fails.
    ZnxStatus filterStatus = SXN_UpdateFilterReg(
        psChan, &B.ullFgtrigFilterNs,
        B.ulFgtrigSrc >= ZNX_FGTRIG_SRC_TIMERA1_CHX && B.ulFgtrigSrc <= ZNX_FGTRIG_SRC_TIMERA1_CH4,
        s.ulFgTrigFilterKind, "Frame Grabber Trigger", &W(psChan, kDma18404));
    // Runs whatever the first filter returned, so both filter words are brought up to date in the
    // same pass.
    st = SXN_UpdateFilterReg(psChan, &B.ullCamtrigFilterNs, SXN_Specific_TriggerFilterBypass(psChan),
                             s.ulCamTrigFilterKind, "Camera Trigger", &W(psChan, kDma18408));
    if (filterStatus == ZNX_STATUS_OK)
        filterStatus = st;
    // 10. Shaft-encoder filter.
    if (CHANGED(ullCamtrigEncoderFilterNs)) {
        // Bit 31 turns the encoder filter off. The filter has one fixed length, so a nonzero time
        // of whatever size becomes 16 clocks, 128 ns at a period of 8 ns.
        if (B.ullCamtrigEncoderFilterNs == 0) {
            W(psChan, kDma18400) |= 0x80000000u;
        } else {
            W(psChan, kDma18400) &= ~0x80000000u;
            B.ullCamtrigEncoderFilterNs = 16ull * s.ulClockPeriodNs;
        }
    }
    // 11. Timer A1 software trigger: each set fires once.
    if (CHANGED(ulTimera1Swtrig)) {
        // Lowered before it is raised, so a cleared request leaves the word at 0. When it fires,
        // the request is reset too, otherwise the next mapping would copy the 1 back and fire
        // again.
        W(psChan, kDma1801C) = 0;
        if (B.ulTimera1Swtrig != 0) {
            W(psChan, kDma1801C) = 1;
            A.ulTimera1Swtrig = 0;
            B.ulTimera1Swtrig = 0;
        }
    }
    // 12. Timer A1 mode.
    if (CHANGED(ulTimera1Mode) || CHANGED(ulTimera1PulseCount)) {
        SxnSoftwareRegisters* r = psChan->psRegs;
        if (B.ulTimera1Mode == ZNX_TIMERA1_MODE_RUN) {
            W(psChan, kDma18018) = 0;
        } else if (B.ulTimera1Mode == ZNX_TIMERA1_MODE_N_PULSES) {
            // Looks at the word last written, not the wanted one, because the question is whether
            // the board is already in pulse mode. If it is, the count goes in from bit 8, so 5
            // pulses give 0x501.
            if (r->aulWritten[kDma18018] & 1) {
                W(psChan, kDma18018) = (B.ulTimera1PulseCount << 8) + 1;
            } else {
                // Entering pulse mode also needs a software trigger. Clearing the bit in the
                // written copy makes it differ from the wanted word, so the trigger counts as a
                // change even if a 1 was written before.
                W(psChan, kDma18018) = 1;
                W(psChan, kDma1801C) |= 1;
                r->aulWritten[kDma1801C] &= ~1u;
            }
        } else {
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_BAD_VALUE,
                            "Unknown Timer A1 Mode Setting (0x%08x)", B.ulTimera1Mode);
        }
    }
    // 13, 14. Timer A1 period and the M1 and M2 widths.
    uint32_t count = 0;
    // A period beyond the counter is refused with the time as the client gave it; an accepted one
    // is rounded in B to whole clocks and reaches the client through SXN_MapHwLogToApiLog.
    if (CHANGED(ullTimera1PeriodNs)) {
        const unsigned long long t = B.ullTimera1PeriodNs;
        if (!toCount(psChan, &B.ullTimera1PeriodNs, &count))
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_OUT_OF_RANGE,
                            "Timer A1 Period (%llu) is out of range.", t);
        W(psChan, kDma18004) = count;
    }
    if (CHANGED(ullTimerm1WidthNs)) {
        const unsigned long long t = B.ullTimerm1WidthNs;
        if (!toCount(psChan, &B.ullTimerm1WidthNs, &count))
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_OUT_OF_RANGE,
                            "Timer M1 Width (%llu) is out of range.", t);
        W(psChan, kDma18008) = count;
        // A width of 0 cannot be expressed by the count alone, so a separate flag is set for it
        // and cleared again for a real width. Timer M2 below follows the same rule with its own
        // pair of registers.
        W(psChan, kDma18010) = count == 0;
    }
    if (CHANGED(ullTimerm2WidthNs)) {
        const unsigned long long t = B.ullTimerm2WidthNs;
        if (!toCount(psChan, &B.ullTimerm2WidthNs, &count))
            return SXN_Fail(psChan->psErrInfo, kR, ZNX_STATUS_OUT_OF_RANGE,
                            "Timer M2 Width (%llu) is out of range.", t);
        W(psChan, kDma1800C) = count;
        W(psChan, kDma18014) = count == 0;
    }
    // Delivers a filter failure only now, after the encoder filter and the timers have been
    // handled, so one bad filter time does not keep their words from being set.
    return filterStatus;
}
