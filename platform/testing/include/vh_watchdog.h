// A watchdog for calls that may hang: a hang ends the test program with a message instead of
// stalling the test run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace vhtest {

// Runs work and waits at most `seconds` for it; a call still running then is a hang, which aborts
// the process.
inline void endsWithin(int seconds, const std::function<void()>& work)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; })) {
            std::fprintf(stderr, "hang: the call did not return within %d s\n", seconds);
            std::abort();
        }
    });
    work();
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
}

} // namespace vhtest
