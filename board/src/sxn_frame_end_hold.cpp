// The count of frames and fills that decides which frame end waits for its fill.
#include "sxn_frame_end_hold.h"

#include "znx_ids.h"

uint64_t SxnFrameEndHold::note(const DvaEvent& record, uint64_t ullEpoch, uint32_t ulImagesPerBuffer,
                               bool bFilled)
{
    if (ullEpoch != epoch_) {
        epoch_ = ullEpoch;
        framesTaken_ = fillsByFrames_ = fillsReported_ = 0;
        lostKnown_ = false;
    }
    const uint32_t bits = record.ulInterruptBits;
    // The board raises a lost frame's frame end too (just after its frame-lost record, with the
    // same frame number): that frame fills nothing.
    if (bits & ZNX_INTRPT_FRAME_LOST) {
        lostFrame_ = record.ullWord2;
        lostKnown_ = true;
    }
    uint64_t awaited = 0;
    if (bits & ZNX_INTRPT_FRAME_END) {
        if (lostKnown_ && lostFrame_ == record.ullWord2) {
            lostKnown_ = false;
        } else if (++framesTaken_ >= (ulImagesPerBuffer == 0 ? 1 : ulImagesPerBuffer)) {
            framesTaken_ = 0;
            awaited = ++fillsByFrames_;
        }
    }
    if (bFilled) {
        ++fillsReported_;
        lastFillFirstFrame_ = record.ullWord2;
        // Frames the count did not see (frame ends were off for a while): the count begins again at
        // this fill, so that no frame end waits for a fill that has already come.
        if (fillsByFrames_ < fillsReported_) {
            fillsByFrames_ = fillsReported_;
            framesTaken_ = 0;
        }
    }
    return awaited;
}

bool SxnFrameEndHold::filled(uint64_t ullEpoch, uint64_t ullFill, uint64_t ullFrame) const
{
    return ullEpoch == epoch_ &&
           (fillsReported_ >= ullFill || (fillsReported_ > 0 && lastFillFirstFrame_ > ullFrame));
}
