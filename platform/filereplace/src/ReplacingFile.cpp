// A file written beside its target under a temporary name, synced, renamed over the target, and the
// folder synced.
#include "vh_replacing_file.h"

#include "FileSteps.h"
#include "vh_file_save.h"
#include "vh_size_signal.h"
#include "vh_staged_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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
    if (m_named && !m_committed)
        ::unlink(m_temporary.c_str());
    Release();
}

void ReplacingFile::Release()
{
    if (m_held >= 0)
        ::close(m_held);
    m_held = -1;
}

namespace {

// The name under which this process reaches an open file, for writers that open files by name and for
// giving a nameless file its first name; empty where /proc is not there to give one.
std::string NameOfDescriptor(int fd)
{
    std::string name = "/proc/self/fd/" + std::to_string(fd);
    struct stat byName {
    }, open{};
    if (::stat(name.c_str(), &byName) != 0 || ::fstat(fd, &open) != 0 || byName.st_ino != open.st_ino ||
        byName.st_dev != open.st_dev)
        return {};
    return name;
}

} // namespace

bool ReplacingFile::Open()
{
    return Open(static_cast<mode_t>(-1));
}

bool ReplacingFile::Open(mode_t mode)
{
    if (m_fd >= 0 || m_target.empty())
        return false;
    const std::string folder = FolderOf(m_target);
    // The permissions the file ends with are its from the first byte: the earlier target's, else the
    // umask's. It is created with no more than those (the umask can only take some away) and given
    // them exactly before anything is written, so that a reader the final file would refuse never
    // opens it meanwhile and reads the new content through that.
    bool exact = mode != static_cast<mode_t>(-1);
    if (!exact) {
        struct stat earlier {};
        exact = ::stat(m_target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
        mode = exact ? earlier.st_mode & 07777 : 0666;
    }
    mode &= 07777;
    const auto made = [&](int fd, std::string name, bool named) {
        if (exact)
            ::fchmod(fd, mode);
        m_fd = fd;
        m_temporary = std::move(name);
        m_named = named;
        return true;
    };
    // Elsewhere than in a staged folder the file is made without a name: nobody can open it by one, and
    // a saver killed before its commit leaves nothing behind. It gets a hidden name only at the commit,
    // a moment before it takes the target's. A file system without such files, or a system without
    // /proc to name them by, gets a named one from the start.
    if (!m_folder) {
        const int fd =
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0777);
        if (fd >= 0) {
            std::string name = NameOfDescriptor(fd);
            if (!name.empty())
                return made(fd, std::move(name), false);
            ::close(fd);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            return false; // the folder refuses a new file (EACCES, EROFS, ENOSPC): so would a named one
        }
    }
    // In a staged folder, which nobody sees before it is published, the file is written under its own
    // name: a name of its own is new there, and a rename more per file would only cost. Elsewhere a
    // hidden name that is taken is followed by another random one until one is free: a folder full of
    // other savers' temporaries slows a save down but never fails it.
    for (;;) {
        std::string candidate = m_folder ? m_target : HiddenNameIn(folder);
        const int fd =
            ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
        if (fd >= 0)
            return made(fd, std::move(candidate), true);
        if (errno != EEXIST || m_folder)
            return false;
    }
}

// Gives the nameless file a hidden name beside the target, from which it is renamed: the target's commit
// name where it is free or its holder died (the file stays locked through `m_held` until the rename is
// done), else a random name: while another saver of the same target holds that one, and wherever the
// commit name cannot be had (a file system that keeps no locks, a thing of someone else's there). The
// commit name only lets the next save tidy up after a killed one; no save fails for want of it.
bool ReplacingFile::GiveName()
{
    m_held = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0); // not handed to programs started meanwhile
    if (m_held >= 0 && ClaimCommitName(m_held, m_temporary, m_target)) {
        m_temporary = CommitNameOf(m_target);
        m_named = true;
        return true;
    }
    Release();
    const std::string folder = FolderOf(m_target);
    for (;;) {
        std::string candidate = HiddenNameIn(folder);
        if (::linkat(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temporary = std::move(candidate);
            m_named = true;
            return true;
        }
        if (errno != EEXIST)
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
    // A nameless file is named while it is still open: its name in /proc goes with the descriptor.
    int error = 0;
    if (synced && !m_named && !GiveName())
        error = errno;
    const int closed = ::close(m_fd); // a delayed write error shows here
    if (error == 0 && (!synced || closed != 0))
        error = errno;
    m_fd = -1;
    if (error != 0) {
        if (m_named)
            ::unlink(m_temporary.c_str());
        Release();
        m_named = false;
        m_temporary.clear();
        errno = error;
        return false;
    }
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
            Release();
            m_named = false;
            m_temporary.clear();
            errno = error;
            return false;
        }
    }
    m_committed = true;
    Release(); // the commit name is free again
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
