// Reading the Camera Link camera map file.
#include "ClProtocolMap.h"

#include <fstream>

namespace GenICam_GenTL {
namespace Client {

ClProtocolMap ReadClProtocolMap(const std::string& path)
{
    ClProtocolMap map;
    if (path.empty())
        return map;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (file && std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '!')
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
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
