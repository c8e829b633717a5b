// Who watches a thread's calls into producers. The device-list walk times every call its producer's
// thread makes, and holds that thread back when it returns from a producer after the program's end
// has gone on without it.
#pragma once

class ProducerCallWatch {
public:
    // Around every call into a producer made on a watched thread, dlopen and dlclose included.
    virtual void CallBegins() noexcept = 0;
    // May never return: see WalkThreads.
    virtual void CallEnded() noexcept = 0;

    // This thread's watch; null (the default) for a thread nobody watches.
    static ProducerCallWatch*& OfThisThread() noexcept
    {
        thread_local ProducerCallWatch* watch = nullptr;
        return watch;
    }

protected:
    ~ProducerCallWatch() = default;
};

// One call into a producer, told to this thread's watch (if any) as it begins and ends.
class WatchedProducerCall {
public:
    WatchedProducerCall() noexcept : m_watch(ProducerCallWatch::OfThisThread())
    {
        if (m_watch)
            m_watch->CallBegins();
    }
    ~WatchedProducerCall()
    {
        if (m_watch)
            m_watch->CallEnded();
    }
    WatchedProducerCall(const WatchedProducerCall&) = delete;
    WatchedProducerCall& operator=(const WatchedProducerCall&) = delete;

private:
    ProducerCallWatch* const m_watch;
};
