// Process names and owners read from /proc.
#include "process_info.h"

#include <algorithm>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tracedesk {

std::string ProcessNameFromId(int processId)
{
    if (processId <= 0)
        return "<unknown>";
    const std::string link = "/proc/" + std::to_string(processId) + "/exe";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return "<unknown>";
    std::string path(target, static_cast<size_t>(n));
    // The kernel marks an executable replaced on disk after the process started.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "<unknown>" : name;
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
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace tracedesk
