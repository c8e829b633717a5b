// A watchdog for calls that may hang: a hang ends the test program with a message instead of
// stalling the test run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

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

// For a call that must refuse a pipe without opening it: should the call wait in the open after
// all, the pipes' write ends are opened after `seconds`, so that the fault fails the test instead
// of stalling it. finish() ends the watch and says whether a reader had to be let go that way.
class PipeRelease {
public:
    explicit PipeRelease(std::vector<std::string> pipes, int seconds = 60)
        : pipes_(std::move(pipes)), thread_([this, seconds] { watch(seconds); })
    {
    }
    PipeRelease(const PipeRelease&) = delete;
    PipeRelease& operator=(const PipeRelease&) = delete;
    ~PipeRelease() { finish(); }

    bool finish()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return letGo_;
    }

private:
    void watch(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (!done_) {
            letGo_ = true;
            for (const std::string& pipe : pipes_) {
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::string> pipes_;
    std::atomic<bool> done_{false};
    std::atomic<bool> letGo_{false};
    std::thread thread_;
};

} // namespace vhtest
