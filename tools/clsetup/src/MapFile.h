// The camera map file as clsetup keeps it: kept lines, port display names, a save that never loses
// the file it replaces, and the set-up's first map that never replaces one.
#pragma once

#include <string>
#include <vector>

namespace clsetup {

struct PortDisplay {
    std::string name; // "Board #<b> - Channel #<c>", or empty for a port that is not the maker's
    int board = -1;
    int channel = -1;
};

// The display name of a port identifier and its board and channel numbers.
PortDisplay ParsePortIdBoardChannel(const std::string& portId);

// The file's lines, in order and unchanged, without their line ends; empty lines are dropped.
std::vector<std::string> SplitKeptLines(const std::string& content);

// What the hint list shows for a kept line: the port's display name, ": " and the text after the
// first colon; an empty row for a line without colon.
std::string DisplayRow(const std::string& line);

// What SaveMapFile did: `saved`, or not with the system's reason in `error`; `opened` tells whether
// a way to write the file was open (a failure after it is a failed write, not a file that could not
// be opened). Tests as `saved`.
struct MapSaveResult {
    bool saved = false;
    bool opened = false;
    int error = 0;
    explicit operator bool() const { return saved; }
};

// Writes every line followed by CR LF, the way every user's file is saved (vhfile::FileSave): beside
// the map file, replacing it only when the whole write and close succeeded (through a symbolic link
// to its target, keeping its permissions); where the folder is not writable but the file is, the
// file is rewritten in place and gets its earlier content back when that cannot be finished. On
// failure the old file is unchanged.
MapSaveResult SaveMapFile(const std::string& path, const std::vector<std::string>& lines);

// What CreateMapFile did.
enum class MapCreated { Created, Exists, Failed };

// Writes every line followed by CR LF as a new file, synced, and gives it the path's name only
// while nothing has that name: a file (or a link) that exists there, or is saved there while this
// one is written, is kept as it is. On Failed, `error` holds the system's reason.
MapCreated CreateMapFile(const std::string& path, const std::vector<std::string>& lines, int& error);

} // namespace clsetup
