// One started tool: the process and the wait for its end on a thread of its own.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>

class CWinProcess : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t INFINITE = 0xFFFFFFFFu;

    // Starts directory/file with the arguments, the directory as its working directory; no shell
    // takes part, so the arguments reach the tool as they are. A start that fails raises a
    // CQualifiedError "Failed launching <file> located in <directory>" with the system's text.
    CWinProcess(const QString& file, const QStringList& arguments, const QString& directory,
                QObject* parent = nullptr);
    // A process still held is handed to a reaper of its own, so that it never stays a zombie.
    ~CWinProcess() override;

    // 0 when no process was started.
    pid_t GetProcessId() const { return m_pid; }

signals:
    // The wait for the started program is over.
    void Finished();

public slots:
    // Waits for the process at most timeout milliseconds and lets it go (reaped when it ended,
    // else handed to a reaper); then emits Finished in every case.
    void WaitForCompletion(uint32_t timeout = INFINITE);

private:
    void Release();

    pid_t m_pid = 0;
};
