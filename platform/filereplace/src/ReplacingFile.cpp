// A file written beside its target under a temporary name, synced, renamed over the target, and the
// folder synced.
#include "vh_replacing_file.h"

#include "FileSteps.h"
#include "vh_file_save.h"
#include "vh_size_signal.h"
#include "vh_staged_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vhfile {

ReplacingFile::ReplacingFile(std::string target, StagedFolder* folder)
    : m_target(std::move(target)), m_folder(folder)
{
}

ReplacingFile::~ReplacingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty() && !m_committed)
        ::unlink(m_temporary.c_str());
}

bool ReplacingFile::Open()
{
    if (m_fd >= 0 || m_target.empty())
        return false;
    const std::string folder = FolderOf(m_target);
    // In a staged folder, which nobody sees before it is published, the file is written under its own
    // name: a name of its own is new there, and a rename more per file would only cost. Elsewhere a
    // hidden name that is taken is followed by another random one until one is free: a folder full of
    // other savers' temporaries slows a save down but never fails it.
    for (;;) {
        std::string candidate = m_folder ? m_target : HiddenNameIn(folder);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            struct stat earlier {};
            if (::stat(m_target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode))
                ::fchmod(fd, earlier.st_mode & 07777);
            m_fd = fd;
            m_temporary = std::move(candidate);
            return true;
        }
        if (errno != EEXIST || m_folder)
            return false;
    }
}

bool ReplacingFile::Write(const void* data, uint64_t size)
{
    if (m_fd < 0)
        return false;
    // Past a file-size limit the write fails with EFBIG and the earlier file stays; the signal would
    // end the program first, in every program that keeps it at its default.
    const SizeSignalGuard sizeSignal;
    return WriteAll(m_fd, data, size);
}

bool ReplacingFile::Commit()
{
    return Finish(true);
}

bool ReplacingFile::CommitNew()
{
    return Finish(false);
}

bool ReplacingFile::Finish(bool replace)
{
    if (m_fd < 0)
        return false;
    // Written through another descriptor or by name, the data are the same file's: this one syncs them.
    // A file of a staged folder is synced with the others when the folder is published.
    bool synced = true;
    if (m_folder)
        StartWriteback(m_fd);
    else
        synced = SyncDescriptor(m_fd);
    const int closed = ::close(m_fd); // a delayed write error shows here
    m_fd = -1;
    if (!synced || closed != 0)
        return false;
    // A file of a staged folder already has its own, new name there.
    if (!m_folder) {
        Renamed renamed = Renamed::Done;
        if (replace)
            renamed = ::rename(m_temporary.c_str(), m_target.c_str()) == 0 ? Renamed::Done : Renamed::Failed;
        else
            renamed = RenameWithoutReplacing(m_temporary, m_target);
        if (renamed != Renamed::Done) {
            m_targetTaken = renamed == Renamed::Taken;
            const int error = errno;
            ::unlink(m_temporary.c_str());
            m_temporary.clear();
            errno = error;
            return false;
        }
    }
    m_committed = true;
    if (!m_folder)
        return SyncFolderOf(m_target);
    m_folder->Written(m_target);
    return true;
}

bool SyncFolderOf(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = SyncDescriptor(fd);
    return ::close(fd) == 0 && synced;
}

} // namespace vhfile
