// Process names and owners read from /proc.
#include "process_info.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tracedesk {

// Finds a process's name and owner through /proc and derives a save name from a process name. A
// name comes from the exe link, else from comm, else it is "<unknown>", so callers get a non-empty
// text. Nothing is cached: each call reads the current state, and an id may have passed to another
// process since the last one.
std::string ProcessNameFromProcDir(const std::string& dir)
{
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the returned length.
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) {
        // Another user's process hides its executable but not its short name.
        std::ifstream comm(dir + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name.empty())
            return "<unknown>";
        return name;
    }
    std::string path(target, static_cast<size_t>(n));
    // The kernel marks an executable replaced on disk after the process started.
    const std::string deleted = " (deleted)";
    // Cuts ten characters: "/usr/bin/app (deleted)" becomes "/usr/bin/app".
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "<unknown>" : name;
}

std::string ProcessNameFromId(int processId)
{
    if (processId <= 0)
        return "<unknown>";
    return ProcessNameFromProcDir("/proc/" + std::to_string(processId));
}

bool ProcessBelongsToUser(int processId)
{
    if (processId <= 0)
        return false;
    struct stat st {};
    const std::string dir = "/proc/" + std::to_string(processId);
    return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::string SaveNameFromProcessName(std::string name)
{
    std::replace(name.begin(), name.end(), '?', '0');
    // Only the last dot counts: "a.b.exe" gives "a.b", while ".app" gives an empty name.
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace tracedesk
