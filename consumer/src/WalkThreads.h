// The device-list walk's threads as the program's end meets them.
#pragma once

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
    // after the last producer load: the last registered runs first.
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
    static void AtExit();
    void WaitForThreads();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_bound{0};
    size_t m_running = 0;    // entered, not yet left
    size_t m_inProducer = 0; // of those, inside a producer call
    bool m_armed = false;
    uint64_t m_loadsArmed = 0;
    bool m_ending = false;
    std::thread::id m_exitingThread;
    bool m_leftBehind = false; // the program's end goes on without the threads still running
};
