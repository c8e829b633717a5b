// One producer's walk as its own thread makes it and the refreshes that wait for it share it: what was
// found and met, the reports, and the call into the producer now under way.
#pragma once

#include "DeviceLocation.h"
#include "ProducerCallWatch.h"
#include "QualifiedError.h"
#include "WalkThreads.h"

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

// Contract:
// - The producer's thread alone (the walk's own, started by the refresh that found no walk of the
//   producer under way) runs the walk: Step, Found, Met, Report, Fail and Finish; it is this record's
//   ProducerCallWatch, so every call into the producer it makes (dlopen and dlclose included) is timed
//   by CallBegins and CallEnded, which may keep the thread for good at the program's end (WalkThreads).
// - Any number of refreshing threads wait for one walk at once: WaitUntilSettled, GiveUp and the
//   Copy operations. A refresh that finds the producer's walk under way waits for that one rather than
//   start another, so each producer has one walk's thread at a time; one given up is not waited for.
// - The answer deadline bounds each call: a walk is unanswered once a call (or the thread's own work
//   between calls) has run longer than the deadline since the last call began or ended. The refresh's
//   own end bounds the wait in all. Either gives the walk up for everyone; its thread then stops at
//   the next step (Step throws Stopped before and after the call under way), lets the producer's
//   modules go on its own, and finishes.
// - Each member takes the record's lock only for itself, never while the producer runs; waiters wait
//   on its condition, so the thread's progress, its end and a give-up wake them.
class ProducerWalk final : public ProducerCallWatch {
public:
    // Thrown by Step on the producer's thread when the walk is to end there.
    struct Stopped {};

    enum class Outcome { Finished, Aborted, Unanswered, Overdue };

    // Runs one step of the walk (a wrapper operation, making any number of calls into the producer)
    // under the name given. Throws Stopped instead when the walk was given up or aborted, before the
    // step and after it.
    template <class Call> auto Step(const std::string& step, const std::atomic<bool>& abort, Call&& call)
    {
        Begin(step, abort);
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            CheckGoOn(abort);
        } else {
            auto result = call();
            CheckGoOn(abort);
            return result;
        }
    }

    void CallBegins() noexcept override
    {
        WalkThreads::Instance().CallBegins();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_callsInFlight;
        m_lastProgress = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }
    void CallEnded() noexcept override
    {
        WalkThreads::Instance().CallEnded();
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_callsInFlight;
        m_lastProgress = std::chrono::steady_clock::now();
        m_changed.notify_all();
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
    // A failure the walk does not guard: it leaves the walk on the waiting threads.
    void Fail(std::exception_ptr failure)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = std::move(failure);
    }
    // The producer's thread has let go of every module of the producer.
    void Finish(bool stopped)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_aborted = stopped;
        m_changed.notify_all();
    }
    bool GivenUp()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_givenUp;
    }

    // Waits until the producer's thread finished, the walk was given up (by this waiter or another),
    // an abort was asked for or the program's end began, the walk made no progress for longer than the
    // deadline, or `until` came. On Unanswered and Overdue the step under way is in `step`, and the walk
    // is given up, unless its thread finished just then (then Finished).
    Outcome WaitUntilSettled(const std::atomic<bool>& abort, std::chrono::milliseconds deadline,
                             std::chrono::steady_clock::time_point until, std::string& step)
    {
        // Neither the abort flag nor the program's end has a signal of its own: they are polled this often.
        constexpr std::chrono::milliseconds kAbortPoll(50);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_givenUp) {
                step = m_givenUpStep;
                return m_givenUpOutcome;
            }
            if (m_finished)
                return m_aborted ? Outcome::Aborted : Outcome::Finished;
            if (StopAsked(abort))
                return Outcome::Aborted;
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastProgress >= deadline || now >= until) {
                m_givenUp = true;
                m_givenUpStep = m_callsInFlight ? m_step : "after " + m_step;
                m_givenUpOutcome = now - m_lastProgress >= deadline ? Outcome::Unanswered : Outcome::Overdue;
                m_changed.notify_all();
                continue;
            }
            m_changed.wait_until(lock, std::min({now + kAbortPoll, m_lastProgress + deadline, until}));
        }
    }

    // What the producer's thread recorded; read by each waiting thread once the walk settled.
    std::list<DeviceLocation> CopyFound()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_found;
    }
    std::vector<std::pair<uint32_t, std::string>> CopyNames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }
    std::vector<CQualifiedError> CopyReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    std::exception_ptr CopyFailure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

    // Whether the walks are to stop: an abort was asked for, or the program's end began.
    static bool StopAsked(const std::atomic<bool>& abort) { return abort.load() || WalkThreads::Instance().Ending(); }

private:
    void Begin(const std::string& step, const std::atomic<bool>& abort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_givenUp || StopAsked(abort))
            throw Stopped{};
        m_step = step;
        m_lastProgress = std::chrono::steady_clock::now();
        m_changed.notify_all();
    }
    void CheckGoOn(const std::atomic<bool>& abort)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_givenUp || StopAsked(abort))
            throw Stopped{};
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_callsInFlight = 0;
    std::string m_step = "starting";
    std::chrono::steady_clock::time_point m_lastProgress = std::chrono::steady_clock::now();
    bool m_finished = false;
    bool m_aborted = false;
    bool m_givenUp = false;
    Outcome m_givenUpOutcome = Outcome::Unanswered;
    std::string m_givenUpStep;
    std::list<DeviceLocation> m_found;
    std::vector<std::pair<uint32_t, std::string>> m_names;
    std::vector<CQualifiedError> m_reports;
    std::exception_ptr m_failure;
};
