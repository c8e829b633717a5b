// One started tool: the process and the wait for its end on a thread of its own.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>

class CWinProcess : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t INFINITE = 0xFFFFFFFFu;

    // Where the tool's standard output and error go: the application's own, or a pipe whose text
    // the wait collects (for a tool whose failure the application shows).
    enum class Output { Inherited, Captured };

    // Starts directory/file with the arguments, the directory as its working directory; no shell
    // takes part, so the arguments reach the tool as they are. A start that fails raises a
    // CQualifiedError "Failed launching <file> located in <directory>" with the system's text.
    CWinProcess(const QString& file, const QStringList& arguments, const QString& directory,
                QObject* parent = nullptr, Output output = Output::Inherited);
    // A process still held is handed to a reaper of its own, so that it never stays a zombie.
    ~CWinProcess() override;

    // 0 when no process was started.
    pid_t GetProcessId() const { return m_pid; }

    // After a wait that saw the process end: true when it ended with a non-zero status or on a
    // signal; its captured output (empty with Output::Inherited).
    bool Failed() const { return m_ended && m_status != 0; }
    int Status() const { return m_status; } // as waitpid gives it
    const QByteArray& CapturedOutput() const { return m_output; }

signals:
    // The wait for the started program is over.
    void Finished();

public slots:
    // Waits for the process at most timeout milliseconds and lets it go (reaped when it ended,
    // else handed to a reaper); then emits Finished in every case.
    void WaitForCompletion(uint32_t timeout = INFINITE);

private:
    void Release();
    void Ended(int status);
    // Collects the output until the process has ended, then whatever it left in the pipe.
    void WaitCollectingOutput();
    void ReadOutput(bool block);

    pid_t m_pid = 0;
    int m_outputFd = -1; // read end of the captured output, -1 when none
    bool m_ended = false;
    int m_status = 0;
    QByteArray m_output;
};
