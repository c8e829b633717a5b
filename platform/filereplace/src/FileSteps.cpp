// The steps of putting files in place: hidden names beside a target, syncs and early writeback.
#include "FileSteps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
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

Renamed RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Renamed::Done;
    if (errno == EEXIST)
        return Renamed::Taken;
    if (errno != EINVAL && errno != ENOSYS)
        return Renamed::Failed;
    // A file system without the flag. A file takes its second name by a link, which never replaces
    // anything, and then gives up its first.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        return Renamed::Failed;
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno == EEXIST ? Renamed::Taken : Renamed::Failed;
        ::unlink(from.c_str());
        return Renamed::Done;
    }
    // A folder cannot be linked; a plain rename would replace an empty folder, so look first.
    if (::lstat(to.c_str(), &info) == 0)
        return Renamed::Taken;
    return ::rename(from.c_str(), to.c_str()) == 0 ? Renamed::Done : Renamed::Failed;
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
