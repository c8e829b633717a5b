// Finding a tool in the search folders and starting it with a thread that waits for its end.
#include "launcher/UtilityLauncher.h"

#include "launcher/UtilityTools.h"
#include "launcher/WinProcess.h"

#include "ExceptionSource.h"

#include <QDir>
#include <QThread>

#include <memory>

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

bool LaunchWinProcess(const QString& file, const QStringList& arguments, const QString& directory)
{
    auto process = std::make_unique<CWinProcess>(file, arguments, directory);
    if (process->GetProcessId() == 0)
        return false;

    // Both objects delete themselves: the process object once the wait is over, the thread once
    // its loop has ended.
    QThread* thread = new QThread();
    CWinProcess* waiter = process.release();
    waiter->moveToThread(thread);
    QObject::connect(thread, &QThread::started, [waiter] { waiter->WaitForCompletion(); });
    QObject::connect(waiter, &CWinProcess::Finished, thread, &QThread::quit);
    QObject::connect(waiter, &CWinProcess::Finished, waiter, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    return true;
}
