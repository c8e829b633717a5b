// The frame ends a channel's event thread holds back until the board's fill of their frame is
// booked. The board raises a frame's frame end when the camera has sent its last bytes and its
// buffer-captured record only once the DMA has written them: a client that gets its buffer on the
// frame end would find the frame not yet in memory. The frame end of the last image of a fill
// waits for that fill's record (or for its run to end); the records raised meanwhile wait behind
// it, in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "dva.h"

// A record read from the driver and booked, waiting to be handed over.
struct SxnPendingRecord {
    DvaEvent sRecord;
    uint64_t ullEpoch;     // the ring generation its bookkeeping saw
    uint64_t ullStretch;   // the run or pause it was raised in (sxn_event_runs)
    uint64_t ullAwaitFill; // the fill of the run its frame completes (0: it waits for none)
};

// At most this many records wait behind a held frame end: past it the frame end goes out before
// its fill is booked (as if the board had not raised it in time), and the rest follow in order.
constexpr size_t kSxnRecordsBehindHeldFrameEnd = 256;

class SxnFrameEndHold {
public:
    // Under the ring lock, for each record of the ring's armed run (generation ullEpoch) as it
    // arrives: counts the frames the board took (a frame end not of a lost frame) and the fills it
    // reported (bFilled: its buffer-captured record). Returns the number of the fill a frame end in
    // the record completes, when it is the last of ulImagesPerBuffer images; 0 otherwise.
    uint64_t note(const DvaEvent& record, uint64_t ullEpoch, uint32_t ulImagesPerBuffer, bool bFilled);
    // Whether fill ullFill of run ullEpoch has been reported, or a fill that begins after frame
    // ullFrame (the held frame end's, word 2): a count of images per buffer the board does not
    // keep to (it fills more images than the ring was built for) never holds a frame end for more
    // than that.
    bool filled(uint64_t ullEpoch, uint64_t ullFill, uint64_t ullFrame) const;

    // On the event thread only: the records waiting, oldest first.
    std::deque<SxnPendingRecord>& queue() { return queue_; }
    // Set while records wait (read under the ring lock by whoever ends the run: the event thread
    // is woken to hand them over).
    std::atomic<bool> waiting{false};

private:
    uint64_t epoch_ = 0;
    uint64_t framesTaken_ = 0;        // frames taken since the last fill counted by frames
    uint64_t fillsByFrames_ = 0;      // fills whose last image's frame end has come
    uint64_t fillsReported_ = 0;      // buffer-captured records of the run
    uint64_t lastFillFirstFrame_ = 0; // word 2 of the last buffer-captured record
    uint64_t lostFrame_ = 0;
    bool lostKnown_ = false;
    std::deque<SxnPendingRecord> queue_;
};
