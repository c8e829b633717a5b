// One started tool: the process and the wait for its end on a thread of its own.
#include "launcher/WinProcess.h"

#include "QualifiedError.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string SystemErrorText(int error)
{
    char buffer[256] = {};
    // GNU strerror_r: the text may live in the buffer or be a static string.
    return strerror_r(error, buffer, sizeof buffer);
}

// The spawn's attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Waits for the child without end; EINTR does not end the wait. How it ended, as waitpid gives it.
int ReapBlocking(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

constexpr int kMaxCapturedOutput = 64 * 1024;

} // namespace

CWinProcess::CWinProcess(const QString& file, const QStringList& arguments, const QString& directory,
                         QObject* parent, Output output)
    : QObject(parent)
{
    const QByteArray fileName = file.toUtf8();
    const QByteArray folder = directory.toUtf8();
    const QByteArray path = (directory.endsWith('/') ? directory + file : directory + '/' + file).toUtf8();
    std::vector<QByteArray> texts{fileName};
    for (const QString& argument : arguments)
        texts.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // The tool starts with no signal blocked, whatever the launching thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setflags(&setup.attributes, flags);
    int error = posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData());
    // Both ends close on exec: the tool gets the write end only as its standard output and error.
    int pipeFds[2] = {-1, -1};
    if (error == 0 && output == Output::Captured) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            error = errno;
        else if ((error = posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], STDOUT_FILENO)) == 0)
            error = posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], STDERR_FILENO);
    }
    pid_t pid = 0;
    if (error == 0)
        error =
            ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (error != 0) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        m_pid = 0;
        throw CQualifiedError("Failed launching " + file.toStdString() + " located in " +
                                  directory.toStdString(),
                              SystemErrorText(error), ErrorSeverity::Error);
    }
    m_pid = pid;
    m_outputFd = pipeFds[0];
}

CWinProcess::~CWinProcess()
{
    Release();
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

void CWinProcess::Ended(int status)
{
    m_pid = 0;
    m_ended = true;
    m_status = status;
}

void CWinProcess::ReadOutput(bool block)
{
    if (m_outputFd < 0)
        return;
    pollfd ready{m_outputFd, POLLIN, 0};
    // Waiting at most a moment keeps the wait for the process's end going: a program the tool
    // started (an editor) may hold the pipe open long after the tool itself has ended.
    while (::poll(&ready, 1, block ? 100 : 0) > 0) {
        char piece[4096];
        const ssize_t n = ::read(m_outputFd, piece, sizeof piece);
        if (n > 0) {
            m_output.append(piece, static_cast<int>(n));
            // Enough to tell the user what happened; the rest is read and dropped.
            if (m_output.size() > kMaxCapturedOutput)
                m_output.resize(kMaxCapturedOutput);
        } else if (n == 0 || errno != EINTR) {
            ::close(m_outputFd);
            m_outputFd = -1;
            return;
        }
        if (block)
            return;
    }
}

void CWinProcess::WaitCollectingOutput()
{
    while (m_pid > 0) {
        if (m_outputFd < 0) { // the tool closed its output: only its end is left to wait for
            Ended(ReapBlocking(m_pid));
            break;
        }
        ReadOutput(true);
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            Ended(status);
        else if (done < 0 && errno != EINTR)
            m_pid = 0;
    }
    ReadOutput(false);
    if (m_outputFd >= 0) {
        ::close(m_outputFd);
        m_outputFd = -1;
    }
}

void CWinProcess::WaitForCompletion(uint32_t timeout)
{
    if (m_pid > 0) {
        if (timeout == INFINITE && m_outputFd >= 0) {
            WaitCollectingOutput();
        } else if (timeout == INFINITE) {
            Ended(ReapBlocking(m_pid));
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            int status = 0;
            while (m_pid > 0) {
                const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
                if (done == m_pid)
                    Ended(status);
                else if (done < 0 && errno != EINTR)
                    m_pid = 0;
                else if (std::chrono::steady_clock::now() >= end)
                    break;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        Release();
    }
    emit Finished();
}

void CWinProcess::Release()
{
    if (m_pid > 0) {
        // The application does not wait for the tool's end, but the tool must not stay a zombie.
        std::thread([pid = m_pid] { ReapBlocking(pid); }).detach();
        m_pid = 0;
    }
}
