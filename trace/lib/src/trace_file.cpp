// Writing a trace file: the text saved piece by piece, never under the final name before it is whole.
#include "trace_file.h"

#include <vh_file_save.h>
#include <vh_replacing_file.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vhtrace {

namespace {

// In a folder that other users write to, a file of the name is replaced only when it is a plain file
// of our own with no other name: never a link (which would lead the save elsewhere), another user's
// file, or anything else planted there. EPERM otherwise.
bool mayReplaceShared(const char* path)
{
    struct stat info {};
    if (::lstat(path, &info) != 0)
        return errno == ENOENT;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1)
        return true;
    errno = EPERM;
    return false;
}

// The text written beside the file's place and put there whole: in place of an earlier file, or in
// NewFile mode only where none is. Private in a shared folder.
VH_TraceError saveBeside(const char* path, const std::vector<std::string>& text, FileMode mode,
                         bool* nameTaken)
{
    if (mode == FileMode::SharedDirectory && !mayReplaceShared(path))
        return VH_TraceInvalidArgument;
    struct stat info {};
    if (mode == FileMode::NewFile && ::lstat(path, &info) == 0) {
        if (nameTaken != nullptr)
            *nameTaken = true;
        errno = EEXIST;
        return VH_TraceInvalidArgument;
    }
    vhfile::ReplacingFile file(path);
    const bool opened = mode == FileMode::SharedDirectory ? file.Open(0600) : file.Open();
    if (!opened)
        return VH_TraceInvalidArgument;
    for (const std::string& piece : text)
        if (!file.Write(piece.data(), piece.size()))
            return VH_TraceIOError;
    errno = 0;
    if (mode == FileMode::NewFile ? file.CommitNew() : file.Commit())
        return VH_TraceNoError;
    if (file.TargetTaken()) {
        // Another saver took the name while this one wrote: the lines go under the next name.
        if (nameTaken != nullptr)
            *nameTaken = true;
        errno = EEXIST;
        return VH_TraceInvalidArgument;
    }
    return VH_TraceIOError;
}

// A file the caller names and may have had before: the new trace takes its place only when whole.
VH_TraceError replaceWhole(const char* path, const std::vector<std::string>& text)
{
    vhfile::FileSave file(path);
    if (!file.Open())
        return VH_TraceInvalidArgument;
    bool written = true;
    for (auto piece = text.begin(); written && piece != text.end(); ++piece)
        written = file.Write(piece->data(), piece->size());
    if (written && file.Commit())
        return VH_TraceNoError;
    errno = file.Error();
    return VH_TraceIOError;
}

} // namespace

VH_TraceError writeTraceFile(const char* path, const std::vector<std::string>& text, FileMode mode,
                             bool* nameTaken)
{
    if (nameTaken != nullptr)
        *nameTaken = false;
    // Every write past the file-size limit fails with EFBIG and never ends the host by SIGXFSZ: the
    // file writers guard themselves.
    return mode == FileMode::Replace ? replaceWhole(path, text) : saveBeside(path, text, mode, nameTaken);
}

} // namespace vhtrace
