// Event queue of a DMA channel: 48-byte event records and the waits that take them.
#pragma once

#include "completion.h"
#include "vh_virtual_acquisition.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace vhkd::detail {

class EventQueue : public PendingQueue, public std::enable_shared_from_this<EventQueue> {
public:
    // Records the host counts one by one (its capture buffers and lost frames follow them) wait
    // up to kCapacity queued records of their kind. The others are moderated: each of their bits
    // kModerationBurst records at once, one per kModerationInterval on average (2000 a second);
    // and they wait only while fewer than kFoldLimit records of their class are queued. Line
    // records are a class of their own, so that a flood of them never takes the room of the few
    // records each frame brings (frame start and end, triggers, timers).
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kFoldLimit = 256;
    static constexpr uint32_t kCountedBits =
        vboard::irq::Test | vboard::irq::BufferReady | vboard::irq::FrameLost | vboard::irq::CxpError;
    static constexpr uint32_t kLineBits = vboard::irq::LineStart | vboard::irq::LineEnd;
    static constexpr uint64_t kModerationBurst = vboard::kModerationBurst;
    static constexpr std::chrono::nanoseconds kModerationInterval{vboard::kModerationIntervalNs};

    // Hands the record to the oldest pending wait, or queues it. A record beyond its limits is
    // dropped (counted in dropped()): as with an interrupt whose status bit is still set, it is
    // folded into those already raised. So a flood of line events (a camera's million lines a
    // second) crowds out neither a buffer's record nor a frame's, and does not outrun every host
    // after the driver: a host whose event thread, producer and consumer each take a few thousand
    // events a second keeps up.
    void push(const EventRecord& record);

    // An event wait from port `port`: completes at once with a queued record (or
    // with ThreadIsTerminating when a cancel of that port found no wait), else
    // keeps `completion` pending and returns Pending.
    NtStatus wait(uint64_t port, void* out, uint32_t outSize, const std::shared_ptr<Completion>& completion,
                  uint64_t& bytes);

    // Completes the pending waits of `port` with ThreadIsTerminating; with none
    // pending, the port's next wait completes that way at once (so a cancel that
    // lands between two waits is not lost).
    void cancel(uint64_t port);
    // Completes every pending wait with `result` and forgets cancels.
    void abortAll(NtStatus result);
    void clear();
    // Forgets a port that closed.
    void portClosed(uint64_t port);

    size_t queued() const;
    size_t pendingWaits() const;
    uint64_t dropped() const;

    // Takes a cancelled wait out and completes it as cancelled.
    void remove(const Completion* completion) override;

private:
    struct Wait {
        uint64_t port;
        void* out;
        std::shared_ptr<Completion> completion;
    };

    mutable std::mutex mutex_;
    // Records waiting for a wait, oldest at head_: a ring that keeps its storage, so that the
    // steady flow of events costs no allocation (it grows only while more are queued than ever).
    std::vector<EventRecord> records_;
    size_t head_ = 0, count_ = 0;
    // Queued records per class (counted, frame, line), each within its own limit.
    enum Class { Counted, Frame, Line, kClasses };
    std::array<size_t, kClasses> queuedOf_{};
    static Class classOf(uint32_t bits);
    // The few waits pending (one per event thread): their storage is kept too.
    std::vector<Wait> waits_;
    std::unordered_set<uint64_t> cancelled_;
    uint64_t dropped_ = 0;
    // Per interrupt bit, when its moderated records would be due if each had waited its interval
    // (the earliest next record passes while that lies less than the burst ahead of now).
    std::array<std::chrono::steady_clock::time_point, 32> due_{};

    // Whether the moderation lets a record of `bits` through now; books it if so (mutex held).
    bool moderate(uint32_t bits);
};

} // namespace vhkd::detail
