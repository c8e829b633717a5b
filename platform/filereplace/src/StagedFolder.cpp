// A new folder filled under a hidden name beside its target and published whole in one rename.
#include "vh_staged_folder.h"

#include "FileSteps.h"
#include "vh_replacing_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vhfile {

namespace {

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool SyncByName(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (fd < 0)
        return false;
    int result;
    do
        result = (flags & O_DIRECTORY) ? ::fsync(fd) : ::fdatasync(fd);
    while (result != 0 && errno == EINTR);
    return ::close(fd) == 0 && result == 0;
}

// Whether the name is one HiddenNameIn makes: ".kc-", twelve hexadecimal digits, ".part".
bool IsHiddenName(const char* name)
{
    if (std::strlen(name) != 21 || std::strncmp(name, ".kc-", 4) != 0 || std::strcmp(name + 16, ".part") != 0)
        return false;
    for (int i = 4; i < 16; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The most dead folders one call removes: a folder full of them is tidied over several saves, and
// no save waits long for another's mess.
constexpr int kMostRemovedPerCall = 16;

} // namespace

int StagedFolder::ClearLeftovers(const std::string& folder)
{
    std::string parent = folder;
    if (!parent.empty() && parent.back() != '/')
        parent += '/';
    DIR* listing = ::opendir(parent.empty() ? "." : parent.c_str());
    if (!listing)
        return 0;
    int removed = 0;
    const uid_t self = ::geteuid();
    while (removed < kMostRemovedPerCall) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        if (!IsHiddenName(entry->d_name))
            continue;
        const std::string path = parent + entry->d_name;
        // Only a folder of ours (never a link, a file, another user's folder) whose lock nobody
        // holds: its saver is gone. It is removed while locked, so that a saver that has just made
        // it and waits for its lock finds it gone and makes another.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || named.st_uid != self)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held {};
        if (LockNow(fd, LOCK_EX | LOCK_NB) && ::fstat(fd, &held) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            std::error_code ignored;
            if (std::filesystem::remove_all(path, ignored) != static_cast<std::uintmax_t>(-1) && !ignored)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(listing);
    return removed;
}

StagedFolder::StagedFolder(std::string target) : m_target(std::move(target))
{
    while (m_target.size() > 1 && m_target.back() == '/')
        m_target.pop_back();
}

StagedFolder::~StagedFolder()
{
    if (!m_published)
        Discard();
    Unlock();
}

void StagedFolder::Discard()
{
    if (m_staging.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_staging, ignored);
    m_staging.clear();
    m_files.clear();
    Unlock();
}

void StagedFolder::Unlock()
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

bool StagedFolder::Open()
{
    if (!m_staging.empty() || m_target.empty())
        return errno = EINVAL, false;
    if (Exists(m_target))
        return errno = EEXIST, false;
    const std::string parent = FolderOf(m_target);
    ClearLeftovers(parent);
    // A hidden name that is taken is followed by another random one until one is free.
    for (;;) {
        const std::string candidate = HiddenNameIn(parent);
        if (::mkdir(candidate.c_str(), 0777) != 0) {
            if (errno != EEXIST)
                return false;
            continue;
        }
        // Locked for as long as it is ours, so that the next save tells it from a dead saver's. A
        // sweep can come between the mkdir and the lock: it removes the folder under its own lock,
        // and the folder is then made anew under another name. A file system that keeps no locks
        // stages unlocked, and its sweeps remove nothing.
        const int fd = ::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            const int reason = errno;
            ::rmdir(candidate.c_str());
            return errno = reason, false;
        }
        const bool locked = LockNow(fd, LOCK_EX);
        struct stat held {};
        struct stat named {};
        if (locked && (::fstat(fd, &held) != 0 || ::lstat(candidate.c_str(), &named) != 0 ||
                       held.st_ino != named.st_ino || held.st_dev != named.st_dev)) {
            ::close(fd);
            continue;
        }
        if (locked)
            m_lock = fd;
        else
            ::close(fd);
        m_staging = candidate + '/';
        return true;
    }
}

std::string StagedFolder::PublishedName(const std::string& path) const
{
    if (m_staging.empty() || path.compare(0, m_staging.size(), m_staging) != 0)
        return path;
    return m_target + '/' + path.substr(m_staging.size());
}

bool StagedFolder::Publish()
{
    if (m_staging.empty() || m_published)
        return false;
    // One pass once all are written: their writeback has long started, and the file system can
    // commit many of them together.
    bool synced = true;
    for (size_t i = 0; i < m_files.size() && synced; ++i)
        synced = SyncByName(m_files[i], 0);
    synced = synced && SyncByName(m_staging, O_DIRECTORY);
    // Never over an existing target: a folder of that name is someone else's.
    const Renamed renamed = synced
                                ? RenameWithoutReplacing(m_staging.substr(0, m_staging.size() - 1), m_target)
                                : Renamed::Failed;
    if (renamed != Renamed::Done) {
        m_targetTaken = renamed == Renamed::Taken;
        Discard();
        return false;
    }
    m_published = true;
    // No longer under a hidden name: nothing to tell apart any more.
    Unlock();
    return SyncFolderOf(m_target);
}

} // namespace vhfile
