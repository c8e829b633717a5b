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

    // Ends the loop and waits for the thread; true once it has ended. On its own thread (one of the
    // handler's callbacks) it cannot wait: false, and the thread, once the callback has returned, lets
    // go of the handler (which unregisters its event) and then calls whenEnded.
    bool Stop(std::function<void()> whenEnded = nullptr);
    // The listener's thread, on which its handler's callbacks run.
    std::thread::id ThreadId() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
