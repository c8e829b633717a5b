// The state of each buffer of the capture ring and its transitions (see sxn_ring_state.h).
#include "sxn_ring_state.h"

#include "sxn_dma.h"

namespace {

constexpr uint32_t kEnd = 0xF0700000u;  // end of program: the board stops
constexpr uint32_t kJump = 0xF0340000u; // jump to another buffer's program

// Whether the board fills the buffer in this run: not one the client held over the run's start.
bool inRun(const SxnBufferRing& r, const ZHC_Buffer* b)
{
    return b->ullSkippedRun != r.ullRun;
}

// The first buffer of the run from `b` on (b itself when it is one), NULL when the run has none.
ZHC_Buffer* runFrom(const SxnBufferRing& r, ZHC_Buffer* b)
{
    for (ZHC_Buffer* c = b; c != nullptr;) {
        if (inRun(r, c))
            return c;
        c = c->psNext;
        if (c == b)
            break;
    }
    return nullptr;
}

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
        r.psNextUser = runFrom(r, r.psNextUser->psNext);
    }
}

// The last instruction of the buffer's program: its end marker or its jump.
void writeLast(ZHC_Buffer* b, uint32_t op, uint32_t arg)
{
    auto* w = reinterpret_cast<uint32_t*>(b->ullLastInstrVirt);
    w[0] = op;
    w[1] = arg;
}

} // namespace

void SXN_RingStateStart(SxnBufferRing& r)
{
    ++r.ullRun;
    r.ulCount = 0;
    ZHC_Buffer* b = r.psFirst;
    if (b != nullptr) {
        do {
            if (b->ulOwner == kSxnOwnHeld) {
                // The client's until released: the board skips it for the whole run.
                b->ullSkippedRun = r.ullRun;
                b->ulBoardFills = 0;
            } else {
                b->ulOwner = kSxnOwnBoard;
                b->ulBoardFills = 1;
                ++r.ulCount;
            }
            b = b->psNext;
        } while (b != r.psFirst);
    }
    r.psNextUser = r.psNextFill = r.psNextGrant = r.psStart != nullptr ? runFrom(r, r.psStart) : nullptr;
    r.ulGranted = r.ulCount;
}

bool SXN_RingStateAllHeld(const SxnBufferRing& r)
{
    const ZHC_Buffer* b = r.psFirst;
    if (b == nullptr)
        return false;
    do {
        if (b->ulOwner != kSxnOwnHeld)
            return false;
        b = b->psNext;
    } while (b != r.psFirst);
    return true;
}

bool SXN_RingStateChain(SxnBufferRing& r, bool bContinuous)
{
    ZHC_Buffer* start = r.psNextFill;
    if (start == nullptr)
        return false;
    for (ZHC_Buffer* b = start;;) {
        if (b->ullLastInstrVirt == 0)
            return false;
        const uint32_t op = reinterpret_cast<const uint32_t*>(b->ullLastInstrVirt)[0];
        if (op != kEnd && (op & 0xFFFF0000u) != kJump)
            return false;
        ZHC_Buffer* next = runFrom(r, b->psNext);
        if (next == start) {
            if (bContinuous)
                writeLast(b, kJump + static_cast<uint32_t>((start->ullFirstInstrPhys >> 32) & 0xFFFF),
                          static_cast<uint32_t>(start->ullFirstInstrPhys));
            else
                writeLast(b, kEnd, 0);
            return true;
        }
        writeLast(b, kJump + static_cast<uint32_t>((next->ullFirstInstrPhys >> 32) & 0xFFFF),
                  static_cast<uint32_t>(next->ullFirstInstrPhys));
        b = next;
    }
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
    r.psNextFill = runFrom(r, b->psNext);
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
    // Held over the start: the board skips it for the rest of the run, and it is the board's again
    // from the next start on. No get position is on it.
    if (!inRun(r, b)) {
        b->ulOwner = kSxnOwnBoard;
        return;
    }
    // Got in free-running mode before the board reached it: the board fills it next.
    const bool fillToCome = bRunning && b->ulBoardFills != 0;
    b->ulOwner = bBlocking && !fillToCome ? kSxnOwnReleased : kSxnOwnBoard;
    // The get position passes the buffer released there, unless the board's fill of it in this run
    // is still to come in blocking mode: the board fills it next, and a get hands that fill out.
    if (b == r.psNextUser && !(bBlocking && fillToCome))
        r.psNextUser = runFrom(r, b->psNext);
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
        r.psNextGrant = runFrom(r, b->psNext);
        ++r.ulGranted;
        ++n;
    }
    skipReleased(r);
    return n;
}
