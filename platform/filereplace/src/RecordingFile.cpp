// The file of a recording opened for writing, refusing what is no file without blocking on it.
#include "vh_recording_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vhfile {

int OpenRecording(const std::string& path)
{
    if (path.empty())
        return errno = ENOENT, -1;
    // Non-blocking: the open of a pipe would otherwise wait for a reader. Not truncated yet: only a
    // plain file, once known to be one, is emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return errno == ENXIO ? (errno = EINVAL, -1) : -1; // a pipe without a reader
    struct stat kind {};
    int error = 0;
    if (::fstat(fd, &kind) != 0)
        error = errno;
    else if (!S_ISREG(kind.st_mode) && !S_ISCHR(kind.st_mode))
        error = EINVAL;
    else if (S_ISREG(kind.st_mode) && ::ftruncate(fd, 0) != 0)
        error = errno;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

FILE* OpenRecordingStream(const std::string& path)
{
    const int fd = OpenRecording(path);
    if (fd < 0)
        return nullptr;
    FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

} // namespace vhfile
