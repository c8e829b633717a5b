// The camera map file: reading rules, display rows and the careful save.
#include "MapFile.h"

#include <vh_replacing_file.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clsetup {

namespace {

int LeadingNumber(const std::string& text)
{
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 100000000)
            break;
        value = value * 10 + (c - '0');
    }
    return static_cast<int>(value);
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a path names, through symbolic links (the link stays, its target is replaced).
std::string Target(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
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

// Creates a new, unique file named prefix.<pid>.<n> (O_EXCL, never through a link) with mode 0666
// less the umask; the descriptor, or -1.
int CreateTemporary(const std::string& prefix, std::string& temp)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + "." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The map's lines as the file holds them: each ends in CR LF.
std::string MapText(const std::vector<std::string>& lines)
{
    std::string content;
    for (const std::string& line : lines)
        content += line + "\r\n";
    return content;
}

} // namespace

PortDisplay ParsePortIdBoardChannel(const std::string& portId)
{
    PortDisplay result;
    const size_t marker = portId.find("#ZNX");
    if (portId.find("Varnholt") == std::string::npos || marker == std::string::npos)
        return result;
    const std::string rest = marker + 8 <= portId.size() ? portId.substr(marker + 8) : std::string();
    const size_t dot = rest.find('.');
    if (dot == std::string::npos)
        return result;
    const std::string board = rest.substr(0, dot);
    const std::string channel = rest.substr(dot + 1);
    result.board = LeadingNumber(board);
    result.channel = LeadingNumber(channel);
    result.name = "Board #" + board + " - Channel #" + channel;
    return result;
}

std::vector<std::string> SplitKeptLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string DisplayRow(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return {};
    return ParsePortIdBoardChannel(line.substr(0, colon)).name + ": " + line.substr(colon + 1);
}

bool SaveMapFile(const std::string& path, const std::vector<std::string>& lines)
{
    if (path.empty())
        return false;
    const std::string content = MapText(lines);
    const std::string target = Target(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return false;

    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string temp;
    const int fd = CreateTemporary(folder + "/.CLProtocolMap.txt", temp);
    if (fd >= 0) {
        // A new file keeps the mode of its creation (0666 less the umask, which is never changed:
        // other threads create files meanwhile); a replaced file keeps its own.
        bool ok =
            (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, content) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        // The folder is synced after the rename: a power loss must not take the new name away.
        if (ok && ::rename(temp.c_str(), target.c_str()) == 0)
            return vhfile::SyncFolderOf(target);
        ::unlink(temp.c_str());
        return false;
    }
    // A folder we may not write to, holding a file we may: rewrite the file itself.
    if (!exists || ::access(target.c_str(), W_OK) != 0)
        return false;
    const int in = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const bool ok = WriteAll(in, content) && ::fsync(in) == 0;
    return ::close(in) == 0 && ok;
}

MapCreated CreateMapFile(const std::string& path, const std::vector<std::string>& lines, int& error)
{
    error = 0;
    const std::string content = MapText(lines);
    vhfile::ReplacingFile file(path);
    errno = 0;
    if (file.Open() && file.Write(content.data(), content.size()) && file.CommitNew())
        return MapCreated::Created;
    if (file.TargetTaken())
        return MapCreated::Exists;
    error = errno != 0 ? errno : EIO;
    return MapCreated::Failed;
}

} // namespace clsetup
