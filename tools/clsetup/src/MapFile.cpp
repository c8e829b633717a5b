// The camera map file: reading rules, display rows, the save and the set-up's first map.
#include "MapFile.h"

#include <vh_file_save.h>
#include <vh_replacing_file.h>

#include <cerrno>

namespace clsetup {

namespace {

// Reads the digits up to the first other character: "10" gives 10, while "x" or an empty text
// gives 0, not -1. No digit is taken once the value exceeds 100000000, so the result is at most
// 1000000009 and fits an int.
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
    // Skips "#ZNX", three characters and a dot, 8 in all: "Varnholt#ZNX012.1.10" leaves "1.10",
    // board 1 and channel 10. The size check matters because substr throws when it starts past the
    // end.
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
        // Without a last line end, end is the content's size, so start passes it and the loop
        // stops.
        start = end + 1;
    }
    return lines;
}

std::string DisplayRow(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return {};
    // A foreign port has an empty display name, so "Foreign#1:cam" becomes ": cam".
    return ParsePortIdBoardChannel(line.substr(0, colon)).name + ": " + line.substr(colon + 1);
}

MapSaveResult SaveMapFile(const std::string& path, const std::vector<std::string>& lines)
{
    MapSaveResult result;
    if (path.empty()) {
        result.error = ENOENT;
        return result;
    }
    const std::string content = MapText(lines);
    vhfile::FileSave file(path);
    result.opened = file.Open();
    // The order counts: Commit runs only after a complete write, so a partial one is not
    // committed.
    result.saved = result.opened && file.Write(content.data(), content.size()) && file.Commit();
    result.error = file.Error();
    return result;
}

MapCreated CreateMapFile(const std::string& path, const std::vector<std::string>& lines, int& error)
{
    error = 0;
    const std::string content = MapText(lines);
    vhfile::ReplacingFile file(path);
    // Cleared so that an older errno is not reported as the reason below.
    errno = 0;
    if (file.Open() && file.Write(content.data(), content.size()) && file.CommitNew())
        return MapCreated::Created;
    // Asked before a failure is reported: a name already taken is an outcome of its own, and error
    // stays 0 for it.
    if (file.TargetTaken())
        return MapCreated::Exists;
    error = errno != 0 ? errno : EIO;
    return MapCreated::Failed;
}

} // namespace clsetup
