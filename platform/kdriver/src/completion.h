// Completion state of one request: result, waiting, and cancelling a pending request.
#pragma once

#include "vh_kdriver_wire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vhkd::detail {

class Completion;

// What keeps a request pending: takes it out and completes it when the request is cancelled.
class PendingQueue {
public:
    virtual void remove(const Completion* completion) = 0;

protected:
    ~PendingQueue() = default;
};

class Completion {
public:
    // Arms the record for a new request.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = false;
        status_ = status::Pending;
        bytes_ = 0;
        canceller_.reset();
        queued_ = false;
    }

    // The first completion wins; later ones are ignored.
    void complete(NtStatus result, uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_)
                return;
            done_ = true;
            status_ = result;
            bytes_ = bytes;
            canceller_.reset();
            queued_ = false;
        }
        cv_.notify_all();
    }

    // Set by the device that keeps the request pending: a cancel removes it from
    // that queue, which completes it, so that nothing is written afterwards. Held
    // weakly: a queue that is gone has nothing left to write.
    void setCanceller(std::weak_ptr<PendingQueue> queue)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        canceller_ = std::move(queue);
        queued_ = true;
    }

    void cancel()
    {
        std::shared_ptr<PendingQueue> queue;
        bool queued = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_)
                return;
            queued = queued_;
            queue = canceller_.lock();
        }
        if (queue)
            queue->remove(this);
        else if (!queued)
            complete(status::Cancelled, 0);
    }

    bool wait(uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (timeoutMs == 0xFFFFFFFF) {
            cv_.wait(lock, [this] { return done_; });
            return true;
        }
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
    }

    bool isComplete() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }
    NtStatus status() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return status_;
    }
    uint64_t bytes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = true;
    NtStatus status_ = status::Success;
    uint64_t bytes_ = 0;
    std::weak_ptr<PendingQueue> canceller_;
    bool queued_ = false; // a canceller was set for the pending request
};

} // namespace vhkd::detail
