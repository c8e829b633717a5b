// Raising the calling thread's scheduling priority through its own nice value.
#include "ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int kHighestNiceStep = 10;
}

void RaiseCurrentThreadPriority()
{
    // On Linux every thread has a nice value of its own, set through its thread id.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (nice == -1 && errno != 0)
        nice = 0;
    int target = nice - kHighestNiceStep;
    if (target < -20)
        target = -20;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), target);
}
