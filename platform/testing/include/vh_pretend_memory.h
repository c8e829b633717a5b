// A machine with little memory available, for a test that shows how many allocations a judgement of
// memory lets through without taking the machine's real memory: in a child, this process alone reads
// a /proc/meminfo that says so.
#pragma once

#include "vh_save_places.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vhtest {

// What /proc/meminfo says on a machine with `bytes` available.
inline std::string pretendedMeminfo(uint64_t bytes)
{
    return "MemTotal: " + std::to_string(bytes / 1024 * 2) + " kB\nMemFree: " + std::to_string(bytes / 1024) +
           " kB\nMemAvailable: " + std::to_string(bytes / 1024) + " kB\n";
}

// In a child: from here on this process (and the threads it starts) reads `bytes` as the machine's
// available memory, whatever the others take or give back meanwhile; false where no mount namespace of
// its own can be had (the caller then skips).
inline bool pretendAvailableMemory(uint64_t bytes)
{
    char path[] = "/tmp/vh-meminfo-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return false;
    const std::string text = pretendedMeminfo(bytes);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    const bool pretended =
        written && ownMountNamespace() && ::mount(path, "/proc/meminfo", nullptr, MS_BIND, nullptr) == 0;
    ::unlink(path);
    return pretended;
}

// In a child that pretends already (threads started since cannot have a mount namespace of their
// own): from here on the available memory reads `bytes`. The pretended file is written in place.
inline bool pretendAvailableMemoryNow(uint64_t bytes)
{
    const int fd = ::open("/proc/meminfo", O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string text = pretendedMeminfo(bytes);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// In the parent, before the child that pretends: whether a child of this process can pretend (the
// test skips, saying why, where it cannot).
inline bool canPretendAvailableMemory()
{
    return inChildProcess([] { return pretendAvailableMemory(uint64_t{1} << 30) ? 0 : 1; }) == 0;
}

} // namespace vhtest
