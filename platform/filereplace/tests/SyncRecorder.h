// Test support: the syncs and renames of the test program, recorded so that a test can check that a
// writer put a file in place durably.
#pragma once

#include <string>

namespace vhtest {

// fsync, fdatasync and rename are taken over in the program that links this (and passed on): while
// a recorder lives, each sync is recorded with the file it synced and each rename with the file it
// moved.
class SyncRecorder {
public:
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    // True when the file now at `path` was synced, then renamed to its name, and the folder holding
    // it synced after the rename: the order in which a power loss leaves the earlier file or the
    // whole new one.
    bool SyncedInPlace(const std::string& path) const;
    // Whether the folder holding `path` was synced at all while recording.
    bool FolderSynced(const std::string& path) const;
    // What was recorded, for failure messages.
    std::string Describe() const;
};

} // namespace vhtest
