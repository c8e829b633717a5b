// A user's file saved whole: beside and renamed, rewritten in place where only the file is writable,
// or written through to a device.
#include "vh_file_save.h"

#include "FileSteps.h"
#include "vh_replacing_file.h"
#include "vh_size_signal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vhfile {

namespace {

// Every byte at `offset`, or false with errno set; `done` counts the bytes written either way.
bool WriteAt(int fd, const char* data, size_t size, off_t offset, size_t& done)
{
    done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC; // nothing taken and no reason given: the device has no room
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::string& out, size_t size)
{
    out.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, &out[done], size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break; // shorter than it was a moment ago: what is there is what there is to keep
        done += static_cast<size_t>(got);
    }
    out.resize(done);
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, uint64_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const size_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<size_t>(size);
        const ssize_t written = ::write(fd, bytes, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<uint64_t>(written);
    }
    return true;
}

std::string LinkTarget(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
        if (n <= 0)
            return current;
        const std::string text(link, static_cast<size_t>(n));
        const size_t slash = current.rfind('/');
        current = text[0] == '/' || slash == std::string::npos ? text : current.substr(0, slash + 1) + text;
    }
    return current;
}

FileSave::FileSave(std::string path) : m_target(std::move(path)) {}

FileSave::~FileSave()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileSave::Fail(int error)
{
    if (m_error == 0)
        m_error = error != 0 ? error : EIO;
    errno = m_error;
    return false;
}

bool FileSave::Open()
{
    if (m_way != Way::None || m_error != 0 || m_target.empty())
        return Fail(EINVAL);
    m_target = LinkTarget(m_target);
    // A chain of links that never ends (a loop, or too many links) names no file: saving there would
    // put a plain file where the last link was read and call that a success.
    struct stat end {};
    if (::lstat(m_target.c_str(), &end) == 0 && S_ISLNK(end.st_mode))
        return Fail(ELOOP);
    struct stat earlier {};
    const bool exists = ::stat(m_target.c_str(), &earlier) == 0;
    if (exists && S_ISCHR(earlier.st_mode)) {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            return Fail(errno);
        m_way = Way::Device;
        return true;
    }
    if (exists && S_ISDIR(earlier.st_mode))
        return Fail(EISDIR);
    if (exists && !S_ISREG(earlier.st_mode))
        return Fail(EINVAL); // a pipe, a socket: nothing a save may write over
    m_beside = std::make_unique<ReplacingFile>(m_target);
    errno = 0;
    if ((exists || m_newFileMode == static_cast<mode_t>(-1)) ? m_beside->Open()
                                                             : m_beside->Open(m_newFileMode)) {
        m_way = Way::Beside;
        return true;
    }
    const int besideError = errno;
    m_beside.reset();
    // A folder that takes no new file, holding a file that may be written: the file is rewritten
    // itself. Its earlier bytes are read first, to be put back should the rewrite fail.
    if (!exists || (besideError != EACCES && besideError != EPERM))
        return Fail(besideError);
    m_fd = ::open(m_target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (m_fd < 0)
        return Fail(besideError);
    m_way = Way::InPlace;
    return true;
}

bool FileSave::Write(const void* data, uint64_t size)
{
    if (m_error != 0)
        return Fail(m_error);
    const auto* bytes = static_cast<const char*>(data);
    switch (m_way) {
    case Way::Beside:
        errno = 0;
        return m_beside->Write(bytes, size) || Fail(errno);
    case Way::InPlace:
        try {
            m_content.append(bytes, static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return Fail(ENOMEM);
        } catch (const std::length_error&) {
            return Fail(EFBIG);
        }
        return true;
    case Way::Device: {
        const SizeSignalGuard sizeSignal;
        return WriteAll(m_fd, bytes, size) || Fail(errno);
    }
    case Way::None:
        break;
    }
    return Fail(EBADF);
}

bool FileSave::Commit()
{
    if (m_error != 0)
        return Fail(m_error);
    switch (m_way) {
    case Way::Beside:
        errno = 0;
        if (!m_beside->Commit())
            return Fail(errno);
        break;
    case Way::InPlace:
        if (!RewriteInPlace())
            return false;
        break;
    case Way::Device: {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return Fail(errno);
        break;
    }
    case Way::None:
        return Fail(EBADF);
    }
    m_way = Way::None;
    return true;
}

bool FileSave::RewriteInPlace()
{
    const SizeSignalGuard sizeSignal;
    // Another process rewriting the same file in place at the same time would mix its bytes with these
    // (each reading the other's half-written content as the earlier one to put back): one rewrite at a
    // time, from reading the earlier bytes to the sync. The lock goes with the close. A file system that
    // keeps no locks (ENOLCK) gets the rewrite as it did before savers took turns: refusing it would
    // leave the user no way to save the file there at all.
    int locked;
    do
        locked = ::flock(m_fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno != ENOLCK)
        return Fail(errno);
    struct stat info {};
    std::string earlier;
    if (::fstat(m_fd, &info) != 0 || !ReadAll(m_fd, earlier, static_cast<size_t>(info.st_size)))
        return Fail(errno);
    const size_t oldSize = earlier.size();
    const size_t newSize = m_content.size();
    // Room first: a longer content grows the file at its end, past the earlier bytes, which stay
    // untouched when the growth is refused (a full disk, a file-size limit).
    size_t done = 0;
    if (newSize > oldSize &&
        !WriteAt(m_fd, m_content.data() + oldSize, newSize - oldSize, static_cast<off_t>(oldSize), done)) {
        const int why = errno;
        (void)::ftruncate(m_fd, static_cast<off_t>(oldSize));
        return Fail(why);
    }
    // Over bytes the file already has; should that still fail, the earlier bytes go back over the
    // ones that were changed (those places took a write a moment ago) and the file its length.
    if (!WriteAt(m_fd, m_content.data(), std::min(oldSize, newSize), 0, done) ||
        (newSize < oldSize && ::ftruncate(m_fd, static_cast<off_t>(newSize)) != 0)) {
        const int why = errno;
        size_t restored = 0;
        if (WriteAt(m_fd, earlier.data(), done, 0, restored))
            (void)::ftruncate(m_fd, static_cast<off_t>(oldSize));
        SyncDescriptor(m_fd);
        return Fail(why);
    }
    const bool synced = SyncDescriptor(m_fd);
    const int why = errno;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    return synced || Fail(why);
}

bool SaveWhole(const std::string& path, const void* data, uint64_t size)
{
    FileSave save(path);
    if (save.Open() && save.Write(data, size) && save.Commit())
        return true;
    errno = save.Error();
    return false;
}

} // namespace vhfile
