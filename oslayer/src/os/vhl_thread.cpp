// Threads with a priority, thread and process identities, and the last system error text.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "vhl_internal.h"
#include "vhl_os.h"

namespace {

// How far below the process's nice value the highest thread priority asks to run.
constexpr int kHighestNiceStep = 10;

// What the back end keeps of a running thread; owned through VhlOsThread::pulThread
// from creation until the thread has been joined.
struct OsThread {
    // Filled in by pthread_create on the creating thread, and used later to recognise a thread
    // destroying itself and to join it.
    pthread_t thread{};
    VhlThreadFn function = nullptr;
    void* argument = nullptr;
    int32_t priority = VHL_THREAD_PRIORITY_NORMAL;
    // Guards started and threadId while the new thread hands its id to the creator.
    std::mutex lock;
    std::condition_variable startedSignal;
    // The condition the creator waits for. It is kept as a flag so that a signal sent before the
    // wait begins is not lost.
    bool started = false;
    uint32_t threadId = 0;
};

// Gives the process's nice value, or 0 if it cannot be read. Since -1 is also a valid nice value,
// errno is cleared first and decides whether -1 was an error.
int processNice()
{
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return (nice == -1 && errno != 0) ? 0 : nice;
}

// On Linux the nice value belongs to each thread. A thread asking for the highest
// priority takes a lower nice value when the system allows it; otherwise it stays at
// the priority it was given, which is the normal one.
void raiseToHighest()
{
    // Lower nice values mean more processor time. A process at 0 gives a target of -10; one at -15
    // would give -25, which is raised to -20, the lowest value Linux accepts.
    int target = processNice() - kHighestNiceStep;
    if (target < -20)
        target = -20;
    // The result is ignored on purpose: without the right to lower its nice value, the thread
    // simply runs on as it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(vhl::currentThreadId()), target);
}

// Entry point of every thread made here: it adjusts the priority, publishes its id, and then runs
// the caller's function. The OsThread stays valid throughout, because it is freed only after the
// join.
void* threadMain(void* context)
{
    auto* os = static_cast<OsThread*>(context);
    // Only the highest priority has an effect. Any other value leaves the nice value that the
    // thread inherited from its creator.
    if (os->priority == VHL_THREAD_PRIORITY_HIGHEST)
        raiseToHighest();
    {
        std::lock_guard<std::mutex> guard(os->lock);
        os->threadId = vhl::currentThreadId();
        os->started = true;
    }
    // From here on the caller's function may run before VHL_ThreadCreate has stored the new record
    // in the caller's pointer, so that function must not count on finding it there.
    os->startedSignal.notify_all();
    os->function(os->argument);
    return nullptr;
}

} // namespace

namespace vhl {

namespace {
// A forked child keeps the parent's per-thread copies: a new generation makes every
// thread ask the system again.
std::atomic<unsigned> g_forkGeneration{0};
// Runs in the child after a fork, where the forking thread goes on under a new id. The parent's
// counter is not affected.
void onFork()
{
    g_forkGeneration.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// Returns the kernel's id for the calling thread, cached per thread to avoid a system call each
// time. The lock code compares these ids to find out whether the caller is the owner.
uint32_t currentThreadId()
{
    // Initialising a local static happens once even with several threads, so the fork handler is
    // registered a single time.
    static const int registered = pthread_atfork(nullptr, nullptr, onFork);
    (void)registered;
    // Starts at a value unlike the counter's initial 0, so a thread's first call asks the system.
    // After a fork the counter goes from 0 to 1, the copied 0 no longer matches, and the child
    // asks again.
    thread_local unsigned generation = ~0u;
    thread_local uint32_t id = 0;
    unsigned now = g_forkGeneration.load(std::memory_order_relaxed);
    if (generation != now) {
        id = static_cast<uint32_t>(syscall(SYS_gettid));
        generation = now;
    }
    return id;
}

} // namespace vhl

extern "C" {

// Starts the thread and returns only once it has reported its id. By then a request for the
// highest priority has been made as well, since threadMain does that first.
ZnxStatus VHL_DRV_ThreadCreate(VhlThread* psThread, ErrInfo* psErrInfo)
{
    if (psThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_ThreadCreate", ZNX_STATUS_BAD_PARAMETER, "psThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    auto os = std::make_unique<OsThread>();
    os->function = psThread->pfnThread;
    os->argument = psThread->pvArg;
    os->priority = psThread->lPriority;
    int rc = pthread_create(&os->thread, nullptr, threadMain, os.get());
    // On failure no thread is using the OsThread, and the unique_ptr frees it on return.
    if (rc != 0) {
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_ThreadCreate", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Create Thread [%s]", psThread->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // The record carries the thread id from the moment create returns.
    {
        std::unique_lock<std::mutex> guard(os->lock);
        // The predicate covers both a thread that was ready before this wait and a wake-up without
        // a signal.
        os->startedSignal.wait(guard, [&] { return os->started; });
        psThread->sOsThread.ulThreadId = os->threadId;
    }
    // Ownership moves to the record, to be taken back in VHL_DRV_ThreadDestroy after the join.
    psThread->sOsThread.pulThread = os.release();
    return ZNX_STATUS_OK;
}

// Waits for the thread to finish; it does not ask it to stop. The caller must arrange for the
// thread function to return, or this call blocks.
ZnxStatus VHL_DRV_ThreadDestroy(VhlThread* psThread, ErrInfo* psErrInfo)
{
    if (psThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_ThreadDestroy", ZNX_STATUS_BAD_PARAMETER, "psThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psThread->sOsThread.pulThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_ThreadDestroy", ZNX_STATUS_BAD_PARAMETER,
                          "psThread->sOsThread.pulThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    auto* os = static_cast<OsThread*>(psThread->sOsThread.pulThread);
    // A thread waiting for its own end would wait for ever.
    if (pthread_equal(os->thread, pthread_self())) {
        errno = EDEADLK;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_ThreadDestroy", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Wait for Thread [%s]", psThread->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    int rc = pthread_join(os->thread, nullptr);
    if (rc != 0) {
        errno = rc;
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_ThreadDestroy", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Wait for Thread [%s]", psThread->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // Only after a successful join is the thread certain to be done with this object. On the
    // failures above the record keeps it.
    std::unique_ptr<OsThread> owned(os);
    psThread->sOsThread.pulThread = nullptr;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_ThreadCreate(VhlThread** ppsThread, const char* pszName, VhlThreadFn pfnThread, void* pvArg,
                           int32_t lPriority, ErrInfo* psErrInfo)
{
    if (ppsThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_ThreadCreate", ZNX_STATUS_BAD_PARAMETER, "ppsThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // A non-null pointer is refused so that a running thread's record is not lost.
    if (*ppsThread != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_ThreadCreate", ZNX_STATUS_BAD_PARAMETER, "*ppsThread is NOT NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (pfnThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_ThreadCreate", ZNX_STATUS_BAD_PARAMETER, "pfnThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    void* block = nullptr;
    if (VHL_Calloc(&block, sizeof(VhlThread)) != ZNX_STATUS_OK) {
        VHL_ErrInfoReport(psErrInfo, "VHL_ThreadCreate", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate Memory for Thread [%s]", pszName ? pszName : VHL_UNNAMED);
        return ZNX_STATUS_NO_MEMORY;
    }
    auto* thread = static_cast<VhlThread*>(block);
    vhl::setName(thread->szName, pszName);
    // These fields must be in place before the back end is called, as it copies them for the new
    // thread.
    thread->pfnThread = pfnThread;
    thread->pvArg = pvArg;
    thread->lPriority = lPriority;
    ZnxStatus status = VHL_DRV_ThreadCreate(thread, psErrInfo);
    if (status != ZNX_STATUS_OK) {
        // The back end leaves no thread behind when it fails, so the record can be freed at once.
        VHL_Free(&block);
        return status;
    }
    *ppsThread = thread;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_ThreadDestroy(VhlThread** ppsThread, ErrInfo* psErrInfo)
{
    if (ppsThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_ThreadDestroy", ZNX_STATUS_BAD_PARAMETER, "ppsThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (*ppsThread == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_ThreadDestroy", ZNX_STATUS_BAD_PARAMETER, "*ppsThread is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    // The record is freed only if the join worked; otherwise the caller keeps it and its pointer.
    ZnxStatus status = VHL_DRV_ThreadDestroy(*ppsThread, psErrInfo);
    if (status != ZNX_STATUS_OK)
        return status;
    void* block = *ppsThread;
    VHL_Free(&block);
    *ppsThread = nullptr;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_ThreadIdGet(uint32_t* pulThreadId)
{
    if (pulThreadId == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulThreadId = vhl::currentThreadId();
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_ProcessIdGet(uint32_t* pulProcessId)
{
    if (pulProcessId == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulProcessId = static_cast<uint32_t>(getpid());
    return ZNX_STATUS_OK;
}

// Answers on the scale of the thread priorities: real-time scheduling is time critical,
// the idle class idle, and otherwise the thread's nice value against the process's.
ZnxStatus VHL_ThreadPriorityGet(int32_t* plPriority)
{
    if (plPriority == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // Zero means the calling thread, so this function reports on its caller only.
    int policy = sched_getscheduler(0);
    if (policy == -1)
        return ZNX_STATUS_SYSTEM_FAILURE;
    if (policy == SCHED_FIFO || policy == SCHED_RR) {
        *plPriority = VHL_THREAD_PRIORITY_TIME_CRITICAL;
        return ZNX_STATUS_OK;
    }
    if (policy == SCHED_IDLE) {
        *plPriority = VHL_THREAD_PRIORITY_IDLE;
        return ZNX_STATUS_OK;
    }
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(vhl::currentThreadId()));
    if (nice == -1 && errno != 0)
        return ZNX_STATUS_SYSTEM_FAILURE;
    // Measured relative to the process. With a process at 0, a thread at -3 is above normal, at 5
    // below normal, and at 10 or more lowest.
    int step = nice - processNice();
    // The second test recognises a thread whose target was cut off at -20: with a process at -15
    // the step is only -5, yet the thread did get the highest priority.
    if (step <= -kHighestNiceStep || (nice == -20 && step < 0))
        *plPriority = VHL_THREAD_PRIORITY_HIGHEST;
    else if (step < 0)
        *plPriority = VHL_THREAD_PRIORITY_ABOVE_NORMAL;
    else if (step == 0)
        *plPriority = VHL_THREAD_PRIORITY_NORMAL;
    else if (step < kHighestNiceStep)
        *plPriority = VHL_THREAD_PRIORITY_BELOW_NORMAL;
    else
        *plPriority = VHL_THREAD_PRIORITY_LOWEST;
    return ZNX_STATUS_OK;
}

// Returns the calling thread's errno and, if a buffer is given, its text. That buffer must hold
// VHL_LAST_ERROR_TEXT_SIZE bytes, since no size is passed.
int VHL_DRV_LastErrorText(char* pszBuffer)
{
    int error = errno;
    if (pszBuffer != nullptr) {
        char scratch[VHL_LAST_ERROR_TEXT_SIZE];
        // This GNU form of strerror_r may return a fixed string and leave scratch unused, so the
        // returned pointer is the one to copy from.
        const char* text = strerror_r(error, scratch, sizeof scratch);
        VHL_StrCopy(pszBuffer, VHL_LAST_ERROR_TEXT_SIZE, text);
    }
    // The calls above may change errno; putting it back lets the caller read the same error again.
    errno = error;
    return error;
}

} // extern "C"
