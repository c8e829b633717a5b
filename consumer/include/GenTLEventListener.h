// A thread that loops on one event handler until it is stopped.
#pragma once

#include "GenTLEventHandler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CGenTLEventListener {
public:
    // Takes the handler over and starts the thread at once.
    CGenTLEventListener(std::unique_ptr<CGenTLEventHandler> handler, std::string name, uint64_t timeoutMs);
    ~CGenTLEventListener();
    CGenTLEventListener(const CGenTLEventListener&) = delete;
    CGenTLEventListener& operator=(const CGenTLEventListener&) = delete;

    // Ends the loop and the registration (Release), then waits for the thread; true once it has ended.
    // Where it may not wait (on its own thread, one of the handler's callbacks, or with `wait` false:
    // on a thread the listener's callback may itself be waiting for, such as any listener thread) it
    // hands the end over: false, and the thread, once its callback has returned, lets go of the
    // handler and then calls whenEnded. Either way the event is unregistered when it returns and the
    // thread makes no producer call any more: the module may be closed at once. A thread that has
    // already left its loop is waited for: it runs no client code.
    bool Stop(std::function<void()> whenEnded = nullptr, bool wait = true);
    // Ends the loop and the registration now, waiting for no callback: only for the producer call the
    // thread has under way on the event, which a kill ends (the handler's Release).
    void Release();
    // Whether the calling thread is the thread of an event listener of the process, whatever module
    // it serves: one that may be in a callback, which another listener's callback may be waiting for.
    static bool OnListenerThread();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_stopped = false; // the first stop did it all: a later one (the destructor's) does nothing
};
