// The trace library's use of the OS layer: clock, identities, and the trace lock with its error record.
#include "trace_os.h"

#include "vhl_errinfo.h"
#include "vhl_os.h"

namespace vhtrace {

namespace {

VhlSpinLock* g_traceLock = nullptr;
ErrInfo* g_errInfo = nullptr;

// The error record exists for the lock's reports; nobody shows them.
void ignoreNotify(int32_t, const char*) {}
void ignoreReport(const char*, int32_t, const char*) {}

} // namespace

uint64_t currentTimeNs()
{
    uint64_t ns = 0;
    VHL_TimeNsGet(&ns);
    return ns;
}

uint32_t currentThreadId()
{
    uint32_t id = 0;
    VHL_ThreadIdGet(&id);
    return id;
}

int32_t currentThreadPriority()
{
    int32_t priority = 0;
    VHL_ThreadPriorityGet(&priority);
    return priority;
}

uint32_t currentProcessId()
{
    uint32_t id = 0;
    VHL_ProcessIdGet(&id);
    return id;
}

bool createTraceLock()
{
    if (VHL_ErrInfoCreate(&g_errInfo, ignoreNotify, ignoreReport) != ZNX_STATUS_OK) {
        if (g_errInfo != nullptr)
            VHL_ErrInfoDestroy(&g_errInfo);
        return false;
    }
    if (VHL_SpinLockCreate(&g_traceLock, "VHL Trace Lock", g_errInfo) != ZNX_STATUS_OK) {
        VHL_ErrInfoDestroy(&g_errInfo);
        return false;
    }
    return true;
}

void destroyTraceLock()
{
    if (g_traceLock != nullptr)
        VHL_SpinLockDestroy(&g_traceLock, g_errInfo);
    if (g_errInfo != nullptr)
        VHL_ErrInfoDestroy(&g_errInfo);
}

bool acquireTraceLock()
{
    return g_traceLock != nullptr && VHL_SpinLockAcquire(g_traceLock, g_errInfo) == ZNX_STATUS_OK;
}

void releaseTraceLock()
{
    VHL_SpinLockRelease(g_traceLock, g_errInfo);
}

} // namespace vhtrace
