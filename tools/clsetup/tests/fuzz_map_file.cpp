// Fuzz target: a camera map file of arbitrary contents as clsetup reads it (kept lines, the hint
// list's rows and the ports' board and channel), saved again and read back unchanged.
#include "ClProtocolMap.h"
#include "MapFile.h"

#include "vh_testing.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vhtest::ScopedTempDir dir("fuzzclsetup");
    const std::string path = dir.str() + "/CLProtocolMap.txt";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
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
    // What is kept is what a save writes and the next read finds.
    if (!clsetup::SaveMapFile(path, lines))
        return 0;
    if (GenICam_GenTL::Client::ReadMapFileContent(path, content) != GenICam_GenTL::Client::MapFileRead::Ok ||
        clsetup::SplitKeptLines(content) != lines)
        std::abort();
    return 0;
}
