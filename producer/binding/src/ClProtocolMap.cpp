// Reading the Camera Link camera map file.
#include "ClProtocolMap.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GenICam_GenTL {
namespace Client {

// Reads a text file whole into memory, cuts it into lines and key and value pairs, and looks
// values up by exact key. The reader tells its kinds of failure apart, but the map built on it
// turns them all into an empty map. A read error part way is no failure: the lines that came
// before it still count.
MapFileRead ReadMapFileContent(const std::string& path, std::string& content)
{
    content.clear();
    if (path.empty())
        return MapFileRead::NotOpened;
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the check on the open
    // descriptor then rejects it before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return MapFileRead::NotOpened;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return MapFileRead::NotAFile;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the end, or a read error: what came so far counts
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return MapFileRead::Ok;
}

ClProtocolMap ReadClProtocolMap(const std::string& path)
{
    ClProtocolMap map;
    std::string content;
    if (ReadMapFileContent(path, content) != MapFileRead::Ok)
        return map;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '!')
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Only the first colon splits: "a:b:c" stores "b:c" under "a".
        map[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return map;
}

std::optional<std::string> LookupClProtocolMap(const ClProtocolMap& map, const std::string& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

} // namespace Client
} // namespace GenICam_GenTL
