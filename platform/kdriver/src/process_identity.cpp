// Which process this is, and whether a process named earlier still runs.
#include "process_identity.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace vhkd::detail {

namespace {

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BootId()
{
    std::string id = ReadWholeFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id;
}

} // namespace

std::optional<uint64_t> processStartTime(pid_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces and parentheses: fields follow the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // An ended process that its parent has not yet reaped is no longer running.
    if (!(fields >> field) || field == "Z" || field == "X")
        return std::nullopt;
    // Field 22 of the line is the start time; the first after ')' is field 3, the state.
    for (int number = 4; number <= 22; ++number)
        if (!(fields >> field))
            return std::nullopt;
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
    if (end == field.c_str() || *end != '\0')
        return std::nullopt;
    return static_cast<uint64_t>(ticks);
}

std::optional<ProcessIdentity> currentProcess()
{
    ProcessIdentity self;
    self.pid = static_cast<uint32_t>(::getpid());
    const auto start = processStartTime(::getpid());
    self.bootId = BootId();
    if (!start || self.bootId.empty())
        return std::nullopt;
    self.startTime = *start;
    return self;
}

bool isRunning(const ProcessIdentity& process)
{
    if (process.pid == 0 || process.bootId.empty() || process.bootId != BootId())
        return false;
    const auto start = processStartTime(static_cast<pid_t>(process.pid));
    return start && *start == process.startTime;
}

} // namespace vhkd::detail
