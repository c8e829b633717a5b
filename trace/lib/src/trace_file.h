// Writing a trace file: the whole text in one go, with the open rules of its directory.
#pragma once

#include <string>

#include "vh_trace.h"

namespace vhtrace {

enum class FileMode {
    Replace,         // the caller's path: a file there is replaced only by a whole new one
    SharedDirectory, // the autosave in a shared temporary folder: no links, our own file only
    NewFile,         // a name chosen from outside: a new file, never one that exists
};

// VH_TraceInvalidArgument when the file cannot be opened (or, in a shared folder, is not
// ours to write), VH_TraceIOError when fewer bytes than the text could be written or the
// close fails; errno then tells why. A write past the file-size limit fails with EFBIG and
// never raises SIGXFSZ against the process. In Replace mode an earlier file of the path is
// kept as it was when the new one cannot be written whole. In NewFile mode, a name that is taken (by
// anything, a link included) sets *nameTaken, and a file that could not be written whole is removed again:
// its lines are still in the ring for the next save. (The autosave keeps what it could write: the process is
// ending and its ring with it.)
VH_TraceError writeTraceFile(const char* path, const std::string& text, FileMode mode,
                             bool* nameTaken = nullptr);

} // namespace vhtrace
