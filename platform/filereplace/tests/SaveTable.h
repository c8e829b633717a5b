// Test support: the table every writer of a user's file passes, each writer called as its user calls it
// in a child process, against each kind of trouble a save meets.
#pragma once

#include <functional>
#include <string>

namespace vhtest {

// One writer of a user's file, as its user calls it.
struct UserFileWriter {
    // Shown in the table's failures.
    std::string name;
    // What the writer's file name ends with, the user's stem before it ("image" + ".tif"; a RAW image's
    // name carries its size and format: "image" + "-w_64-h_48-f_Mono8.raw").
    std::string suffix;
    // Saves content `variant` the way the writer's user does, under the name the user gives for
    // `stem` (a path without the suffix), and tells whether the writer reported success. Variants 0 and 1
    // are two different contents, each under kSaveTableLimit bytes; variant 2 is larger than that. Runs
    // in a child process: it may take over the process (load libraries, set a handler) as its user would.
    std::function<bool(const std::string& stem, int variant)> save;
    // What of a file's bytes tells its content, for writers whose files differ from save to save (a
    // time stamp) or keep what an earlier file held besides: the file holds a variant when this gives
    // the same for it as for the writer's own save of that variant into a new file; empty for a file
    // that is none of the writer's. Left empty, the bytes themselves.
    std::function<std::string(const std::string& bytes)> comparable;
    // The earlier file the cases start from, for a writer that reads its file before it rewrites it and
    // refuses one that is none of its own; left empty, the table's own bytes.
    std::string earlier;
    // A writer that reads its file first finds no file of its own in a device and refuses it (the device
    // kept); the others write through it.
    bool refusesDevices = false;
};

// The file-size limit of the table's "limit" case and the room of its "full disk" (bytes), and the size
// of the earlier file every case that has one starts from.
constexpr long kSaveTableLimit = 2048;
constexpr long kSaveTableEarlier = 1000;

enum class SaveCase {
    Limit,          // past the file-size limit, SIGXFSZ at its default: a failure, the earlier file kept
    FullDisk,       // no room left: a failure, the earlier file kept
    ReadOnlyFolder, // a folder that takes no new file, the file itself writable: saved
    Link,           // a link to the earlier file: the target saved, the link kept
    DanglingLink,   // a link to no file: the target made, the link kept
    Loop,           // links that name each other: refused, both kept
    Fifo,           // a pipe: refused at once, never waiting for a reader
    Device,         // a character device node: written through, still a device
    TwoSavers,      // two processes saving one file at once, beside it and in place: one whole content
};

// Every case, in the table's order.
const SaveCase* AllSaveCases(size_t& count);
const char* SaveCaseName(SaveCase which);

// Runs one case of the table for the writer; empty when the writer behaved, else what went wrong.
std::string RunSaveCase(const UserFileWriter& writer, SaveCase which);

} // namespace vhtest
