// The writes of the test program, passed on until the folder chosen to be full has no room left.
#include "FullDisk.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_filling{false};
std::string g_folder;
std::atomic<long> g_room{0};

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// How many of `size` bytes the write may take: all of them away from the full folder, else what room
// is left (-1 with ENOSPC when there is none).
ssize_t Allowed(int fd, size_t size)
{
    if (!g_filling.load() || size == 0)
        return static_cast<ssize_t>(size);
    struct stat kind {};
    if (::fstat(fd, &kind) != 0 || !S_ISREG(kind.st_mode))
        return static_cast<ssize_t>(size);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0 || std::string(path, static_cast<size_t>(n)).compare(0, g_folder.size(), g_folder) != 0)
        return static_cast<ssize_t>(size);
    long room = g_room.load();
    for (;;) {
        if (room <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const long taken = room < static_cast<long>(size) ? room : static_cast<long>(size);
        if (g_room.compare_exchange_weak(room, room - taken))
            return taken;
    }
}

} // namespace

namespace vhtest {

void FillDiskAfter(const std::string& folder, long room)
{
    g_folder = folder.back() == '/' ? folder : folder + '/';
    g_room = room;
    g_filling = true;
}

} // namespace vhtest

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t allowed = Allowed(fd, size);
    return allowed < 0 ? -1 : next(fd, data, static_cast<size_t>(allowed));
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t size,
                                                                 off_t offset)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t allowed = Allowed(fd, size);
    return allowed < 0 ? -1 : next(fd, data, static_cast<size_t>(allowed), offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pwrite64(int fd, const void* data, size_t size,
                                                                   off64_t offset)
{
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const ssize_t allowed = Allowed(fd, size);
    return allowed < 0 ? -1 : next(fd, data, static_cast<size_t>(allowed), offset);
}

// Gathered writes go on as one write of their bytes when the folder is full, so that the room counts.
extern "C" __attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* parts, int count)
{
    static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += parts[i].iov_len;
    const ssize_t allowed = Allowed(fd, size);
    if (allowed < 0)
        return -1;
    if (static_cast<size_t>(allowed) == size)
        return next(fd, parts, count);
    // Only the first bytes fit: those of the first parts, the last of them cut.
    size_t left = static_cast<size_t>(allowed);
    int used = 0;
    struct iovec cut[64];
    for (; used < count && used < 64 && left > 0; ++used) {
        cut[used] = parts[used];
        if (cut[used].iov_len > left)
            cut[used].iov_len = left;
        left -= cut[used].iov_len;
    }
    return next(fd, cut, used);
}
