// The events kept for check-and-wait, and what a handler set or a close does with them.
#include "sxn_held_events.h"

#include <utility>

void SxnHeldEvents::hold(const SxnHeldEvent& event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == events_.size()) {
            // Full: the oldest goes into the one after it (which keeps its own place and times) when
            // both were raised in one run or pause; one alone of a run or pause that has ended since
            // goes (a handler set would drop it, and no event of it may come to a later run's).
            const SxnHeldEvent oldest = events_[head_];
            head_ = (head_ + 1) % events_.size();
            --count_;
            if (events_[head_].ullStretch == oldest.ullStretch)
                events_[head_].ulBits |= oldest.ulBits;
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

bool SxnHeldEvents::withdraw(uint64_t ullDeliver)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bool any = false;
    for (; count_ > 0; --count_) {
        if (ullDeliver != 0 && events_[head_].ullStretch == ullDeliver) {
            withdrawn_.push_back(events_[head_]);
            any = true;
        }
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
    if (!pEvents->empty())
        return true;
    anyWithdrawn_.store(false, std::memory_order_release);
    return false;
}

bool SxnHeldEvents::queueBehindWithdrawn(const SxnHeldEvent& event)
{
    if (!anyWithdrawn_.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!anyWithdrawn_.load(std::memory_order_relaxed))
        return false;
    withdrawn_.push_back(event);
    return true;
}
