// The events a channel keeps for check-and-wait while its run or pause has no callback: the event
// thread puts each here and goes on reading the driver's records (so the board's fills go on being
// booked however long the client takes), and ZNX_CHECK_AND_WAIT and ZNX_CHECK_AND_RETURN take them,
// oldest first.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct SxnHeldEvent {
    uint32_t ulBits;
    uint64_t ullStretch; // the run or pause it was raised in (sxn_event_runs)
    uint64_t ullEpoch;   // the ring generation its bookkeeping saw
    uint64_t ullIsrNs;
    uint64_t ullDpcNs;
    // A merged event queued behind the withdrawn ones: when its last partner raised it; 0 for an
    // event that was kept.
    uint64_t ullMergedNs = 0;
};

// At most this many events are kept: a client that never asks (it polls its buffers beside
// interrupts it does not take) costs no more. Beyond it the two oldest become one event of their
// bits together when one run or pause raised both, as a backlog behind a stop is folded (no kind
// of the run's events is lost); the oldest alone of a run or pause that has ended since goes.
constexpr size_t kSxnHeldEventsKept = 256;

class SxnHeldEvents {
public:
    enum class Taken { Event, None, Closing };

    void hold(const SxnHeldEvent& event);
    // The oldest event's bits. With `bWait`, blocks until one is held or `closing` answers true
    // (wakeWaiters asks it again); without, None when nothing is held.
    Taken take(bool bWait, const std::function<bool()>& closing, uint32_t* pulBits);
    // The channel closes: every waiter asks `closing` again.
    void wakeWaiters();
    // Takes every event held back: those raised in stretch `ullDeliver` (a callback was set for
    // it, which takes them) for the event thread to decide their fate again, the others (of a run or
    // pause that is over; all of them with 0) dropped. Whether any went to the event thread.
    bool withdraw(uint64_t ullDeliver);
    // For the event thread: the events withdrawn for it (false when none left), oldest first. The
    // thread asks again until none is left: until then it is handing them out.
    bool takeWithdrawn(std::vector<SxnHeldEvent>* pEvents);
    // A merged event completed on another thread while the channel's event thread has withdrawn events
    // to hand out goes behind them (true), so the callback gets them first; false when there are none.
    bool queueBehindWithdrawn(const SxnHeldEvent& event);

private:
    std::mutex mutex_;
    std::condition_variable held_;
    // A ring that keeps its storage: holding an event allocates nothing.
    std::array<SxnHeldEvent, kSxnHeldEventsKept> events_{};
    size_t head_ = 0;
    size_t count_ = 0;
    std::vector<SxnHeldEvent> withdrawn_;
    // Withdrawn events not yet all handed out (set by withdraw, cleared once the event thread finds
    // none left); read without the lock on every record.
    std::atomic<bool> anyWithdrawn_{false};
};
