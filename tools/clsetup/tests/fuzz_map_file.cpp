// Fuzz target: a camera map file of arbitrary contents as clsetup reads it (kept lines, the hint
// list's rows and the ports' board and channel), saved again (every other input through a
// symbolic link to the file) and read back unchanged, and meaning to the producer what it meant
// before the save.
#include "ClProtocolMap.h"
#include "MapFile.h"

#include "vh_testing.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vhtest::ScopedTempDir dir("fuzzclsetup");
    const std::string path = dir.str() + "/CLProtocolMap.txt";
    // A relative link, as an installer may leave one: the save replaces its target and keeps it.
    static const std::string link = [] {
        const std::string name = dir.str() + "/map-link.txt";
        if (::symlink("CLProtocolMap.txt", name.c_str()) != 0)
            std::abort();
        return name;
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    const GenICam_GenTL::Client::ClProtocolMap ports = GenICam_GenTL::Client::ReadClProtocolMap(path);
    std::string content;
    if (GenICam_GenTL::Client::ReadMapFileContent(path, content) != GenICam_GenTL::Client::MapFileRead::Ok ||
        content.size() != size)
        std::abort();
    const std::vector<std::string> lines = clsetup::SplitKeptLines(content);
    for (const std::string& line : lines) {
        if (line.empty() || line.find('\n') != std::string::npos)
            std::abort();
        const std::string row = clsetup::DisplayRow(line);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const clsetup::PortDisplay port = clsetup::ParsePortIdBoardChannel(line.substr(0, colon));
            if (row != port.name + ": " + line.substr(colon + 1))
                std::abort();
        } else if (!row.empty()) {
            std::abort();
        }
    }
    // What is kept is what a save writes and the next read finds, and the producer finds the same
    // ports with the same cameras in it.
    const bool throughLink = size % 2 == 1;
    if (!clsetup::SaveMapFile(throughLink ? link : path, lines))
        return 0;
    struct stat linkState {};
    if (::lstat(link.c_str(), &linkState) != 0 || !S_ISLNK(linkState.st_mode))
        std::abort();
    if (GenICam_GenTL::Client::ReadMapFileContent(path, content) != GenICam_GenTL::Client::MapFileRead::Ok ||
        clsetup::SplitKeptLines(content) != lines || GenICam_GenTL::Client::ReadClProtocolMap(path) != ports)
        std::abort();
    return 0;
}
