// CWaitKills: the kills of the waits on one event object. Each kill ends one wait: the oldest wait
// in progress that no kill has ended yet, or, when every wait in progress is ended already (or none
// runs), the next wait to begin. Two consumer threads waiting on one object are thus both ended by
// two kills, whichever comes first. The owner's lock guards it; the owner wakes every waiter after
// a kill, as only the wait that the kill ended leaves.
#pragma once

#include <cstdint>

namespace GenICam_GenTL {
namespace Client {

// Each wait links itself into the list for exactly its own lifetime (its destructor unlinks it), so
// the address of a waiter's local never outlives it; the optimiser's dangling-pointer check cannot
// see the destructor and would say otherwise.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
class CWaitKills {
public:
    // One wait, registered for its whole length (owner's lock held at its construction, its end and
    // each Killed call; released while it sleeps).
    class Wait {
    public:
        explicit Wait(CWaitKills& kills) : m_kills(kills)
        {
            if (m_kills.m_kept > 0) {
                --m_kills.m_kept;
                m_killed = true;
            }
            m_previous = m_kills.m_last;
            if (m_previous != nullptr)
                m_previous->m_next = this;
            else
                m_kills.m_first = this;
            m_kills.m_last = this;
        }
        ~Wait()
        {
            (m_previous != nullptr ? m_previous->m_next : m_kills.m_first) = m_next;
            (m_next != nullptr ? m_next->m_previous : m_kills.m_last) = m_previous;
        }
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

        bool Killed() const { return m_killed; }

    private:
        friend class CWaitKills;
        CWaitKills& m_kills;
        Wait* m_previous = nullptr;
        Wait* m_next = nullptr;
        bool m_killed = false;
    };

    void Kill()
    {
        for (Wait* w = m_first; w != nullptr; w = w->m_next)
            if (!w->m_killed) {
                w->m_killed = true;
                return;
            }
        ++m_kept;
        ++m_keptEver;
    }

    // Kills kept for waits to come are dropped (the object was unregistered).
    void Forget() { m_kept = 0; }

    // The kills kept so far, for ForgetUpTo.
    uint64_t Mark() const { return m_keptEver; }
    // Drops the kept kills that came up to the mark and keeps those that came after it: a new
    // acquisition drops the kill a consumer left behind with the last one (it stops by setting a
    // flag, killing the wait and joining its grab thread, which may have left on the flag first),
    // but not one that another thread sets while the start is under way. A wait takes the oldest
    // kept kill.
    void ForgetUpTo(uint64_t mark)
    {
        if (m_keptEver - mark < m_kept)
            m_kept = m_keptEver - mark;
    }

private:
    Wait* m_first = nullptr;
    Wait* m_last = nullptr;
    uint64_t m_kept = 0;
    uint64_t m_keptEver = 0; // every kill kept, taken or not: numbers them for ForgetUpTo
};
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

} // namespace Client
} // namespace GenICam_GenTL
