// Test support: the syncs and renames of the test program, recorded so that a test can check that a
// writer put a file in place durably.
#pragma once

#include <cstddef>
#include <string>

namespace vhtest {

// fsync, fdatasync, rename and renameat2 are taken over in the program that links this (and passed on): while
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
    // True when the folder now at `folder` was renamed to its name after every file now in it and the
    // folder itself were synced, and its parent was synced after the rename: the order in which a power
    // loss leaves no such folder or the whole of it.
    bool PublishedWhole(const std::string& folder) const;
    // Whether the folder holding `path` was synced at all while recording.
    bool FolderSynced(const std::string& path) const;
    // How many syncs were recorded.
    size_t SyncCount() const;
    // From now on a rename to `target` (as the writer names it) ends the process with `status` before it
    // happens: a writer interrupted there, for tests that run it in a child process.
    static void EndProcessBeforeRenameTo(const std::string& target, int status);
    // From now on the first rename to `target` stops the process (SIGSTOP) before it happens, and goes
    // on once the process is continued: a writer held there while others work.
    static void StopProcessBeforeRenameTo(const std::string& target);
    // While set, a renameat2 that asks never to replace fails with EINVAL, as on a file system without
    // that flag.
    static void RefuseNoReplace(bool refuse);
    // While set, every flock fails with ENOLCK, as on a file system that keeps no locks.
    static void RefuseLocks(bool refuse);
    // What was recorded, for failure messages.
    std::string Describe() const;
};

} // namespace vhtest
