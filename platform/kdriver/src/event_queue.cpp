// Event queue of a DMA channel: 48-byte event records and the waits that take them.
#include "event_queue.h"

#include <algorithm>
#include <cstring>

namespace vhkd::detail {

// Two passes, so a record with several bits either passes with each of them booked or is refused
// with none booked.
bool EventQueue::moderate(uint32_t bits)
{
    const auto now = std::chrono::steady_clock::now();
    const auto tolerance = kModerationBurst * kModerationInterval;
    for (uint32_t b = 0; b < 32; ++b)
        if ((bits >> b & 1) && due_[b] > now + tolerance)
            return false;
    // Starting from now when the due time has passed keeps a long idle spell from saving up more
    // than the burst.
    for (uint32_t b = 0; b < 32; ++b)
        if (bits >> b & 1)
            due_[b] = std::max(due_[b], now) + kModerationInterval;
    return true;
}

// One counted bit makes the whole record Counted, whatever else it carries. Line needs line bits
// alone: LineStart with a frame bit is Frame.
EventQueue::Class EventQueue::classOf(uint32_t bits)
{
    if (bits & kCountedBits)
        return Counted;
    return (bits & ~kLineBits) == 0 ? Line : Frame;
}

void EventQueue::push(const EventRecord& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Class kind = classOf(record.interruptBits);
    // Moderation comes before the look at the waits, so a refused record is dropped even while a
    // wait is pending.
    if (kind != Counted && !moderate(record.interruptBits)) {
        ++dropped_;
        return;
    }
    // A wait is kept only when the ring is empty, so handing the record over directly cannot
    // overtake an older one.
    if (!waits_.empty()) {
        Wait wait = std::move(waits_.front());
        waits_.erase(waits_.begin());
        // Written under the queue lock: a cancel cannot overtake the copy.
        std::memcpy(wait.out, &record, sizeof record);
        wait.completion->complete(status::Success, sizeof record);
        return;
    }
    const size_t limit = kind == Counted ? kCapacity : kFoldLimit;
    if (queuedOf_[kind] >= limit) {
        ++dropped_;
        return;
    }
    // Also true for the first record, when both are 0: the ring becomes 16 long before anything is
    // taken modulo its size.
    if (count_ == records_.size()) {
        // Full ring: unrolled into a larger one, oldest first.
        std::vector<EventRecord> larger(std::max<size_t>(16, 2 * records_.size()));
        // With head_ at 5 in a full ring of 16, slots 5 to 15 are copied first, then 0 to 4.
        for (size_t i = 0; i < count_; ++i)
            larger[i] = records_[(head_ + i) % records_.size()];
        records_.swap(larger);
        head_ = 0;
    }
    records_[(head_ + count_) % records_.size()] = record;
    ++count_;
    ++queuedOf_[kind];
}

NtStatus EventQueue::wait(uint64_t port, void* out, uint32_t outSize,
                          const std::shared_ptr<Completion>& completion, uint64_t& bytes)
{
    bytes = 0;
    if (!out || outSize < sizeof(EventRecord))
        return status::BufferTooSmall;
    std::lock_guard<std::mutex> lock(mutex_);
    // A remembered cancel goes before queued records, which stay for the next wait. The buffer
    // check above returns earlier, so a short buffer does not use the cancel up.
    if (cancelled_.erase(port))
        return status::ThreadIsTerminating;
    if (count_ > 0) {
        // Must use the same classification as push, or the class count drifts away from what is
        // queued.
        --queuedOf_[classOf(records_[head_].interruptBits)];
        std::memcpy(out, &records_[head_], sizeof(EventRecord));
        head_ = (head_ + 1) % records_.size();
        --count_;
        bytes = sizeof(EventRecord);
        return status::Success;
    }
    // Set under the queue lock, so a remove() arriving now blocks until the wait is in the list
    // and finds it.
    completion->setCanceller(weak_from_this());
    waits_.push_back(Wait{port, out, completion});
    return status::Pending;
}

// Finds nothing when push, cancel or abortAll already took the wait; the completion is then left
// alone.
void EventQueue::remove(const Completion* completion)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = waits_.begin(); it != waits_.end(); ++it) {
        if (it->completion.get() == completion) {
            // Keeps the completion alive after its entry is erased.
            auto c = it->completion;
            waits_.erase(it);
            c->complete(status::Cancelled, 0);
            return;
        }
    }
}

void EventQueue::cancel(uint64_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    for (auto it = waits_.begin(); it != waits_.end();) {
        if (it->port == port) {
            it->completion->complete(status::ThreadIsTerminating, 0);
            it = waits_.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (!found)
        cancelled_.insert(port);
}

// Queued records stay; clear() is what discards them.
void EventQueue::abortAll(NtStatus result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& w : waits_)
        w.completion->complete(result, 0);
    waits_.clear();
    cancelled_.clear();
}

// Pending waits, remembered cancels and the dropped count survive; the ring keeps its storage.
void EventQueue::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = count_ = 0;
    // Has to go to zero along with count_, or an empty ring would still count against the limits.
    queuedOf_.fill(0);
    due_.fill({}); // a new run starts with its whole burst
}

// Otherwise a leftover cancel would end the first wait of a later port with the same number.
void EventQueue::portClosed(uint64_t port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_.erase(port);
}

size_t EventQueue::queued() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

size_t EventQueue::pendingWaits() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_.size();
}

// Total of records refused by moderation and by the class limits.
uint64_t EventQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

} // namespace vhkd::detail
