// Which process this is, in a form that outlives it in the registry: a process id alone is reused,
// so a process is named by its id, its start time and the boot it started in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vhkd::detail {

struct ProcessIdentity {
    uint32_t pid = 0;
    uint64_t startTime = 0; // clock ticks after boot, as /proc/<pid>/stat gives it
    std::string bootId;     // /proc/sys/kernel/random/boot_id

    bool operator==(const ProcessIdentity& o) const
    {
        return pid == o.pid && startTime == o.startTime && bootId == o.bootId;
    }
    bool operator!=(const ProcessIdentity& o) const { return !(*this == o); }
};

// This process; none when /proc cannot tell.
std::optional<ProcessIdentity> currentProcess();

// True while the process that the identity names runs: same boot, its id taken by a process that
// started at the same tick.
bool isRunning(const ProcessIdentity& process);

// The start time of a process, from /proc/<pid>/stat; none when it does not exist or has ended.
std::optional<uint64_t> processStartTime(pid_t pid);

} // namespace vhkd::detail
