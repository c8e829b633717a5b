// Listener tests' guards: a deadline that ends a row which hangs, and a bounded poll.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace consumer_test {

// Ends the program when a row has not ended long after it should have: a deadlock between listener
// threads cannot be undone from outside, and the row must not hang the run.
class RowDeadline {
public:
    explicit RowDeadline(std::string row) : m_row(std::move(row))
    {
        m_thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_wake.wait_for(lock, std::chrono::seconds(120), [this] { return m_ended; })) {
                std::fprintf(stderr,
                             "Row \"%s\" did not end within 120 s: the listeners wait for each other\n",
                             m_row.c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
    ~RowDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::string m_row;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::thread m_thread;
};

// The test's callbacks under way. A listener stopped from another listener's thread ends its
// registration at once and may still be in its callback afterwards: whatever a round shares with
// its callbacks stays until every callback has returned. A callback counts itself in before it looks
// at the round, and the test clears the round before it waits.
inline std::atomic<int>& CallbacksUnderWay()
{
    static std::atomic<int> count{0};
    return count;
}
struct InCallback {
    InCallback() { ++CallbacksUnderWay(); }
    ~InCallback() { --CallbacksUnderWay(); }
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;
};

// Polls until the condition holds or `seconds` have gone by.
inline bool WaitUpTo(const std::function<bool()>& condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Whether every callback of the test returned within `seconds`.
inline bool CallbacksReturned(int seconds)
{
    return WaitUpTo([] { return CallbacksUnderWay() == 0; }, seconds);
}

} // namespace consumer_test
