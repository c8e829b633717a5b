// The walk's tests: a call a test holds until it opens the gate, polling, a walk that must return, and
// the fixture of a short answer deadline.
#pragma once

#include "tree_test_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace consumer_test {

inline std::vector<std::string> ListedIds()
{
    std::vector<std::string> ids;
    for (const DeviceLocation& location : CTLFactory::GetInstance()->GetDeviceList())
        ids.push_back(location.devInfo.GetId());
    return ids;
}

// A call that does not return until the test opens the gate; counts the calls that reached it.
class AnswerGate {
public:
    std::function<void()> Hook()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_calls;
            m_changed.wait(lock, [this] { return m_open; });
        };
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_calls = 0;
};

// Polls until the condition holds or `seconds` have gone by.
inline bool PollUntil(const std::function<bool()>& condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the call on a thread of its own; whether it returned within a generous time. One that did
// not is rescued (the test's gates opened) and waited for again; one that still runs cannot be
// undone, and ends the program rather than hang the run.
inline bool CallReturns(const std::function<void()>& call, const std::function<void()>& rescue)
{
    std::atomic<bool> done{false};
    std::thread caller([&] {
        call();
        done = true;
    });
    const bool returned = PollUntil([&] { return done.load(); }, 60);
    if (!returned) {
        rescue();
        if (!PollUntil([&] { return done.load(); }, 60)) {
            std::fprintf(stderr, "The call did not return: it runs without end\n");
            std::_Exit(1);
        }
    }
    caller.join();
    return returned;
}

// One walk, as CallReturns runs it.
inline bool WalkReturns(const std::function<void()>& rescue = [] {})
{
    return CallReturns([] { CTLFactory::GetInstance()->UpdateDeviceList(); }, rescue);
}

class WalkBounds : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        CTLFactory::GetInstance()->SetProducerAnswerDeadline(std::chrono::milliseconds(300));
    }
    void TearDown() override
    {
        CTLFactory::GetInstance()->SetProducerAnswerDeadline(std::chrono::seconds(30));
        TreeTest::TearDown();
    }
    // A second producer with one device, "Good0", listed whatever the first does.
    FixtureCopy& AddGoodProducer()
    {
        FixtureCopy& good = AddProducer("good");
        good.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("Good0")})}; });
        return good;
    }
};

} // namespace consumer_test
