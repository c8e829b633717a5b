// The error-information record: last report of a routine, and delivery to the report and logging handlers.
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "vhl_errinfo.h"
#include "vhl_internal.h"
#include "vhl_os.h"

namespace {

// A report as the handlers see it: copied under the mutex, so a report landing on
// another thread between the release and the handler's reading cannot change it.
struct ReportCopy {
    char routine[VHL_ERRINFO_TEXT_SIZE + 1];
    char message[VHL_ERRINFO_TEXT_SIZE];
    int32_t code;
    VhlErrReportFn report;
    VhlErrReportFn log;
};

void deliver(const ReportCopy& copy)
{
    if (copy.report != nullptr)
        copy.report(copy.routine, copy.code, copy.message);
    if (copy.log != nullptr)
        copy.log(copy.routine, copy.code, copy.message);
}

// The reports a thread made inside its deferral scopes, waiting for the outermost one to end. Plain
// data: a thread-local with a destructor would keep a library that links this code from unloading.
// The list is made for the first report kept and freed once handed out.
struct Deferral {
    uint32_t depth;
    std::vector<ReportCopy>* pending;
};
thread_local Deferral t_deferral = {0, nullptr};

// Runs the handlers now, or once the thread's deferral scopes have ended. A report that cannot be
// kept for later (no memory) keeps its record: only its handlers are not called.
void deliverOrDefer(const ReportCopy& copy)
{
    if (t_deferral.depth == 0) {
        deliver(copy);
        return;
    }
    if (copy.report == nullptr && copy.log == nullptr)
        return;
    try {
        if (t_deferral.pending == nullptr)
            t_deferral.pending = new std::vector<ReportCopy>;
        t_deferral.pending->push_back(copy);
    } catch (const std::bad_alloc&) {
    }
}

bool lock(ErrInfo* record)
{
    return VHL_MutexAcquire(record->psMutex, VHL_ERRINFO_WAIT_MS, nullptr) == ZNX_STATUS_OK;
}

void unlock(ErrInfo* record)
{
    VHL_MutexRelease(record->psMutex, nullptr);
}

// Runs f with the record's mutex held; the mutex's status when it cannot be taken.
template <typename F> ZnxStatus underLock(ErrInfo* record, F&& f)
{
    const ZnxStatus status = VHL_MutexAcquire(record->psMutex, VHL_ERRINFO_WAIT_MS, nullptr);
    if (status != ZNX_STATUS_OK)
        return status;
    f();
    unlock(record);
    return ZNX_STATUS_OK;
}

void createFailed(ZnxStatus status, const char* message, VhlErrNotifyFn notify, VhlErrReportFn report)
{
    if (report == nullptr)
        return;
    if (notify != nullptr)
        notify(status, message);
    report("VHL_ErrInfoCreate", status, message);
}

} // namespace

extern "C" {

ZnxStatus VHL_ErrInfoCreate(ErrInfo** ppsErrInfo, VhlErrNotifyFn pfnNotify, VhlErrReportFn pfnReport)
{
    if (ppsErrInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    void* block = nullptr;
    ZnxStatus status = VHL_Calloc(&block, sizeof(ErrInfo));
    if (status != ZNX_STATUS_OK) {
        createFailed(status, "Failed to allocate memory for ErrInfo structure", pfnNotify, pfnReport);
        return status;
    }
    auto* record = static_cast<ErrInfo*>(block);
    *ppsErrInfo = record;
    status = VHL_MutexCreate(&record->psMutex, "ErrorMutex", nullptr, nullptr);
    if (status != ZNX_STATUS_OK) {
        createFailed(status, "Failed to create mutex for ErrInfo structure", pfnNotify, pfnReport);
        return status;
    }
    if (lock(record)) {
        record->pfnNotify = pfnNotify;
        unlock(record);
    }
    if (lock(record)) {
        record->pfnReport = pfnReport;
        unlock(record);
    }
    record->lCode = 0;
    VHL_StrCopy(record->szMessage, sizeof record->szMessage, "No Error");
    return ZNX_STATUS_OK;
}

ZnxStatus VHL_ErrInfoDestroy(ErrInfo** ppsErrInfo)
{
    if (ppsErrInfo == nullptr || *ppsErrInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    ErrInfo* record = *ppsErrInfo;
    // The mutex is shared with every record of the user: another process may hold it
    // for a moment. Wait for it as long as any access would before giving up.
    ZnxStatus status = VHL_MutexDestroy(&record->psMutex, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(VHL_ERRINFO_WAIT_MS);
    while (status != ZNX_STATUS_OK && record->psMutex != nullptr &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = VHL_MutexDestroy(&record->psMutex, nullptr);
    }
    if (record->psMutex != nullptr) {
        // Nobody can reach this record's mutex once the record is gone: release its
        // view of the shared mutex rather than leak it.
        VHL_DRV_MutexDestroy(record->psMutex, nullptr);
        void* mutexBlock = record->psMutex;
        VHL_Free(&mutexBlock);
    }
    void* block = record;
    VHL_Free(&block);
    *ppsErrInfo = nullptr;
    return status;
}

void VHL_ErrInfoReport(ErrInfo* psErrInfo, const char* pszRoutine, int32_t lCode, const char* pszFormat, ...)
{
    if (psErrInfo == nullptr || !lock(psErrInfo))
        return;
    psErrInfo->lCode = lCode;
    VHL_StrCopy(psErrInfo->szRoutine, VHL_ERRINFO_TEXT_MAX + 1, pszRoutine != nullptr ? pszRoutine : "");
    if (pszFormat != nullptr) {
        va_list args;
        va_start(args, pszFormat);
        VHL_VSnprintf(psErrInfo->szMessage, VHL_ERRINFO_TEXT_MAX + 1, pszFormat, args);
        va_end(args);
    } else {
        psErrInfo->szMessage[0] = '\0';
    }
    ReportCopy copy;
    std::memcpy(copy.routine, psErrInfo->szRoutine, sizeof copy.routine);
    std::memcpy(copy.message, psErrInfo->szMessage, sizeof copy.message);
    copy.code = psErrInfo->lCode;
    copy.report = psErrInfo->pfnReport;
    copy.log = psErrInfo->pfnLog;
    unlock(psErrInfo);
    deliverOrDefer(copy);
}

void VHL_ErrInfoDeferBegin(void)
{
    ++t_deferral.depth;
}

void VHL_ErrInfoDeferEnd(void)
{
    if (t_deferral.depth == 0 || --t_deferral.depth != 0 || t_deferral.pending == nullptr)
        return;
    // Taken out first: a handler's own calls defer and deliver their reports before they return.
    const std::unique_ptr<std::vector<ReportCopy>> due(t_deferral.pending);
    t_deferral.pending = nullptr;
    for (const ReportCopy& copy : *due)
        deliver(copy);
}

ZnxStatus VHL_ErrInfoHandlerGet(ErrInfo* psErrInfo, void** ppvHandler)
{
    if (psErrInfo == nullptr || ppvHandler == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    return underLock(psErrInfo, [&] { *ppvHandler = reinterpret_cast<void*>(psErrInfo->pfnReport); });
}

ZnxStatus VHL_ErrInfoHandlerSet(ErrInfo* psErrInfo, void** ppvHandler)
{
    if (psErrInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    return underLock(psErrInfo, [&] {
        psErrInfo->pfnReport =
            ppvHandler != nullptr ? reinterpret_cast<VhlErrReportFn>(*ppvHandler) : nullptr;
    });
}

ZnxStatus VHL_ErrInfoLogHandlerSet(ErrInfo* psErrInfo, VhlErrReportFn pfnLog)
{
    if (psErrInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    return underLock(psErrInfo, [&] { psErrInfo->pfnLog = pfnLog; });
}

} // extern "C"
