// Finding a tool in the search folders and starting it with a thread that waits for its end.
#include "launcher/UtilityLauncher.h"

#include "launcher/UtilityTools.h"
#include "launcher/WinProcess.h"

#include "ExceptionSource.h"
#include "app/ApplicationReporter.h"

#include <QDir>
#include <QThread>

#include <memory>
#include <sys/wait.h>

// Looks a tool up in the search folders and starts it through the launcher function handed to
// StartUtility. Both launchers build a CWinProcess, whose constructor starts the program, and pass
// it to WaitOnThread, where a thread of its own sits in the wait. The end of that wait emits
// Finished, which runs the optional callback and then takes the thread and both objects down. The
// reporting launcher uses the callback to turn a failed end into an error record.
QString FindUtilityDirectory(const QString& fileName)
{
    for (const QString& folder : UtilitySearchList())
        if (QDir(folder).exists(fileName))
            return folder;
    return QString();
}

void StartUtility(const UtilityLauncherFunction& launcher, const QString& fileName,
                  const QStringList& arguments)
{
    const QString directory = FindUtilityDirectory(fileName);
    if (directory.isEmpty())
        throw ::Varnholt::CExceptionSource("CKivoCaptureController::StartUtility", __FILE__, __LINE__,
                                           "InvalidOperationException")
            .Create<::Varnholt::InvalidOperationException>("Couldn't find " + fileName.toStdString() +
                                                           " in any of the directories searched.");
    launcher(fileName, arguments, directory);
}

namespace {

// Hands the started process to a QThread that waits for it; both delete themselves once it ends.
// `onEnd` runs on that thread after the wait.
bool WaitOnThread(std::unique_ptr<CWinProcess> process, const std::function<void(const CWinProcess&)>& onEnd)
{
    if (process->GetProcessId() == 0)
        return false;

    // Both objects delete themselves: the process object once the wait is over, the thread once
    // its loop has ended.
    QThread* thread = new QThread();
    // From here no smart pointer owns the process object; only the connections below free it.
    CWinProcess* waiter = process.release();
    waiter->moveToThread(thread);
    // Without a context object the lambda runs in the thread that emits started, the new one, so
    // the launching thread never blocks.
    QObject::connect(thread, &QThread::started, [waiter] { waiter->WaitForCompletion(); });
    // Connected before deleteLater and run directly, so the object is still alive while the
    // callback reads its status and output.
    if (onEnd)
        QObject::connect(
            waiter, &CWinProcess::Finished, waiter, [waiter, onEnd] { onEnd(*waiter); },
            Qt::DirectConnection);
    // The QThread object belongs to the launching thread, so quit and its own deleteLater are
    // queued there and need that thread's event loop.
    QObject::connect(waiter, &CWinProcess::Finished, thread, &QThread::quit);
    QObject::connect(waiter, &CWinProcess::Finished, waiter, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    return true;
}

} // namespace

bool LaunchWinProcess(const QString& file, const QStringList& arguments, const QString& directory)
{
    return WaitOnThread(std::make_unique<CWinProcess>(file, arguments, directory), nullptr);
}

bool LaunchReportingWinProcess(const QString& file, const QStringList& arguments, const QString& directory,
                               const std::string& failureMessage)
{
    // The lambda holds copies of both texts, because it runs after this function has returned.
    return WaitOnThread(
        std::make_unique<CWinProcess>(file, arguments, directory, nullptr, CWinProcess::Output::Captured),
        [file, failureMessage](const CWinProcess& ended) {
            if (ended.Failed())
                ReportError(CQualifiedError(failureMessage,
                                            ToolFailureDetails(file, ended.CapturedOutput(), ended.Status()),
                                            ErrorSeverity::Error));
        });
}

std::string ToolFailureDetails(const QString& file, const QByteArray& output, int status)
{
    std::string text = output.toStdString();
    // Output of nothing but line ends and spaces becomes empty here and falls through to the
    // status text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (!text.empty())
        return text;
    // The status is waitpid's raw value: 9 means signal 9, while 256 means exit status 1.
    if (WIFSIGNALED(status))
        return file.toStdString() + " ended on signal " + std::to_string(WTERMSIG(status)) + ".";
    return file.toStdString() + " ended with exit status " + std::to_string(WEXITSTATUS(status)) + ".";
}
