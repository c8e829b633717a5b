// A new folder filled under a hidden name beside its target and published whole in one rename.
#include "vh_staged_folder.h"

#include "FileSteps.h"
#include "vh_replacing_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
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

} // namespace

StagedFolder::StagedFolder(std::string target) : m_target(std::move(target))
{
    while (m_target.size() > 1 && m_target.back() == '/')
        m_target.pop_back();
}

StagedFolder::~StagedFolder()
{
    if (!m_published)
        Discard();
}

void StagedFolder::Discard()
{
    if (m_staging.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_staging, ignored);
    m_staging.clear();
    m_files.clear();
}

bool StagedFolder::Open()
{
    if (!m_staging.empty() || m_target.empty())
        return errno = EINVAL, false;
    if (Exists(m_target))
        return errno = EEXIST, false;
    const std::string parent = FolderOf(m_target);
    // A hidden name that is taken is followed by another random one until one is free.
    for (;;) {
        const std::string candidate = HiddenNameIn(parent);
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            m_staging = candidate + '/';
            return true;
        }
        if (errno != EEXIST)
            return false;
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
    return SyncFolderOf(m_target);
}

} // namespace vhfile
