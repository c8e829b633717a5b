// The Camera Link camera map file: port identifier, ':', a device-identifier template or part of one.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace GenICam_GenTL {
namespace Client {

using ClProtocolMap = std::map<std::string, std::string>;

enum class MapFileRead { Ok, NotOpened, NotAFile };
// The whole file's bytes. A path that does not open gives NotOpened; one that is not a regular
// file (a pipe or a device, which would block or never end) gives NotAFile.
MapFileRead ReadMapFileContent(const std::string& path, std::string& content);

// An empty map for an empty path or a file that does not open. Lines starting with '!' are
// comments, lines without ':' are ignored; a later line of the same port replaces the earlier one.
ClProtocolMap ReadClProtocolMap(const std::string& path);
std::optional<std::string> LookupClProtocolMap(const ClProtocolMap& map, const std::string& key);

} // namespace Client
} // namespace GenICam_GenTL
