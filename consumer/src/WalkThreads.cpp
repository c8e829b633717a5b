// The walk's threads at the program's end: a bounded wait, then whoever is inside a producer stays there.
#include "WalkThreads.h"

#include "GenTLLibrary.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

WalkThreads& WalkThreads::Instance()
{
    // Never destroyed: a thread left inside a producer waits on it after the program's statics are gone.
    static WalkThreads& threads = *new WalkThreads;
    return threads;
}

void WalkThreads::Arm(std::chrono::milliseconds bound)
{
    std::lock_guard<std::mutex> arming(m_armMutex);
    bool tidy = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bound = std::max(m_bound, bound);
        // Only a producer loaded since the last registration made statics that a later one must
        // come after (a producer's own statics are destroyed with the program's).
        const uint64_t loads = CGenTLLibrary::LoadsSoFar();
        const bool loaded = !m_armed || loads != m_loadsArmed;
        // With no walk under way, no thread of a walk can be inside a producer while the registration
        // is briefly gone; a walk's thread that loads a producer meanwhile registers again after it.
        tidy = m_armed && m_running == 0 && (loaded || m_holesBelow);
        if (!loaded && !tidy)
            return;
        m_loadsArmed = loads;
    }
    const int old = m_registered;
    const int next = old < 0 ? 0 : 1 - old;
    if (tidy) {
        // Taken back first: the C library gives its place, with every free place above it, to the
        // next (it reuses only the places above the last one in use).
        Retire(old);
        Register(next);
        m_holesBelow = false;
    } else {
        // The new one first: from then on one of them always runs at the program's end. The old one's
        // place stays unused until a tidy registration frees the places above it.
        Register(next);
        if (old >= 0) {
            Retire(old);
            m_holesBelow = true;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = true;
}

void WalkThreads::Register(int token)
{
    if (m_registered < 0) {
        // Registered under the keys of m_tokens, which the C library does not know as this module's:
        // should the module that holds this code be unloaded before the program's end, whichever is
        // registered then goes with it (atexit registers under the module's own key: it runs at its unload).
        std::atexit(&WalkThreads::AtUnload);
    }
    m_live[token] = true;
    m_registered = token;
    abi::__cxa_atexit(&WalkThreads::AtExit, &m_tokens[token], &m_tokens[token]);
}

void WalkThreads::Retire(int token)
{
    m_live[token] = false;
    // Runs the handler (which does nothing for a retired registration) and frees its place.
    abi::__cxa_finalize(&m_tokens[token]);
}

bool WalkThreads::Ending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ending;
}

void WalkThreads::Enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_running;
}

void WalkThreads::Leave()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
    m_changed.notify_all();
}

void WalkThreads::LeaveRefresh()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_running;
    m_changed.notify_all();
    if (m_ending && std::this_thread::get_id() != m_exitingThread) {
        // The program ends: the caller's own code, and the factory it may hold the last reference to,
        // would run on while the program's statics go. It stays here (a refresh under way at the end
        // has no result anyone reads).
        for (;;)
            m_changed.wait(lock);
    }
}

void WalkThreads::CallBegins()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_inProducer;
    m_changed.notify_all();
}

void WalkThreads::CallEnded()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_leftBehind) {
        // The program's end no longer waits for this thread: it stays here, inside nothing it destroys.
        for (;;)
            m_changed.wait(lock);
    }
    --m_inProducer;
}

size_t WalkThreads::Running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void WalkThreads::AtUnload()
{
    WalkThreads& threads = Instance();
    std::lock_guard<std::mutex> arming(threads.m_armMutex);
    if (threads.m_registered >= 0)
        threads.Retire(threads.m_registered);
}

void WalkThreads::AtExit(void* token)
{
    WalkThreads& threads = Instance();
    if (threads.m_live[static_cast<char*>(token) - threads.m_tokens].load())
        threads.WaitForThreads();
}

void WalkThreads::WaitForThreads()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_ending)
        return; // an earlier registration ran
    m_ending = true;
    m_exitingThread = std::this_thread::get_id();
    m_changed.wait_for(lock, m_bound, [this] { return m_running == 0; });
    m_leftBehind = true;
    // A thread outside a producer runs the consumer's own short work, or waits for a lock another
    // thread holds inside a producer: the program's end waits for it only so long.
    m_changed.wait_for(lock, m_bound, [this] { return m_running == m_inProducer; });
}
