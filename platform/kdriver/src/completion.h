// Completion state of one request: result, waiting, and cancelling a pending request.
#pragma once

#include "vh_kdriver_wire.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vhkd::detail {

class Completion {
public:
    // Arms the record for a new request.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = false;
        status_ = status::Pending;
        bytes_ = 0;
        canceller_ = nullptr;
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
            canceller_ = nullptr;
        }
        cv_.notify_all();
    }

    // Set by the device that keeps the request pending: removes it from the
    // device's queue and completes it, so that nothing is written afterwards.
    void setCanceller(std::function<void()> canceller)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        canceller_ = std::move(canceller);
    }

    void cancel()
    {
        std::function<void()> canceller;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (done_)
                return;
            canceller = canceller_;
        }
        if (canceller)
            canceller();
        else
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
    std::function<void()> canceller_;
};

} // namespace vhkd::detail
