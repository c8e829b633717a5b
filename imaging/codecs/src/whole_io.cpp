// Whole reads and writes at a file position through a descriptor, and frames appended to a recording
// whole or not at all.
#include "whole_io.h"

#include "vh_size_signal.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace krt {

bool readAt(int fd, uint64_t position, void* data, size_t size)
{
    if (::lseek(fd, off_t(position), SEEK_SET) != off_t(position))
        return false;
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t size)
{
    // The library writes inside other people's programs: a recording that reaches the file-size limit
    // fails its frame instead of ending the process.
    const vhfile::SizeSignalGuard sizeSignal;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAt(int fd, uint64_t position, const void* data, size_t size)
{
    return ::lseek(fd, off_t(position), SEEK_SET) == off_t(position) && writeAll(fd, data, size);
}

Appended appendWhole(int fd, uint64_t end, std::initializer_list<Piece> pieces)
{
    bool written = ::lseek(fd, off_t(end), SEEK_SET) == off_t(end);
    for (const Piece& piece : pieces)
        written = written && writeAll(fd, piece.data, piece.size);
    if (written)
        return Appended::Whole;
    // The bytes that did reach the file would stand where the next frame's belong.
    const bool cut = ::ftruncate(fd, off_t(end)) == 0 && ::lseek(fd, off_t(end), SEEK_SET) == off_t(end);
    return cut ? Appended::CutBack : Appended::Torn;
}

} // namespace krt
