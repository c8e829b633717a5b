// The steps of putting files in place: hidden names beside a target, syncs and early writeback.
#include "FileSteps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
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

// Linux cannot give a nameless file a name that is taken, so a file that replaces its target is named
// first and renamed over the target a moment later; a saver killed in that moment leaves the named file.
// The name is the same for every save of one target (short: taken from a hash of the target's name), so
// that the next save of the file meets one left there; the lock each saver holds on its file from before
// it is named until after its rename tells a live saver's file from a dead one's, whatever process ids
// the system has given out since.
std::string CommitNameOf(const std::string& target)
{
    const size_t slash = target.rfind('/');
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < target.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(target[i])) * 0x100000001b3ull;
    char text[32];
    std::snprintf(text, sizeof text, ".kc-%012llx.part",
                  static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFull));
    return FolderOf(target) + text;
}

bool LockNow(int fd, int operation)
{
    int locked;
    do
        locked = ::flock(fd, operation);
    while (locked != 0 && errno == EINTR);
    return locked == 0;
}

namespace {

// Removes the file of the commit name `name` when no saver holds it (its saver died between naming it
// and renaming it); false when a saver holds it or it cannot be judged.
bool RemoveDeadSaversFile(const std::string& name)
{
    // Any opening of the file takes its lock: one for writing where its owner may not read it (a
    // version of a file of mode 0200 has that mode from its first byte). Neither changes a byte.
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT; // renamed away meanwhile: the name is free again
    bool removed = false;
    struct stat held {};
    if (LockNow(fd, LOCK_EX | LOCK_NB) && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode)) {
        // Savers that find the same dead file take turns (a lock of the folder, taken only on this rare
        // way), and each looks again under it: one that came second must not remove the file a live
        // saver has named there since the first removed the dead one. The folder's lock is not waited
        // for: another program may hold it as long as it likes, and a save that finds it taken only
        // leaves the dead file to a later save.
        const std::string folder = FolderOf(name);
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0 && LockNow(dir, LOCK_EX | LOCK_NB)) {
            struct stat named {};
            if (::lstat(name.c_str(), &named) != 0)
                removed = errno == ENOENT;
            else if (named.st_ino != held.st_ino || named.st_dev != held.st_dev)
                removed = false; // another saver's file now: it is judged anew
            else
                removed = ::unlink(name.c_str()) == 0 || errno == ENOENT;
        }
        if (dir >= 0)
            ::close(dir);
    }
    ::close(fd);
    return removed;
}

} // namespace

bool ClaimCommitName(int fd, const std::string& byName, const std::string& target)
{
    if (!LockNow(fd, LOCK_EX))
        return false;
    const std::string name = CommitNameOf(target);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::linkat(AT_FDCWD, byName.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
        if (!RemoveDeadSaversFile(name))
            break;
    }
    errno = EEXIST;
    return false;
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
