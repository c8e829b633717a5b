// Writing a trace file: its text, given in pieces, with the open rules of its directory.
#pragma once

#include <string>
#include <vector>

#include "vh_trace.h"

namespace vhtrace {

enum class FileMode {
    Replace,         // the caller's path: a file there is replaced only by a whole new one
    SharedDirectory, // the autosave in a shared temporary folder: no links, our own file only
    NewFile,         // a name chosen from outside: a new file, never one that exists
};

// VH_TraceInvalidArgument when the file cannot be opened (or, in a shared folder, is not
// ours to write), VH_TraceIOError when fewer bytes than the text could be written or the
// file could not be put in place; errno then tells why. A write past the file-size limit fails
// with EFBIG and never raises SIGXFSZ against the process. In every mode the text is written
// beside the file's place and takes it only when whole: an earlier file is kept as it was when the
// new one cannot be written whole, a process killed meanwhile leaves nothing of it, and savers at
// once each leave one whole text, never a mix. In NewFile mode a name that is taken (by anything,
// a link included, before or while the text is written) sets *nameTaken: its lines are still in the
// ring for the next name. The shared folder's file is private to its user.
// The text is the pieces one after the other.
VH_TraceError writeTraceFile(const char* path, const std::vector<std::string>& text, FileMode mode,
                             bool* nameTaken = nullptr);

} // namespace vhtrace
