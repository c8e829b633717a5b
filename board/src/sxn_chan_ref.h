// A hold on an open channel for the length of one call into the board library, so that a close
// on another thread waits for the call instead of freeing the channel under it.
#pragma once

#include <cstdint>

#include "zhd.h"

struct SxnChan;

class SxnChanRef {
public:
    SxnChanRef() = default;
    ~SxnChanRef() { reset(); }
    SxnChanRef(const SxnChanRef&) = delete;
    SxnChanRef& operator=(const SxnChanRef&) = delete;

    // The channel of a board-library handle (slot and open); a free slot, another open of it, a
    // channel whose close has begun (or a thread already 32 calls deep): ZNX_STATUS_BAD_HANDLE and
    // nothing held.
    ZnxStatus fromHandle(uint32_t ulHandle);
    SxnChan* get() const { return psChan_; }
    void reset();

    // For the close, holding its own reference to `psChan`: marks the channel closing (no new call
    // gets it), wakes the calls that wait for events, and waits until every other call has left.
    // False, and nothing marked, when this thread is itself inside another call on the channel
    // (a close from a report callback): that call would go on with a freed channel.
    static bool beginClose(SxnChan* psChan);
    // Whether this thread is inside another call on the channel than the one holding it now (a
    // close from a report callback): beginClose would refuse it.
    static bool insideOtherCall(const SxnChan* psChan);
    // For a close, once it is past its refusals: takes the close of the channel `ref` holds (one
    // close at a time). While another close is under way, lets the channel go and waits for that
    // close to end: Closed when it closed the channel, Retry when it was refused (this close
    // begins again from the handle).
    enum class Claim { Taken, Closed, Retry };
    static Claim claimClose(SxnChanRef& ref, uint32_t ulHandle);
    // A close that took the channel and is refused after all: another close may go on.
    static void releaseClose(SxnChan* psChan);
    // The channel has left the table: closes waiting for it go on.
    static void closeEnded();
    // Whether the close of `psChan` has begun (a call woken by it returns at once).
    static bool closing(SxnChan* psChan);

private:
    // Takes the reference on a channel found in the table (global lock held).
    void hold(SxnChan* psChan);

    SxnChan* psChan_ = nullptr;
};
