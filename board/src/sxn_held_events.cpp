// The events kept for check-and-wait, and what a handler set or a close does with them.
#include "sxn_held_events.h"

#include <utility>

void SxnHeldEvents::hold(const SxnHeldEvent& event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == events_.size()) {
            // Full: the oldest goes into the one after it, which keeps its own place and times.
            const uint32_t oldest = events_[head_].ulBits;
            head_ = (head_ + 1) % events_.size();
            --count_;
            events_[head_].ulBits |= oldest;
        }
        events_[(head_ + count_) % events_.size()] = event;
        ++count_;
    }
    held_.notify_one();
}

SxnHeldEvents::Taken SxnHeldEvents::take(bool bWait, const std::function<bool()>& closing, uint32_t* pulBits)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (bWait)
        held_.wait(lock, [&] { return count_ > 0 || closing(); });
    if (closing())
        return Taken::Closing;
    if (count_ == 0)
        return Taken::None;
    if (pulBits != nullptr)
        *pulBits = events_[head_].ulBits;
    head_ = (head_ + 1) % events_.size();
    --count_;
    return Taken::Event;
}

void SxnHeldEvents::wakeWaiters()
{
    // Under the lock: a waiter between its question and its wait still hears this.
    std::lock_guard<std::mutex> lock(mutex_);
    held_.notify_all();
}

bool SxnHeldEvents::withdraw(bool bDeliver)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool any = count_ > 0;
    for (; count_ > 0; --count_) {
        if (bDeliver)
            withdrawn_.push_back(events_[head_]);
        head_ = (head_ + 1) % events_.size();
    }
    if (!withdrawn_.empty())
        anyWithdrawn_.store(true, std::memory_order_release);
    return any;
}

bool SxnHeldEvents::takeWithdrawn(std::vector<SxnHeldEvent>* pEvents)
{
    if (!anyWithdrawn_.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    pEvents->clear();
    std::swap(*pEvents, withdrawn_);
    anyWithdrawn_.store(false, std::memory_order_release);
    return !pEvents->empty();
}
