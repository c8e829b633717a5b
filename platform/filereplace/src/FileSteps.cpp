// The steps of putting files in place: hidden names beside a target, syncs and early writeback.
#include "FileSteps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace vhfile {

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string HiddenNameIn(const std::string& folder)
{
    // Twelve hex digits from a generator of this thread, seeded once from the system's entropy.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[32];
    std::snprintf(text, sizeof text, ".kc-%012llx.part",
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    return folder + text;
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
