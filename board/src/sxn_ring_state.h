// Who has each buffer of the capture ring: one explicit state per buffer and run, and the
// transitions the acquisition calls and the board's fills make of it. Every function here runs
// under the channel's ring lock; the positions of the ring (next get, next fill, next give-back)
// and the board's credits follow from the states.
#pragma once

#include <cstdint>

#include "sxn_buffer.h"

struct ZHC_Buffer;

// ZHC_Buffer::ulOwner.
enum SxnOwner : uint32_t {
    kSxnOwnBoard = 0,    // the board's: it fills the buffer when its turn comes
    kSxnOwnFilled = 1,   // filled in this run, waiting to be got
    kSxnOwnHeld = 2,     // held by the client (got, or held over a start)
    kSxnOwnReleased = 3, // released by the client, waiting to be given back to the board
};

// A start: a new run from the ring's start buffer. Buffers the client holds stay held and the board
// skips them for the whole run (it never writes a buffer the client holds over a start); the others
// are the board's, one credit each, in ring order from the first of them at or after the start
// buffer (the run's first fill, NULL when the client holds every buffer).
void SXN_RingStateStart(SxnBufferRing& r);
// Whether the client holds every buffer of the ring (a start would have none for the board).
bool SXN_RingStateAllHeld(const SxnBufferRing& r);
// After SXN_RingStateStart: links the DMA programs of the run's buffers into the board's path, each
// jumping to the next buffer of the run, the last back to the first (bContinuous) or ending there;
// the buffers held over the start lie off the path. The engine is off. False when a program has no
// last instruction to rewrite.
bool SXN_RingStateChain(SxnBufferRing& r, bool bContinuous);
// The ring was rebuilt, unlocked or rechained: no position holds.
void SXN_RingStateForget(SxnBufferRing& r);
// The board's fill of the next buffer in ring order (the buffer-captured signal of the run):
// that buffer, now filled (or still held, when the client got it ahead of the board in
// free-running mode); NULL when the ring has no run.
ZHC_Buffer* SXN_RingStateFill(SxnBufferRing& r, bool bBlocking);
// Whether the board has filled the buffer in this run and its fill is not yet released.
bool SXN_RingStateFilledUnreleased(const SxnBufferRing& r, const ZHC_Buffer* b);
// Whether the board has filled the buffer in this run (its bytes are a frame of it).
bool SXN_RingStateFilledThisRun(const SxnBufferRing& r, const ZHC_Buffer* b);
// The buffer a get hands out: the oldest fill not yet released. With bOnlyFilled (blocking mode
// while the board runs), NULL when that buffer is still to be filled.
ZHC_Buffer* SXN_RingStateNextGet(const SxnBufferRing& r, bool bOnlyFilled);
// A get of `b` (from SXN_RingStateNextGet): the client holds it.
void SXN_RingStateTake(ZHC_Buffer* b);
// A release of `b`, named or not. A buffer the client did not have changes nothing. One held over
// the start is the board's again from the next start on. In blocking mode a released buffer waits
// for its give-back, unless the board's fill of it in this lap is still to come while it runs.
void SXN_RingStateRelease(SxnBufferRing& r, ZHC_Buffer* b, bool bBlocking, bool bRunning);
// Blocking mode: hands the released buffers at the end of the board's credits back to it, in ring
// order, as long as each is released; how many it handed back.
uint32_t SXN_RingStateGiveBack(SxnBufferRing& r);
