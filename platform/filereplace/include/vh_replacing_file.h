// A file written beside its target under a temporary name and put in its place whole and durably.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace vhfile {

class StagedFolder;

// Until Commit succeeds the target is untouched: a failed or abandoned write removes the temporary
// file and leaves an earlier file of the target's name as it was. Commit syncs the new file before
// it renames it over the target and the folder after, so that after a power loss the target is the
// earlier file or the whole new one, never an empty or partial one. The new file keeps an earlier
// target's permissions (a first one gets the umask's, or those the caller gives) from its first byte on.
// It has no name until Commit, where the file system allows: a process killed meanwhile leaves
// nothing behind.
//
// A file of a staged folder (its target inside the folder's hidden path) is written under its own
// name, which must be new there, only started on its way to the disk at Commit and handed to the
// folder, which syncs it with the others when it is published; a failed one is removed.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string target, StagedFolder* folder = nullptr);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file (new, readable and writable); false when it cannot be made.
    bool Open();
    // As Open, the new file with the permissions `mode` whatever the target had.
    bool Open(mode_t mode);
    // The open temporary file, for writers that take a descriptor (a writer that closes what it is
    // given gets a duplicate); -1 before Open.
    int Descriptor() const { return m_fd; }
    // A name that opens it, for writers that open files by name and write them whole (a name in /proc
    // while the file has none of its own, valid in this process only); empty before Open and after
    // a Commit that could not give it the target's name (the file is then removed).
    const std::string& TemporaryName() const { return m_temporary; }
    // Every byte or false.
    bool Write(const void* data, uint64_t size);
    // Syncs and closes the temporary file, renames it over the target and syncs the folder; false
    // when a step fails (the target is then the earlier file, or the new one not yet synced in its
    // folder). In a staged folder: closes the file and hands it to the folder.
    bool Commit();
    // As Commit, but the file takes the target's name only while nothing has that name: a file that
    // exists there, or appears there while this one is written, is never replaced (TargetTaken() then
    // tells, and the new file goes). For writers whose job is to make a file where none is, never to
    // change one.
    bool CommitNew();
    // Whether CommitNew failed because a file of the target's name exists.
    bool TargetTaken() const { return m_targetTaken; }

private:
    bool Finish(bool replace);
    bool GiveName();
    void Release();

    std::string m_target;
    std::string m_temporary;
    StagedFolder* m_folder;
    int m_fd = -1;
    int m_held = -1;      // the file's lock, kept from its naming until its rename is done
    bool m_named = false; // m_temporary is a name of the file's own, to be removed when it fails
    bool m_committed = false;
    bool m_targetTaken = false;
};

// Syncs the folder that holds `path`, so that a name just made there (a rename, a new file or
// folder) survives a power loss; false when the folder cannot be opened or synced.
bool SyncFolderOf(const std::string& path);

} // namespace vhfile
