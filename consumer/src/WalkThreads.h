// The device-list walk's threads as the program's end meets them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// A producer's walk runs on a thread of its own, which a refresh may give up while it is inside the
// producer; the program may end then, or while a refresh runs. The program's end (an exit handler) first
// asks every walk to stop and waits, up to a bound, until the walks' threads and the refreshes' callers
// have left the consumer: each then ends with everything it uses still whole. A thread still inside a
// producer after that bound is left there, with its producer loaded and its modules open: when its call
// returns, it stops in that call's end (CallEnded) for good, touching nothing the program's end
// destroys. The exit handler goes on once no counted thread is left in the consumer's own code outside
// a producer call (up to the same bound again).
//
// A refresh's caller (other than the thread that ends the program) that comes back from its refresh
// after the program's end began stays there too: its own code, and the factory it may hold the last
// reference to, would run on while the program's statics go.
//
// Contract: any thread may call every member. Enter and Leave bracket a walk's thread, Enter and
// LeaveRefresh a refresh's caller; CallBegins and CallEnded bracket each call into a producer on a walk's thread. Arm is called
// after whatever a walk's thread may use has been made: the exit handler runs before the statics made
// before it are destroyed, after those made later. The record itself is never destroyed.
class WalkThreads {
public:
    static WalkThreads& Instance();

    // Registers the exit handler, waiting up to `bound` (the longest asked for), unless it was registered
    // after the last producer load: the last registered runs first. The registration it replaces is
    // taken back, so that a program refreshing for ever keeps a bounded list of exit handlers.
    void Arm(std::chrono::milliseconds bound);
    // True once the program's end has begun: every walk stops, as on an abort.
    bool Ending();

    void Enter();
    void Leave();
    // Leave for a refresh's caller: once the program's end has begun, a caller other than the thread
    // that ends the program does not return.
    void LeaveRefresh();
    void CallBegins();
    // Never returns once the program's end has gone on without this thread.
    void CallEnded();

    // Counted threads (for tests): running in the consumer or inside a producer.
    size_t Running();

private:
    WalkThreads() = default;
    // The exit handler of the registration `token` names (an address of m_tokens: the C library's key
    // for taking it back): it does nothing once retired.
    static void AtExit(void* token);
    static void AtUnload();
    void Register(int token);
    void Retire(int token);
    void WaitForThreads();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_bound{0};
    size_t m_running = 0;    // entered, not yet left
    size_t m_inProducer = 0; // of those, inside a producer call
    bool m_armed = false;
    uint64_t m_loadsArmed = 0;
    // Registrations, made and taken back under m_armMutex alone: the C library runs a registration's
    // handler as it takes it back, and the handler takes m_mutex.
    std::mutex m_armMutex;
    char m_tokens[2] = {};
    std::atomic<bool> m_live[2] = {};
    int m_registered = -1;    // which of m_tokens is registered now; -1 none yet
    bool m_holesBelow = false; // a registration was taken back below the one in place
    bool m_ending = false;
    std::thread::id m_exitingThread;
    bool m_leftBehind = false; // the program's end goes on without the threads still running
};
