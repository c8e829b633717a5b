// How a user's file is saved: the new content put in place only when whole, the earlier file kept otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace vhfile {

class ReplacingFile;

// The one way every program of the system saves a file the user names or keeps (maps, reports, trace
// files, settings). A path that is a symbolic link saves its target and the link stays. The new content
// is written beside the target and takes its place only once every byte is written, synced and closed
// (ReplacingFile); where the folder does not let a file be made beside it but the file itself may be
// written, the file is rewritten in place: the room for a longer content is taken first, and when a
// write still fails the earlier bytes are put back; savers rewriting one file in place take turns (an
// exclusive flock of the file from reading its earlier bytes to the sync). A character device (a terminal,
// /dev/null) holds no earlier content and is written through; a folder is refused (EISDIR), and so is
// anything else that is not a plain file (EINVAL). Every write past the file-size limit fails with EFBIG and
// never raises SIGXFSZ. On every failure errno, and Error(), give the system's reason, and the earlier file
// is as it was.
class FileSave {
public:
    explicit FileSave(std::string path);
    ~FileSave();
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;

    // The permissions a file this save makes new is given (a private one: 0600), whatever the umask; a
    // file that exists keeps its own. Called before Open; without it a new file gets the umask's.
    void SetNewFileMode(mode_t mode) { m_newFileMode = mode & 07777; }
    // Prepares the save; false when no way to write the file is open (nothing was changed).
    bool Open();
    // Every byte, or false (the save has then failed; Commit reports it again).
    bool Write(const void* data, uint64_t size);
    // Puts the content in place; false when it could not be done whole.
    bool Commit();
    // The errno of the first failure, 0 when none.
    int Error() const { return m_error; }
    // The file that is written: the path, or the end of its chain of symbolic links.
    const std::string& Target() const { return m_target; }

private:
    enum class Way { None, Beside, InPlace, Device };
    bool Fail(int error);
    bool RewriteInPlace();

    std::string m_target;
    std::unique_ptr<ReplacingFile> m_beside;
    std::string m_content; // in place: written at Commit, once all of it is known
    int m_fd = -1;         // in place or a device
    Way m_way = Way::None;
    int m_error = 0;
    mode_t m_newFileMode = static_cast<mode_t>(-1);
};

// Saves `size` bytes as the file `path` in the way above; false with errno set when it could not.
bool SaveWhole(const std::string& path, const void* data, uint64_t size);

// Writes every byte to `fd`, again after an interrupted write; false with errno set (ENOSPC where the
// file takes nothing and gives no reason). The caller holds a SizeSignalGuard where its host's handling
// of SIGXFSZ is not its own to rely on.
bool WriteAll(int fd, const void* data, uint64_t size);

// The file a path names at the end of its symbolic links (the path itself when it is none).
std::string LinkTarget(const std::string& path);

} // namespace vhfile
