// Writing a trace file with plain descriptors: bytes as given, no line-end translation.
#include "trace_file.h"

#include <vh_file_save.h>
#include <vh_size_signal.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vhtrace {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close (a full disk on some file systems) is seen.
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

int openShared(const char* path)
{
    // A file in a folder that other users write to is opened without following a link,
    // and only when it is a plain file of our own with no other name: otherwise another
    // user could make us write over a file of theirs or of ours. The open does not wait
    // (a FIFO planted there would block it for ever); the file is checked before the
    // descriptor is used and only then made blocking again.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openNew(const char* path, bool* nameTaken)
{
    // Whoever chose the name never gets an existing file (or a link's target) truncated.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST && nameTaken != nullptr)
        *nameTaken = true;
    return fd;
}

int openFile(const char* path, FileMode mode, bool* nameTaken)
{
    return mode == FileMode::SharedDirectory ? openShared(path) : openNew(path, nameTaken);
}

// Removes a new file that could not be written whole, so that no cut trace lies under a
// trace's name; only while the name still leads to the file that this save created.
void removeCutFile(const char* path, const struct stat& created)
{
    struct stat named {};
    if (::lstat(path, &named) == 0 && named.st_dev == created.st_dev && named.st_ino == created.st_ino)
        ::unlink(path);
}

// A file the caller names and may have had before: the new trace takes its place only when whole.
VH_TraceError replaceWhole(const char* path, const std::string& text)
{
    vhfile::FileSave file(path);
    if (!file.Open())
        return VH_TraceInvalidArgument;
    if (file.Write(text.data(), text.size()) && file.Commit())
        return VH_TraceNoError;
    errno = file.Error();
    return VH_TraceIOError;
}

} // namespace

VH_TraceError writeTraceFile(const char* path, const std::string& text, FileMode mode, bool* nameTaken)
{
    if (nameTaken != nullptr)
        *nameTaken = false;
    if (mode == FileMode::Replace)
        return replaceWhole(path, text);
    // The library writes inside other people's programs, most of which keep SIGXFSZ at its default:
    // a trace past the file-size limit must fail with EFBIG, never end its host.
    const vhfile::SizeSignalGuard sizeSignal;
    Descriptor file(openFile(path, mode, nameTaken));
    if (file.get() < 0)
        return VH_TraceInvalidArgument;
    struct stat created {};
    const bool ownNewFile = mode == FileMode::NewFile && ::fstat(file.get(), &created) == 0;
    // A save succeeds only once every byte is written and the file is closed without error
    // (a full disk may show only at the close).
    const bool written = vhfile::WriteAll(file.get(), text.data(), text.size());
    int why = errno;
    const bool closed = file.close();
    if (written && closed)
        return VH_TraceNoError;
    if (written)
        why = errno;
    if (ownNewFile)
        removeCutFile(path, created);
    errno = why;
    return VH_TraceIOError;
}

} // namespace vhtrace
