// The state of each buffer of the capture ring and its transitions (see sxn_ring_state.h).
#include "sxn_ring_state.h"

#include "sxn_dma.h"

namespace {

// Past the buffers a get has nothing more to hand out from: filled in this run and released
// since (given back to the board or waiting for it), up to a buffer whose fill is to come or not
// yet released. At most one lap.
void skipReleased(SxnBufferRing& r)
{
    for (uint32_t i = 0; r.psNextUser != nullptr && i < r.ulCount; ++i) {
        const ZHC_Buffer* b = r.psNextUser;
        const bool released = b->ulOwner == kSxnOwnReleased || b->ulOwner == kSxnOwnBoard;
        if (!released || b->ulBoardFills != 0 || b->ullFilledRun != r.ullRun)
            return;
        r.psNextUser = r.psNextUser->psNext;
    }
}

} // namespace

void SXN_RingStateStart(SxnBufferRing& r)
{
    ++r.ullRun;
    r.ulCount = 0;
    r.psNextUser = r.psNextFill = r.psNextGrant = r.psStart;
    ZHC_Buffer* b = r.psFirst;
    if (b == nullptr)
        return;
    do {
        if (b->ulOwner != kSxnOwnHeld)
            b->ulOwner = kSxnOwnBoard;
        b->ulBoardFills = 1;
        ++r.ulCount;
        b = b->psNext;
    } while (b != r.psFirst);
    r.ulGranted = r.ulCount;
}

void SXN_RingStateForget(SxnBufferRing& r)
{
    r.psNextUser = r.psNextFill = r.psNextGrant = nullptr;
    r.ulCount = r.ulGranted = 0;
    ++r.ullRun; // no fill of an earlier ring counts
}

ZHC_Buffer* SXN_RingStateFill(SxnBufferRing& r, bool bBlocking)
{
    ZHC_Buffer* b = r.psNextFill;
    if (b == nullptr)
        return nullptr;
    r.psNextFill = b->psNext;
    if (bBlocking && r.ulGranted > 0)
        --r.ulGranted;
    b->ulBoardFills = 0;
    b->ullFilledRun = r.ullRun;
    // A buffer the client holds (over the start, or got ahead in free-running mode) stays its;
    // one released or the board's is a frame to get.
    if (b->ulOwner != kSxnOwnHeld)
        b->ulOwner = kSxnOwnFilled;
    return b;
}

bool SXN_RingStateFilledThisRun(const SxnBufferRing& r, const ZHC_Buffer* b)
{
    return b != nullptr && b->ullFilledRun == r.ullRun && b->ulBoardFills == 0;
}

bool SXN_RingStateFilledUnreleased(const SxnBufferRing& r, const ZHC_Buffer* b)
{
    return SXN_RingStateFilledThisRun(r, b) && (b->ulOwner == kSxnOwnFilled || b->ulOwner == kSxnOwnHeld);
}

ZHC_Buffer* SXN_RingStateNextGet(const SxnBufferRing& r, bool bOnlyFilled)
{
    ZHC_Buffer* b = r.psNextUser;
    if (b == nullptr || (bOnlyFilled && !SXN_RingStateFilledUnreleased(r, b)))
        return nullptr;
    return b;
}

void SXN_RingStateTake(ZHC_Buffer* b)
{
    b->ulOwner = kSxnOwnHeld;
}

void SXN_RingStateRelease(SxnBufferRing& r, ZHC_Buffer* b, bool bBlocking, bool bRunning)
{
    if (b->ulOwner != kSxnOwnHeld && b->ulOwner != kSxnOwnFilled)
        return;
    // Held over the start and released before the board reached it: it fills it next.
    const bool fillToCome = bRunning && b->ulBoardFills != 0;
    b->ulOwner = bBlocking && !fillToCome ? kSxnOwnReleased : kSxnOwnBoard;
    // The get position passes the buffer released there, unless the board's fill of it in this run
    // is still to come in blocking mode: the board fills it next, and a get hands that fill out.
    if (b == r.psNextUser && !(bBlocking && fillToCome))
        r.psNextUser = b->psNext;
    skipReleased(r);
}

uint32_t SXN_RingStateGiveBack(SxnBufferRing& r)
{
    uint32_t n = 0;
    while (r.psNextGrant != nullptr && r.ulGranted < r.ulCount && r.psNextGrant->ulOwner == kSxnOwnReleased) {
        ZHC_Buffer* b = r.psNextGrant;
        b->ulOwner = kSxnOwnBoard;
        b->ulBoardFills = 1;
        ZHC_BufferStatusSet(b, 5, nullptr); // given back
        r.psNextGrant = b->psNext;
        ++r.ulGranted;
        ++n;
    }
    skipReleased(r);
    return n;
}
