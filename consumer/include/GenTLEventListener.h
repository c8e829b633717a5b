// A thread that loops on one event handler until it is stopped.
#pragma once

#include "GenTLEventHandler.h"

#include <atomic>
#include <cstdint>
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

    // Ends the loop and waits for the thread (on its own thread: ends it without waiting).
    void Stop();
    // Whether the caller runs on the listener's thread (in one of its handler's callbacks).
    bool IsOwnThread() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
