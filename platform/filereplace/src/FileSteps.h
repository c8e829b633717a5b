// The steps of putting files in place: hidden names beside a target, syncs and early writeback.
#pragma once

#include <string>

namespace vhfile {

// The folder part of a path, with its final slash; empty for a name in the working folder.
std::string FolderOf(const std::string& path);
// A fresh hidden name in the folder (given with its final slash, or empty): short and of its own, so
// that a long target name cannot make it too long, and random anew on every call, so that no other
// process, a forked child included, draws the same names. Taken (by another saver, or left by a killed
// one), the next call gives another.
std::string HiddenNameIn(const std::string& folder);
// The one hidden name a file about to replace `target` takes between being named and its rename over the
// target (see ClaimCommitName).
std::string CommitNameOf(const std::string& target);
// Gives the open, nameless file `fd` (reached by the name `byName`, its name in /proc) the name
// CommitNameOf(target). The file is locked (flock) first and
// the caller keeps it locked, through a descriptor of the same opening, until its rename is done. A file
// already of that name is another saver's: locked, that saver is between its naming and its rename and
// false comes back with EEXIST; unlocked, its saver died there and the file is removed and the name taken.
bool ClaimCommitName(int fd, const std::string& byName, const std::string& target);
// What a rename that never replaces did: moved, refused because a file or folder of the new name
// exists, or failed otherwise.
enum class Renamed { Done, Taken, Failed };
// Gives `from` the name `to` only when nothing of that name exists, in one step for a file: a file or
// folder that appears there meanwhile, even a moment before, is never replaced.
Renamed RenameWithoutReplacing(const std::string& from, const std::string& to);
// flock, tried again when a signal interrupts it; false with errno when it fails (EWOULDBLOCK for a
// lock held elsewhere with LOCK_NB, ENOLCK or EOPNOTSUPP where the file system keeps no locks).
bool LockNow(int fd, int operation);
// fsync, tried again when a signal interrupts it.
bool SyncDescriptor(int fd);
// Starts writing the file's dirty pages to the disk and returns at once: a sync that follows later
// finds them written or under way.
void StartWriteback(int fd);

} // namespace vhfile
