// Watches the library calls a test makes, on any thread: a call that has not returned within the
// hang limit ends the process, naming the call (and what the test adds, such as its seed), so that
// a hang fails at once instead of at the test's time-out. It also keeps the longest call.
#pragma once

#include "vh_rounds.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace znxtest {

// The longest a call may take where the contract bounds it: 2 s, more under the sanitizers.
inline double callLimitSeconds()
{
#ifdef VH_ROUNDS_INSTRUMENTED
    return 10.0;
#else
    return 2.0;
#endif
}

// Polls `done` until it holds or `seconds` have passed (a generous deadline); whether it held.
template <typename Condition> bool waitFor(Condition done, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class CallWatch {
public:
    // `note` follows the hang message; a hung process is left `pauseSeconds` for a debugger.
    explicit CallWatch(int hangSeconds, std::string note = {}, int pauseSeconds = 0)
        : hangSeconds_(hangSeconds), note_(std::move(note)), pauseSeconds_(pauseSeconds)
    {
        for (auto& s : slots_)
            s.began.store(0);
        watcher_ = std::thread([this] { watch(); });
    }
    ~CallWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

    // Runs `call` (returning a status) under watch as `name`.
    template <typename Call> uint32_t operator()(const char* name, Call call)
    {
        Slot& s = slot();
        const int64_t began = nowUs();
        s.name.store(name);
        s.began.store(began);
        const uint32_t status = call();
        const int64_t took = nowUs() - began;
        s.began.store(0);
        int64_t longest = longestUs_.load();
        while (took > longest && !longestUs_.compare_exchange_weak(longest, took)) {
        }
        if (took > longest)
            longestName_.store(name);
        return status;
    }
    double longestSeconds() const { return static_cast<double>(longestUs_.load()) / 1e6; }
    const char* longestName() const { return longestName_.load(); }

private:
    struct Slot {
        std::atomic<int64_t> began;
        std::atomic<const char*> name{""};
    };
    static int64_t nowUs()
    {
        // Never 0: that marks a free slot.
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count() +
               1;
    }
    // Each thread keeps its slot for as long as it calls through this watch.
    Slot& slot()
    {
        thread_local size_t index = 0;
        thread_local const CallWatch* owner = nullptr;
        if (owner != this) {
            owner = this;
            index = next_.fetch_add(1) % slots_.size();
        }
        return slots_[index];
    }
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return over_; })) {
            for (Slot& s : slots_) {
                const int64_t began = s.began.load();
                if (began != 0 && nowUs() - began > int64_t(hangSeconds_) * 1000000) {
                    std::fprintf(stderr, "hang: %s did not return within %d s%s\n", s.name.load(),
                                 hangSeconds_, note_.c_str());
                    std::this_thread::sleep_for(std::chrono::seconds(pauseSeconds_));
                    std::abort();
                }
            }
        }
    }

    const int hangSeconds_;
    const std::string note_;
    const int pauseSeconds_;
    std::array<Slot, 64> slots_;
    std::atomic<size_t> next_{0};
    std::atomic<int64_t> longestUs_{0};
    std::atomic<const char*> longestName_{""};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool over_ = false;
    std::thread watcher_;
};

} // namespace znxtest
