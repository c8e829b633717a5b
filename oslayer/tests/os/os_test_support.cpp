// Test support for the OS layer: report capture, mutex namespaces and the helper-process role.
#include "os_test_support.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../src/os/vhl_internal.h"

// Gives the OS-layer tests a store of reports, mutex names private to one test, and a second
// process that takes a named mutex. The helper is this same program spawned again with extra
// environment variables; a static initializer sees them, plays the role and ends the process
// before main. Two pipes connect the sides: the helper writes one byte once it holds the mutex,
// and the parent closes its end to let a holding helper go on. A test constructs the helper, calls
// waitHeld(), then release() and wait(), and the destructor repeats the last two harmlessly.
extern char** environ;

namespace ostest {

namespace {

std::mutex g_reportsLock;
// Shared by all Reports objects, because the handler is a plain function and gets no pointer to
// the object it reports for.
std::vector<Report> g_reports;

constexpr const char* kRoleVariable = "VHL_OSTEST_ROLE";
constexpr const char* kNamespaceVariable = "VHL_OSTEST_NS";
constexpr const char* kSysNameVariable = "VHL_OSTEST_SYSNAME";

// The helper role runs before main when the program is started with the role variable.
void runHelperRole()
{
    const char* role = std::getenv(kRoleVariable);
    if (role == nullptr)
        return;
    // Must precede the first creation, or the mutex would be made outside the parent's namespace.
    // Without this variable the namespace comes through VHL_MUTEX_NAMESPACE instead.
    if (const char* ns = std::getenv(kNamespaceVariable))
        vhl::testhooks::setMutexNamespace(ns);
    const char* sysName = std::getenv(kSysNameVariable);
    VhlMutex* mutex = nullptr;
    // Each group of steps ends with an exit status of its own, 3 to 8, so the parent's wait()
    // shows where the helper failed.
    if (VHL_MutexCreate(&mutex, "helper", sysName, nullptr) != ZNX_STATUS_OK ||
        VHL_MutexAcquire(mutex, VHL_INFINITE, nullptr) != ZNX_STATUS_OK)
        _exit(3);
    if (std::strcmp(role, "hand over") == 0) {
        // Holds it on through a second record, lets the first go and takes another robust
        // mutex (the "un-named" one) while still holding it.
        VhlMutex* second = nullptr;
        // A time-out of 0 is enough, since this process already owns the mutex and taking it again
        // must not wait.
        if (VHL_MutexCreate(&second, "second", sysName, nullptr) != ZNX_STATUS_OK ||
            VHL_MutexAcquire(second, 0, nullptr) != ZNX_STATUS_OK ||
            VHL_MutexRelease(mutex, nullptr) != ZNX_STATUS_OK || VHL_MutexDestroy(&mutex, nullptr) != ZNX_STATUS_OK)
            _exit(7);
        VhlMutex* other = nullptr;
        if (VHL_MutexCreate(&other, "other", nullptr, nullptr) != ZNX_STATUS_OK ||
            VHL_MutexAcquire(other, VHL_INFINITE, nullptr) != ZNX_STATUS_OK ||
            VHL_MutexRelease(other, nullptr) != ZNX_STATUS_OK || VHL_MutexDestroy(&other, nullptr) != ZNX_STATUS_OK)
            _exit(8);
        mutex = second;
    }
    char held = 'H';
    if (write(STDOUT_FILENO, &held, 1) != 1)
        _exit(4);
    // _exit runs no destructors or exit handlers, so nothing releases the mutex on the way out.
    if (std::strcmp(role, "hold") != 0)
        _exit(0); // ends holding the mutex
    char go = 0;
    // End of file makes read return 0, which ends the loop just as a byte would; only an error,
    // such as an interrupted call, repeats it.
    while (read(STDIN_FILENO, &go, 1) < 0) {
    }
    if (VHL_MutexRelease(mutex, nullptr) != ZNX_STATUS_OK)
        _exit(5);
    // Destroy polls the shared mutex, which the parent may take at once: try again.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (VHL_MutexDestroy(&mutex, nullptr) == ZNX_STATUS_OK)
            _exit(0);
        // 10000 tries with 1 ms between them give up after about ten seconds.
        usleep(1000);
    }
    _exit(6);
}

// The variable exists for its initializer, which runs the role during static initialization; the
// comma expression supplies the 0.
const int g_helperRole = (runHelperRole(), 0);

const char* roleName(HelperProcess::Role role)
{
    switch (role) {
    case HelperProcess::Role::Hold:
        return "hold";
    case HelperProcess::Role::Die:
        return "die";
    case HelperProcess::Role::HandOverAndDie:
        return "hand over";
    }
    return "";
}

} // namespace

Reports::Reports()
{
    // The store outlives each object, so reports left by an earlier test are dropped first.
    clear();
    VHL_ErrInfoCreate(&record_, nullptr, &Reports::onReport);
}

Reports::~Reports()
{
    VHL_ErrInfoDestroy(&record_);
}

void Reports::onReport(const char* routine, int32_t code, const char* message)
{
    std::lock_guard<std::mutex> guard(g_reportsLock);
    g_reports.push_back({routine, code, message});
}

std::vector<Report> Reports::all() const
{
    std::lock_guard<std::mutex> guard(g_reportsLock);
    return g_reports;
}

Report Reports::last() const
{
    std::lock_guard<std::mutex> guard(g_reportsLock);
    return g_reports.empty() ? Report{"", 0, ""} : g_reports.back();
}

size_t Reports::count() const
{
    std::lock_guard<std::mutex> guard(g_reportsLock);
    return g_reports.size();
}

void Reports::clear()
{
    std::lock_guard<std::mutex> guard(g_reportsLock);
    g_reports.clear();
}

MutexNamespace::MutexNamespace()
{
    static std::atomic<int> serial{0};
    // The process id separates test programs running side by side, the serial number the objects
    // within one program, as in t4711-0 and t4711-1.
    tag_ = "t" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    vhl::testhooks::setMutexNamespace(tag_);
    track(nullptr);
}

MutexNamespace::~MutexNamespace()
{
    // A tracked name whose object was never made only lets shm_unlink fail, and that result is
    // ignored.
    for (const auto& object : objects_)
        shm_unlink(object.c_str());
    vhl::testhooks::setMutexNamespace("");
}

void MutexNamespace::track(const char* sysName)
{
    // The name is worked out at once, so it belongs to the namespace in force now.
    objects_.push_back(vhl::sharedMutexObjectName(sysName));
}

HelperProcess::HelperProcess(Role role, const std::string& ns, const char* sysName, bool nsFromEnvironment)
{
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the helper. If the helper inherited the
    // writing end of its own input, it would never see end of file. The copies made by dup2 do not
    // carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
        return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "VHL_OSTEST_", 11) != 0 && std::strncmp(*e, "VHL_MUTEX_NAMESPACE=", 20) != 0)
            variables.emplace_back(*e);
    }
    variables.push_back(std::string(kRoleVariable) + "=" + roleName(role));
    variables.push_back(std::string(nsFromEnvironment ? "VHL_MUTEX_NAMESPACE" : kNamespaceVariable) + "=" + ns);
    if (sysName != nullptr)
        variables.push_back(std::string(kSysNameVariable) + "=" + sysName);
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete, because a later push_back could move the
    // strings.
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The helper's ends are closed here as well; with out[1] still open, waitHeld() would block
    // forever on a helper that ended early.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
}

HelperProcess::~HelperProcess()
{
    // Release comes first, since a holding helper ends only after its input closes and wait()
    // would otherwise never return.
    release();
    wait();
    if (fromChild_ >= 0)
        close(fromChild_);
}

bool HelperProcess::waitHeld()
{
    char held = 0;
    ssize_t n;
    do {
        n = read(fromChild_, &held, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 && held == 'H';
}

void HelperProcess::release()
{
    if (toChild_ >= 0) {
        close(toChild_); // the helper's read returns at end of file
        toChild_ = -1;
    }
}

int HelperProcess::wait()
{
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    // Marks the helper as collected, so the destructor's wait() returns at once instead of asking
    // for a process id that may be in use again.
    pid_ = -1;
    return (done > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

} // namespace ostest
