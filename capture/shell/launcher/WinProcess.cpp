// One started tool: the process and the wait for its end on a thread of its own.
#include "launcher/WinProcess.h"

#include "QualifiedError.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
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

// Waits for the child without end; EINTR does not end the wait.
void ReapBlocking(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

CWinProcess::CWinProcess(const QString& file, const QStringList& arguments, const QString& directory,
                         QObject* parent)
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
    pid_t pid = 0;
    if (error == 0)
        error =
            ::posix_spawn(&pid, path.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) {
        m_pid = 0;
        throw CQualifiedError("Failed launching " + file.toStdString() + " located in " +
                                  directory.toStdString(),
                              SystemErrorText(error), ErrorSeverity::Error);
    }
    m_pid = pid;
}

CWinProcess::~CWinProcess()
{
    Release();
}

void CWinProcess::WaitForCompletion(uint32_t timeout)
{
    if (m_pid > 0) {
        if (timeout == INFINITE) {
            ReapBlocking(m_pid);
            m_pid = 0;
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
            int status = 0;
            while (m_pid > 0) {
                const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
                if (done == m_pid || (done < 0 && errno != EINTR))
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
        std::thread(ReapBlocking, m_pid).detach();
        m_pid = 0;
    }
}
