// SIGXFSZ blocked on the writing thread and a signal its writes raised taken away afterwards.
#include "vh_size_signal.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace vhfile {

namespace {

sigset_t SizeSignalOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    return set;
}

bool SizeSignalPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

} // namespace

SizeSignalGuard::SizeSignalGuard()
{
    const sigset_t only = SizeSignalOnly();
    m_blocked = ::pthread_sigmask(SIG_BLOCK, &only, &m_previousMask) == 0;
    m_pendingBefore = m_blocked && SizeSignalPending();
}

SizeSignalGuard::~SizeSignalGuard()
{
    if (!m_blocked)
        return;
    const int savedErrno = errno; // callers read the reason of their failed write after the guard
    if (!m_pendingBefore) {
        // The kernel sends the signal to the thread whose write went past the limit: it waits on this
        // thread, which takes it without waiting.
        const sigset_t only = SizeSignalOnly();
        const timespec now{0, 0};
        while (SizeSignalPending() && ::sigtimedwait(&only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    errno = savedErrno;
}

} // namespace vhfile
