// The capture application's error reporter: console, host callback or standard output (nothing once
// the console is detached at shutdown).
#include "app/ApplicationReporter.h"

#include "ReportError.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

bool g_debugModeEnabled = false;

namespace {

// Recursive: a report made on the console's own thread calls AppendError directly, and a
// console that reports while appending must not deadlock.
std::recursive_mutex& ReporterMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

QPointer<QObject>& ErrorTarget()
{
    static QPointer<QObject> target;
    return target;
}

ErrorTextHandler& TextHandler()
{
    static ErrorTextHandler handler = nullptr;
    return handler;
}

bool& Detached()
{
    static bool detached = false;
    return detached;
}

// Records from other threads travel to the target in batches: the first record of a burst posts
// one delivery, the records after it join the same batch until the target's thread takes it.
struct RecordBatch {
    std::vector<CQualifiedError> records;
};

// The batch still open for records, null when none is on its way. Guarded by the reporter's lock.
std::shared_ptr<RecordBatch>& OpenBatch()
{
    static std::shared_ptr<RecordBatch> batch;
    return batch;
}

// Hands each record of a batch to the target's slot on the target's thread, in the order reported.
void DeliverBatch(QObject* target, const std::shared_ptr<RecordBatch>& batch)
{
    std::vector<CQualifiedError> records;
    {
        std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
        if (OpenBatch() == batch)
            OpenBatch().reset();
        records.swap(batch->records);
    }
    // Outside the lock: other threads go on reporting while the target takes this batch.
    const QMetaObject* type = target->metaObject();
    const QMetaMethod appendError = type->method(type->indexOfMethod("AppendError(CQualifiedError)"));
    if (!appendError.isValid())
        return;
    for (const CQualifiedError& record : records) {
        try {
            appendError.invoke(target, Qt::DirectConnection, Q_ARG(CQualifiedError, record));
        } catch (...) {
            // A record the target cannot take is lost; the ones after it still arrive.
        }
    }
}

// Errors the consumer library cannot throw go to the application's reporter from the start.
const bool kReporterInstalled = [] {
    g_reportError = &ReportError;
    return true;
}();

} // namespace

int RegisterQualifiedErrorMetaType()
{
    static const int id = qRegisterMetaType<CQualifiedError>("CQualifiedError");
    return id;
}

void ReportError(const CQualifiedError& error)
{
    try {
        std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
        if (QObject* target = ErrorTarget().data()) {
            RegisterQualifiedErrorMetaType();
            if (QThread::currentThread() == target->thread()) {
                QMetaObject::invokeMethod(target, "AppendError", Qt::DirectConnection,
                                          Q_ARG(CQualifiedError, error));
                return;
            }
            std::shared_ptr<RecordBatch>& batch = OpenBatch();
            if (!batch) {
                batch = std::make_shared<RecordBatch>();
                // Dropped with the target should it go first.
                QMetaObject::invokeMethod(
                    target, [target, batch] { DeliverBatch(target, batch); }, Qt::QueuedConnection);
            }
            batch->records.push_back(error);
            return;
        }
        if (ErrorTextHandler handler = TextHandler()) {
            handler(error.ToString().c_str());
            return;
        }
        if (Detached())
            return;
        std::cout << "------>>>> " << error.GetTimestamp() << " - " << error.GetMessage() << ", "
                  << error.GetDetails() << std::endl;
    } catch (...) {
        // A reporter that throws would turn every catch site into a crash site.
    }
}

void SetErrorTarget(QObject* target)
{
    std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
    // A batch on its way still reaches the target it was collected for; new records start another.
    OpenBatch().reset();
    ErrorTarget() = target;
    Detached() = false;
}

void DetachErrorTarget()
{
    std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
    OpenBatch().reset();
    ErrorTarget() = nullptr;
    Detached() = true;
}

void SetErrorTextHandler(ErrorTextHandler handler)
{
    std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
    TextHandler() = handler;
}
