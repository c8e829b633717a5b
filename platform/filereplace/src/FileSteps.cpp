// The steps of putting files in place: hidden names beside a target, syncs and early writeback.
#include "FileSteps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <unistd.h>

namespace vhfile {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace {

// 48 bits from the system's random source, drawn anew for every name: a generator kept in the process
// would hand a forked child its parent's next names, and the two would take the same ones.
uint64_t FreshRandomBits()
{
    uint64_t bits = 0;
    ssize_t got;
    do
        got = ::getrandom(&bits, sizeof bits, 0);
    while (got < 0 && errno == EINTR);
    if (got != ssize_t(sizeof bits)) // a kernel without the call: the library's own source, opened anew
        bits = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    return bits & 0xFFFFFFFFFFFFull;
}

} // namespace

std::string HiddenNameIn(const std::string& folder)
{
    char text[32];
    std::snprintf(text, sizeof text, ".kc-%012llx.part", static_cast<unsigned long long>(FreshRandomBits()));
    return folder + text;
}

bool SyncDescriptor(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void StartWriteback(int fd)
{
    // Only a hint: where the file system refuses it, the later sync does all the work.
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

} // namespace vhfile
