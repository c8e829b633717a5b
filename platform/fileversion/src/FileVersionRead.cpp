// Reading a file's version note from disk.
#include "vh_fileversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vhver {

// Turns a path into a version by loading the whole file into memory for ParseFileVersion, and
// formats a version as dotted text.
std::string FileVersion::Text() const
{
    return std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]) + "." +
           std::to_string(part[3]);
}

std::optional<FileVersion> ReadFileVersion(const std::string& path)
{
    constexpr off_t kLimit = off_t{256} << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<uint8_t> data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLimit) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Keeps only the bytes received, so a file that shrinks or fails during reading is parsed
        // as a shorter image.
        data.resize(got);
    }
    ::close(fd);
    // A file refused above arrives here as an empty buffer, which the parser answers with no
    // version.
    return ParseFileVersion(data.data(), data.size());
}

} // namespace vhver
