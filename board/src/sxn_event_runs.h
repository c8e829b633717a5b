// The stretches of a channel's events (runs and the pauses between them), the events of an ended
// stretch folded while a stop waits too long for them, and the gate that keeps the capture
// buffers from being rebuilt while a callback of the channel runs.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zhd.h"

// A stop from outside the callbacks waits for the records raised before it one call each, in order,
// up to this many calls or this long; the rest of them come folded by interrupt bit.
constexpr uint32_t kSxnCallsBeforeFold = 256;
constexpr uint64_t kSxnFoldAfterNs = 200000000;

// One call of a callback: the events of `ulBits`, `ulCount` of them (more than one for a fold).
struct SxnDelivery {
    ZnxEventCallback pfnCallback;
    void* pvContext;
    uint32_t ulBits;
    uint32_t ulCount;
    uint64_t ullStretch; // for a fold: the stretch it folds (retireBefore), else 0
};

// What becomes of one record of a stretch.
enum class SxnRecordFate {
    Deliver,  // call the stretch's callback now
    Folded,   // counted in the stretch's folds
    Dropped,  // its stretch is over (a merged record), or over without a callback: nobody gets it
    HandOver, // the current stretch has no callback: check-and-wait takes it
};

class SxnEventRuns {
public:
    SxnEventRuns();

    // ---- the callback gate ----------------------------------------------------------------
    // Around each callback of the channel, on whichever thread: waits while a rebuild holds
    // callbacks back (never on the rebuilding thread itself) and returns the call's ticket.
    uint64_t enterCallback();
    void leaveCallback(uint64_t ullTicket);
    // Tickets below the result were handed to callbacks that began before now.
    uint64_t ticketsIssued();
    // Blocks until no callback that holds a ticket below `ullTicket` is still running.
    void awaitCallbacksBefore(uint64_t ullTicket);
    // Callbacks running now (any thread) of which `ulOwn` run on the calling thread: whether
    // others run.
    bool othersRunning(uint32_t ulOwn);
    // Holds new callbacks back and waits for the running ones to return; nests on one thread.
    void holdCallbacks();
    // Inside a callback, where no wait is possible: holds new callbacks back only when no other
    // callback runs (`ulOwn` as above) and no other thread holds them; whether it holds them (then
    // releaseCallbacks ends the hold).
    bool tryHoldCallbacks(uint32_t ulOwn);
    // Whether a rebuild from inside a callback must be refused: another callback runs, or another
    // thread holds the callbacks back (once it lets them go, one may begin under the rebuild).
    bool rebuildBlockedInside(uint32_t ulOwn);
    void releaseCallbacks();

    // ---- stretches --------------------------------------------------------------------------
    // Ends the current stretch at `ullNowNs` and begins a run (with its callback and context) or
    // a pause (with the callback and context of the stretch it follows).
    void beginRun(uint64_t ullNowNs, ZnxEventCallback pfnCallback, void* pvContext);
    // Returns the id of the stretch it ended.
    uint64_t beginPause(uint64_t ullNowNs);
    // Blocks until no callback delivering for stretch `ullId` or an earlier one is running (a merged
    // event a partner's thread decided to deliver before the stretch went over).
    void awaitDeliveriesUpTo(uint64_t ullId);
    // The current stretch's callback or context changed (an event handler set, a commit).
    void setCallback(ZnxEventCallback pfnCallback);
    void setContext(void* pvContext);
    ZnxEventCallback currentCallback();
    bool isCurrent(uint64_t ullId);
    uint64_t currentId();
    // Whether a stretch not yet over has a callback: records the driver still holds may be its.
    bool callbackPending();
    // The stretch an event raised at `ullIsrNs` belongs to (one already over counts as the oldest
    // still going on).
    bool stretchOf(uint64_t ullIsrNs, uint64_t* pullId);
    // A stop from outside the callbacks waits, from `ullNowNs` on, for the records raised before
    // `ullBeforeNs` (of whichever runs and pauses): the calls made for them are counted, and past
    // the bound the rest of them fold. Returns the wait's id for waitEnds.
    uint64_t waitBegins(uint64_t ullBeforeNs, uint64_t ullNowNs);
    void waitEnds(uint64_t ullWait);
    // What becomes of a record raised at `ullIsrNs` in stretch `ullId`, about to be handed over with
    // `ulBits` at `ullNowNs` (on the channel's own event thread or a merge partner's). A merged
    // record (`ullMergedNs`: when its last partner raised it; 0 for any other) counts for its
    // stretch while that is not over, if its partners all raised it before the stretch ended, and
    // is dropped otherwise. A delivered record fills `psDelivery`.
    // `ullTicket` is the deciding callback's ticket: a delivery is marked with its stretch. A record
    // kept for check-and-wait and given back (`bKept`) counts only for its own stretch: once that
    // is over it is nobody's.
    SxnRecordFate decide(uint64_t ullId, uint64_t ullIsrNs, uint32_t ulBits, uint64_t ullNowNs,
                         SxnDelivery* psDelivery, uint64_t ullMergedNs = 0, uint64_t ullTicket = 0,
                         bool bKept = false);
    // Every stretch that ended at or before `ullNs` (the current one aside) is over: its folds
    // are appended to `folds`: one call per interrupt bit, in the order of each bit's last event,
    // so that what the calls leave (a frame ended after its start) is what the last events left.
    void retireBefore(uint64_t ullNs, std::vector<SxnDelivery>* pFolds);
    // One fold that retireBefore handed out has been delivered (its callback returned).
    void foldDelivered(uint64_t ullStretch);
    // A stop from outside the callbacks has waited for the threads that complete the merged events
    // of the stretches up to `ullId`: none of them comes any more.
    void sealUpTo(uint64_t ullId);

private:
    struct Folds {
        uint32_t aulFolded[32] = {}; // events folded, per interrupt bit
        uint64_t aullLast[32] = {};  // the number of the last folded record that had the bit
        uint64_t ullRecords = 0;
    };
    struct Stretch {
        uint64_t ullId;
        uint64_t ullBeginNs;
        uint64_t ullEndNs; // UINT64_MAX while current
        ZnxEventCallback pfnCallback;
        void* pvContext;
        // Made when the stretch's first record folds (most stretches never fold): a stretch stays
        // small, so that a start or stop allocates nothing most of the time.
        std::unique_ptr<Folds> psFolds;
        // Calls made for its records once it had ended while no stop waited for them (it ended
        // inside a callback): past the bound of a stop's wait the rest of them fold too.
        uint32_t ulCallsOver = 0;
    };
    // A stop waiting for the records raised before ullBeforeNs.
    struct Wait {
        uint64_t ullId;
        uint64_t ullBeforeNs;
        uint64_t ullBeganNs;
        uint32_t ulCalls; // calls made for its records since it began
        bool bFolding;
    };
    uint64_t next(uint64_t ullNowNs, bool bRun, ZnxEventCallback pfnCallback, void* pvContext);
    Stretch* find(uint64_t ullId);

    std::mutex mutex_;
    std::condition_variable changed_;
    // The gate.
    // The callbacks running now: their tickets, and the stretch each delivers for (0: a fold, or
    // not yet decided).
    struct Running {
        uint64_t ullTicket;
        uint64_t ullStretch;
    };
    std::vector<Running> running_;
    std::vector<uint64_t> foldsPending_; // the stretch of each fold handed out, not yet delivered
    uint64_t nextTicket_ = 1;
    std::thread::id holder_;
    uint32_t holds_ = 0;
    // The stretches not yet over, oldest first; the last is the current one.
    std::deque<Stretch> stretches_;
    uint64_t nextId_ = 1;
    std::vector<Wait> waits_;
    uint64_t nextWait_ = 1;
    // The stretches the channel's own thread has retired lately: a merged event its partners all
    // raised before one ended may still complete on a busy partner's thread, until a stop from
    // outside has waited for that thread (sealUpTo). A fixed ring: retiring allocates nothing.
    struct Over {
        uint64_t ullId; // 0: free or sealed
        uint64_t ullEndNs;
        ZnxEventCallback pfnCallback;
        void* pvContext;
    };
    static constexpr size_t kOverKept = 64;
    std::array<Over, kOverKept> over_{};
    size_t overNext_ = 0;
};
