// Opening the file of a recording (a sequence or AVI file written frame by frame as frames come).
#pragma once

#include <cstdio>
#include <string>

namespace vhfile {

// A recording keeps every whole frame as it is written, so it is written under its own name, not saved
// whole; it still never writes over what is no file. Opens `path` (through its links) for writing,
// emptied, made with the umask's permissions when new; a character device (a terminal, /dev/null) is
// written through. A pipe, a socket or a folder is refused with EINVAL without waiting for a reader;
// -1 with errno set on every failure. The descriptor is blocking and closed on exec.
int OpenRecording(const std::string& path);

// The same as a stdio stream ("wb"); nullptr with errno set.
FILE* OpenRecordingStream(const std::string& path);

} // namespace vhfile
