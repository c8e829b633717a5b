// One producer's share of the device-list walk as the walking thread and the producer's own thread
// share it: what was found and met, the reports, and the call into the producer now under way.
#pragma once

#include "DeviceLocation.h"
#include "QualifiedError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Contract: the producer's thread alone calls Step, Found, Met, Report, Fail and Finish; the walking
// thread alone calls WaitUntilSettled, GiveUp and the Take operations. Each takes the record's lock
// only for itself, never while the producer runs. Once given up, the producer's thread records nothing
// more that the walk would read (Step throws Stopped before and after the call under way) and only
// lets the producer's modules go, on its own, while the walking thread has moved on.
class ProducerWalk {
public:
    // Thrown by Step on the producer's thread when the walk is to end there.
    struct Stopped {};

    enum class Outcome { Finished, Aborted, Unanswered };

    // Runs one call into the producer (a wrapper operation) as the step named, timed from now. Throws
    // Stopped instead when the walk was given up or aborted, before the call and after it.
    template <class Call> auto Step(const std::string& step, const std::atomic<bool>& abort, Call&& call)
    {
        Begin(step, abort);
        struct EndStep {
            ProducerWalk& walk;
            ~EndStep() { walk.EndCall(); }
        } end{*this};
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            CheckGoOn(abort);
        } else {
            auto result = call();
            CheckGoOn(abort);
            return result;
        }
    }

    void Found(DeviceLocation location)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_found.push_back(std::move(location));
    }
    void Met(uint32_t kind, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.emplace_back(kind, name);
    }
    void Report(CQualifiedError error)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(std::move(error));
    }
    // A failure the walk does not guard: it leaves the walk on the walking thread.
    void Fail(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::move(failure);
    }
    // The producer's thread has let go of every module of the producer; true when the walk had given
    // it up by then (the caller is long gone).
    bool Finish(bool aborted)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_aborted = aborted;
        m_changed.notify_all();
        return m_givenUp;
    }

    // Waits until the producer's thread finished, the program asked for an abort, or the thread has
    // made no progress (begun or ended no call) for longer than the deadline. On Unanswered the step under
    // way is in `step`; on Aborted the producer's thread may still run: the walk is given up either way (call
    // GiveUp while nothing else changes).
    Outcome WaitUntilSettled(const std::atomic<bool>& abort, std::chrono::milliseconds deadline,
                             std::string& step)
    {
        // The abort flag has no signal of its own: it is polled this often while the producer works.
        constexpr std::chrono::milliseconds kAbortPoll(50);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_finished)
                return m_aborted ? Outcome::Aborted : Outcome::Finished;
            if (abort.load())
                return Outcome::Aborted;
            // Between calls the thread runs its own short work, or lets modules go (each a call into
            // the producer as well): the deadline counts from the last call begun or ended.
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastProgress >= deadline) {
                step = m_inCall ? m_step : "after " + m_step;
                return Outcome::Unanswered;
            }
            m_changed.wait_until(lock, std::min(now + kAbortPoll, m_lastProgress + deadline));
        }
    }
    // Ends the walk of the producer: whatever its thread meets next is not taken. Returns false when
    // the thread finished meanwhile (nothing of the producer runs any more).
    bool GiveUp()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_givenUp = true;
        return !m_finished;
    }

    // What the producer's thread recorded; read by the walking thread once the walk settled.
    std::list<DeviceLocation> TakeFound()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_found);
    }
    std::vector<std::pair<uint32_t, std::string>> TakeNames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_names);
    }
    std::vector<CQualifiedError> TakeReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_reports);
    }
    std::exception_ptr TakeFailure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_failure);
    }

private:
    void Begin(const std::string& step, const std::atomic<bool>& abort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_givenUp || abort.load())
            throw Stopped{};
        m_step = step;
        m_inCall = true;
        m_lastProgress = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }
    void EndCall()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inCall = false;
        m_lastProgress = std::chrono::steady_clock::now();
    }
    void CheckGoOn(const std::atomic<bool>& abort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_givenUp || abort.load())
            throw Stopped{};
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inCall = false;
    std::string m_step = "starting";
    std::chrono::steady_clock::time_point m_lastProgress = std::chrono::steady_clock::now();
    bool m_finished = false;
    bool m_aborted = false;
    bool m_givenUp = false;
    std::list<DeviceLocation> m_found;
    std::vector<std::pair<uint32_t, std::string>> m_names;
    std::vector<CQualifiedError> m_reports;
    std::exception_ptr m_failure;
};
