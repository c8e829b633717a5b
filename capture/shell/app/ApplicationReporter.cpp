// The capture application's error reporter: console, host callback or standard output (nothing once
// the console is detached at shutdown).
#include "app/ApplicationReporter.h"

#include "ReportError.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <iostream>
#include <mutex>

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
            QMetaObject::invokeMethod(target, "AppendError", Qt::AutoConnection, Q_ARG(CQualifiedError, error));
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
    ErrorTarget() = target;
    Detached() = false;
}

void DetachErrorTarget()
{
    std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
    ErrorTarget() = nullptr;
    Detached() = true;
}

void SetErrorTextHandler(ErrorTextHandler handler)
{
    std::lock_guard<std::recursive_mutex> lock(ReporterMutex());
    TextHandler() = handler;
}
