// Starting the report's outside commands with posix_spawn; their output comes through a pipe.
#include "Commands.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A command line is cut into words, the first word is resolved to a program path, and the child
// starts with the caller's environment. RunCommand reads the child's output to its end before
// reaping it, while RunAndWait lets the child share this process's output and passes on its wait
// status. Spawn reports a failed start through errno, which RunCommand replaces with a fixed text.
extern char** environ;

namespace sysinfo {

namespace {

constexpr const char* kErrorRunning = "Error running command.";

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts argv[0] (looked up on PATH) with the given standard output (-1: inherited).
bool Spawn(const std::vector<std::string>& words, int stdoutFd, int closeFd, pid_t& pid)
{
    if (words.empty()) {
        errno = ENOENT;
        return false;
    }
    const std::string program = FindProgram(words[0], std::getenv("PATH"));
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    // The pointers borrow the strings in words, so words must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        // The duplicate on standard output does not inherit close-on-exec, so it survives into the
        // program while the original pipe ends do not.
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, stdoutFd);
    }
    if (closeFd >= 0)
        posix_spawn_file_actions_addclose(&actions, closeFd);
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno, so it is copied for
        // callers that read errno.
        errno = rc;
        return false;
    }
    return true;
}

int Wait(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

std::vector<std::string> SplitCommand(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : commandLine) {
        if (c == ' ' || c == '\t') {
            // In "a  b" the second blank finds word empty and adds nothing. Quotes have no special
            // meaning here.
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

std::string FindProgram(const std::string& name, const char* pathVariable)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    const std::string path = pathVariable != nullptr ? pathVariable : "";
    size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, then 14, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string RunCommand(const std::string& commandLine)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return kErrorRunning;
    pid_t pid = 0;
    if (!Spawn(SplitCommand(commandLine), fds[1], fds[0], pid)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return kErrorRunning;
    }
    ::close(fds[1]);
    std::string output;
    char piece[4096];
    // End of file comes only once every write end is closed, hence the parent's close above. An
    // interrupted read is retried; any other error keeps what was read so far.
    for (;;) {
        const ssize_t n = ::read(fds[0], piece, sizeof piece);
        if (n > 0)
            output.append(piece, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    // Waiting before the pipe is drained could hang, with the child blocked on a full pipe.
    Wait(pid);
    return output;
}

bool RunAndWait(const std::string& commandLine, const std::string& argument, int* status)
{
    std::vector<std::string> words = SplitCommand(commandLine);
    // Checked before the argument is added, or the argument itself would become the program.
    if (words.empty()) {
        errno = ENOENT;
        return false;
    }
    // Added after splitting, so an argument with blanks stays one word.
    words.push_back(argument);
    pid_t pid = 0;
    if (!Spawn(words, -1, -1, pid))
        return false;
    const int ended = Wait(pid);
    if (status != nullptr)
        *status = ended;
    return true;
}

} // namespace sysinfo
