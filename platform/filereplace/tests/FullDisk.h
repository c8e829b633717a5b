// Test support: a file system that runs out of room, for the writes of the program that links this.
#pragma once

#include <string>

namespace vhtest {

// write, pwrite, pwrite64 and writev are taken over in the program that links this (and passed on):
// once Fill is called, the files under `folder` take `room` more bytes in all, then every write to them
// fails with ENOSPC, the last one that fits written in part, as on a full disk. For a child process that
// ends with its test case: nothing turns it off.
void FillDiskAfter(const std::string& folder, long room);

} // namespace vhtest
