// OS-layer extras of the utility programs: a one-shot timer back end, a millisecond
// clock, a thread-identity test, an error-record reader and a bounded substring search.
#include "vhl_extras.h"

#include <signal.h>
#include <time.h>

#include <cstring>

namespace {

// The handle holds the timer id plus one: id 0 is a valid timer but a NULL handle
// means "not running".
static_assert(sizeof(timer_t) <= sizeof(uintptr_t));

// Copies the id bytewise, because timer_t may be an integer or a pointer type. Starting from zero
// keeps the bytes defined when timer_t is narrower than uintptr_t. Id 0 becomes handle 1.
void* encode(timer_t id)
{
    uintptr_t value = 0;
    std::memcpy(&value, &id, sizeof id);
    return reinterpret_cast<void*>(value + 1);
}

// Reverses encode. The handle must not be null, since subtracting one would wrap to an id that
// encode never received; VHL_DRV_TimerStop checks for this first.
timer_t timerOf(const VhlTimer* t)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(t->sOsTimer.hTimer) - 1;
    timer_t id{};
    std::memcpy(&id, &value, sizeof id);
    return id;
}

} // namespace

extern "C" {

// Arms a one-shot timer and records it in hTimer. Expiry doesn't clear the handle, so even a timer
// that is past due must go through VHL_DRV_TimerStop before it can be started again.
ZnxStatus VHL_DRV_TimerStart(VhlTimer* psTimer, ErrInfo* psErrInfo)
{
    if (psTimer == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerStart", ZNX_STATUS_BAD_PARAMETER, "psTimer is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psTimer->sOsTimer.hTimer != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerStart", ZNX_STATUS_SYSTEM_FAILURE,
                          "Timer Still Running [%s]", psTimer->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    // Its expiry has no effect: nothing is delivered when it is due.
    sigevent event{};
    event.sigev_notify = SIGEV_NONE;
    timer_t id{};
    itimerspec due{};
    // Splits milliseconds into seconds and nanoseconds: 2500 gives 2 s and 500000000 ns. The
    // remainder is at most 999, which keeps tv_nsec below the one second that timer_settime
    // allows.
    due.it_value.tv_sec = psTimer->ulDueTimeMs / 1000;
    due.it_value.tv_nsec = static_cast<long>(psTimer->ulDueTimeMs % 1000) * 1000000;
    if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0)
        due.it_value.tv_nsec = 1; // zero would disarm it
    // The monotonic clock keeps changes to the wall clock from moving the due time.
    const bool created = timer_create(CLOCK_MONOTONIC, &event, &id) == 0;
    // Creation and arming can fail separately. A timer that was created but not armed is deleted
    // here, because its id hasn't been stored and nothing could release it later.
    if (!created || timer_settime(id, 0, &due, nullptr) != 0) {
        if (created)
            timer_delete(id);
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerStart", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Start Timer [%s]", psTimer->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    psTimer->sOsTimer.hTimer = encode(id);
    return ZNX_STATUS_OK;
}

// Deletes the timer whether or not it has expired. The handle is cleared only after a successful
// delete, so after a failure the timer still counts as running.
ZnxStatus VHL_DRV_TimerStop(VhlTimer* psTimer, ErrInfo* psErrInfo)
{
    if (psTimer == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerStop", ZNX_STATUS_BAD_PARAMETER, "psTimer is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psTimer->sOsTimer.hTimer == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerStop", ZNX_STATUS_BAD_PARAMETER,
                          "Timer Already Stopped [%s]", psTimer->szName);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (timer_delete(timerOf(psTimer)) != 0) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerStop", ZNX_STATUS_SYSTEM_FAILURE,
                          "Failed to Stop Timer [%s]", psTimer->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    psTimer->sOsTimer.hTimer = nullptr;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_DRV_TimerDestroy(VhlTimer* psTimer, ErrInfo* psErrInfo)
{
    if (psTimer == nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerDestroy", ZNX_STATUS_BAD_PARAMETER, "psTimer is NULL");
        return ZNX_STATUS_BAD_PARAMETER;
    }
    if (psTimer->sOsTimer.hTimer != nullptr) {
        VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerDestroy", ZNX_STATUS_SYSTEM_FAILURE,
                          "Timer Still Running [%s]", psTimer->szName);
        return ZNX_STATUS_SYSTEM_FAILURE;
    }
    VHL_ErrInfoReport(psErrInfo, "VHL_DRV_TimerDestroy", ZNX_STATUS_BAD_PARAMETER,
                      "psTimer->sOsTimer.hTimer is NULL");
    return ZNX_STATUS_BAD_PARAMETER;
}

// The 32-bit result wraps after 2^32 ms, about 49.7 days. Compare two readings with
// VHL_TimeMsIsReached, not with a plain less-than.
ZnxStatus VHL_DRV_TimeMsGet(uint32_t* pulMs)
{
    if (pulMs == nullptr)
        return ZNX_STATUS_NULL_POINTER;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *pulMs = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
    return ZNX_STATUS_OK;
}

// Equal times count as reached. With now at 0x10 and the target at 0xFFFFFFF0 the distance is
// 0x20, so the answer is 1; a target 1 ms ahead gives 0xFFFFFFFF and 0. The answer stays 1 for
// 0x40000000 ms, about 12.4 days, after the target, and then returns to 0.
uint32_t VHL_TimeMsIsReached(uint32_t ulNowMs, uint32_t ulTimeMs)
{
    // The distance taken modulo 2^32, so the test holds across the wrap of the clock.
    return static_cast<uint32_t>(ulNowMs - ulTimeMs) <= 0x40000000u ? 1u : 0u;
}

ZnxStatus VHL_TimeMsReached(uint32_t ulTimeMs, uint32_t* pulReached)
{
    uint32_t now = 0;
    VHL_DRV_TimeMsGet(&now);
    if (pulReached)
        *pulReached = VHL_TimeMsIsReached(now, ulTimeMs);
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_DRV_ThreadIsCurrent(const VhlOsThread* psOsThread, uint32_t* pulIsCurrent)
{
    if (psOsThread == nullptr || pulIsCurrent == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    uint32_t self = 0;
    VHL_ThreadIdGet(&self);
    *pulIsCurrent = psOsThread->ulThreadId == self ? 1 : 0;
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_ThreadIsCurrent(const VhlOsThread* psOsThread, uint32_t* pulIsCurrent)
{
    return VHL_DRV_ThreadIsCurrent(psOsThread, pulIsCurrent);
}

// Returns the record's last message and code; either output may be null. The message pointer
// refers to one buffer per thread, which the next successful call on that thread overwrites, even
// for another record. Copy the text to keep it, and don't free it.
ZnxStatus VHL_ErrInfoGet(ErrInfo* psErrInfo, const char** ppszMessage, uint32_t* pulCode)
{
    if (psErrInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // The copy belongs to the calling thread: another thread's report cannot change it.
    thread_local char message[VHL_ERRINFO_TEXT_SIZE];
    const ZnxStatus st = VHL_MutexAcquire(psErrInfo->psMutex, VHL_ERRINFO_WAIT_MS, nullptr);
    if (st != ZNX_STATUS_OK)
        return st;
    // Message and code are both taken under the mutex, so they belong to the same report.
    std::memcpy(message, psErrInfo->szMessage, sizeof message);
    message[sizeof message - 1] = '\0';
    const uint32_t code = static_cast<uint32_t>(psErrInfo->lCode);
    VHL_MutexRelease(psErrInfo->psMutex, nullptr);
    if (ppszMessage)
        *ppszMessage = message;
    if (pulCode)
        *pulCode = code;
    return ZNX_STATUS_OK;
}

// Finds pszPattern within the first n characters, stopping early at a terminator. An empty pattern
// matches at the start, even when n is 0. Searching "abcabd" for "abd" with n = 6 returns the text
// at index 3; with n = 5 the match would cross the limit and the result is null.
const char* VHL_StrNStr(const char* pszText, size_t n, const char* pszPattern)
{
    if (pszText == nullptr || pszPattern == nullptr)
        return nullptr;
    if (*pszPattern == '\0')
        return pszText;
    // The pattern isn't empty at this point, so the subtraction can't wrap.
    const size_t rest = std::strlen(pszPattern) - 1;
    for (size_t i = 0; i < n && pszText[i] != '\0'; ++i) {
        if (pszText[i] != pszPattern[0])
            continue;
        // The room left only shrinks as i grows, so once the rest of the pattern doesn't fit, no
        // later position can match.
        if (rest > n - i - 1)
            return nullptr;
        // The comparison stops at a terminator in the text, so it doesn't read past the end of a
        // string shorter than n.
        if (std::strncmp(pszText + i + 1, pszPattern + 1, rest) == 0)
            return pszText + i;
    }
    return nullptr;
}

} // extern "C"
