// Test support: fsync, fdatasync, rename, renameat2 and flock taken over in the test program to record which
// file each synced or moved, then passed on to the next definition (the C library's).
#include "SyncRecorder.h"

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// A file is known by device and inode, not by name, because a rename changes the name and keeps
// both numbers. That is how a sync made under a temporary name is matched to the file later found
// at its final path.
struct Event {
    enum Kind { Sync, Rename } kind;
    dev_t device;
    ino_t inode;
    std::string to; // renames: the new name
};

// Guards g_events. Last() takes no lock itself, so its callers hold this one across all their
// lookups and compare indexes from one unchanging log.
std::mutex g_mutex;
std::vector<Event> g_events;
std::atomic<bool> g_recording{false};
std::atomic<bool> g_refuseNoReplace{false};
std::atomic<bool> g_refuseLocks{false};
// Set once before the writer runs, in the child process that it is to end.
std::string g_endBeforeRenameTo;
// Zero or more is the exit status for the process; negative means stop it with SIGSTOP instead.
int g_endStatus = 0;

// RTLD_NEXT searches only the objects after this one, so a wrapper gets the following definition
// and does not call itself without end.
template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void Record(Event event)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(std::move(event));
}

void RecordSync(int fd)
{
    struct stat info {};
    if (g_recording && ::fstat(fd, &info) == 0)
        Record({Event::Sync, info.st_dev, info.st_ino, {}});
}

bool IdOf(const std::string& path, dev_t& device, ino_t& inode)
{
    // stat follows links, so a path that is a link gives the identity of its target.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    device = info.st_dev;
    inode = info.st_ino;
    return true;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The slash is kept, so "/a" gives "/" rather than an empty path; "/tmp/a" gives "/tmp/" and a
    // bare "a" gives ".".
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Index of the last event of the kind on the file, from the end down to (not including) `before`; -1.
long Last(Event::Kind kind, dev_t device, ino_t inode, long before = -1)
{
    for (long i = static_cast<long>(g_events.size()) - 1; i > before; --i)
        if (g_events[size_t(i)].kind == kind && g_events[size_t(i)].device == device &&
            g_events[size_t(i)].inode == inode)
            return i;
    return -1;
}

} // namespace

// Visible to the program's shared libraries (the build hides symbols by default).
extern "C" __attribute__((visibility("default"))) int fsync(int fd)
{
    static const auto next = Next<int (*)(int)>("fsync");
    const int result = next(fd);
    // A failed sync promises nothing about the disk, so it leaves no event.
    if (result == 0)
        RecordSync(fd);
    return result;
}

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd)
{
    static const auto next = Next<int (*)(int)>("fdatasync");
    const int result = next(fd);
    if (result == 0)
        RecordSync(fd);
    return result;
}

// A rename done by the C library, recorded with the file or folder it moved.
template <typename Rename> int RecordedRename(const char* from, const char* to, Rename next)
{
    if (!g_endBeforeRenameTo.empty() && g_endBeforeRenameTo == to) {
        // _exit runs no destructors or exit handlers, so the writer gets no chance to tidy up, as
        // in a sudden death.
        if (g_endStatus >= 0)
            ::_exit(g_endStatus);
        g_endBeforeRenameTo.clear(); // stopped once, then let go on
        ::raise(SIGSTOP);
    }
    struct stat info {};
    // Looked up before the rename, since `from` no longer names the file afterwards. lstat,
    // because rename moves a link itself and not its target.
    const bool known = g_recording && ::lstat(from, &info) == 0;
    const int result = next();
    if (result == 0 && known)
        Record({Event::Rename, info.st_dev, info.st_ino, to});
    return result;
}

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept
{
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    return RecordedRename(from, to, [&] { return next(from, to); });
}

// The recorder's paths are taken as relative to the working folder.
extern "C" __attribute__((visibility("default"))) int
renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (g_refuseNoReplace && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    // With another folder descriptor a relative name would be looked up in the wrong place by
    // lstat, so such calls pass on unrecorded, and the end or stop request does not apply to them.
    if (fromFolder != AT_FDCWD || toFolder != AT_FDCWD)
        return next(fromFolder, from, toFolder, to, flags);
    return RecordedRename(from, to, [&] { return next(fromFolder, from, toFolder, to, flags); });
}

extern "C" __attribute__((visibility("default"))) int flock(int fd, int operation) noexcept
{
    static const auto next = Next<int (*)(int, int)>("flock");
    if (g_refuseLocks) {
        errno = ENOLCK;
        return -1;
    }
    return next(fd, operation);
}

namespace vhtest {

void SyncRecorder::RefuseNoReplace(bool refuse)
{
    g_refuseNoReplace = refuse;
}

void SyncRecorder::RefuseLocks(bool refuse)
{
    g_refuseLocks = refuse;
}

SyncRecorder::SyncRecorder()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The log is shared by the whole program and outlives a recorder, so each new one starts by
    // emptying it.
    g_events.clear();
    g_recording = true;
}

SyncRecorder::~SyncRecorder()
{
    g_recording = false;
}

bool SyncRecorder::SyncedInPlace(const std::string& path) const
{
    dev_t device, folderDevice;
    ino_t inode, folderInode;
    if (!IdOf(path, device, inode) || !IdOf(FolderOf(path), folderDevice, folderInode))
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const long renamed = Last(Event::Rename, device, inode);
    // A file rewritten in place, with no rename, fails here.
    if (renamed < 0)
        return false;
    long synced = -1;
    for (long i = 0; i < renamed; ++i)
        if (g_events[size_t(i)].kind == Event::Sync && g_events[size_t(i)].device == device &&
            g_events[size_t(i)].inode == inode)
            synced = i;
    // Example: file synced (0), renamed (1), folder synced (2) gives synced 0, renamed 1 and a
    // last folder sync of 2, so true. With the folder synced only before the rename, Last finds
    // nothing past index 1 and returns -1, so false.
    return synced >= 0 && Last(Event::Sync, folderDevice, folderInode, renamed) > renamed;
}

bool SyncRecorder::PublishedWhole(const std::string& folder) const
{
    dev_t device, parentDevice;
    ino_t inode, parentInode;
    std::string path = folder;
    // With its trailing slash, "/a/run/" would be taken by FolderOf as its own parent; stripped to
    // "/a/run" it gives "/a/". A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!IdOf(path, device, inode) || !IdOf(FolderOf(path), parentDevice, parentInode))
        return false;
    // The folder goes in first, so its own sync is checked by the same loop as its entries. Only
    // direct entries are added, not those of subfolders.
    std::vector<std::pair<dev_t, ino_t>> files{{device, inode}};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0)
            return false;
        files.emplace_back(info.st_dev, info.st_ino);
    }
    if (error)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    const long renamed = Last(Event::Rename, device, inode);
    if (renamed < 0)
        return false;
    for (const auto& [fileDevice, fileInode] : files) {
        bool synced = false;
        // Only events before the folder's rename are searched, so an entry synced later does not
        // count.
        for (long i = 0; i < renamed && !synced; ++i)
            synced = g_events[size_t(i)].kind == Event::Sync && g_events[size_t(i)].device == fileDevice &&
                     g_events[size_t(i)].inode == fileInode;
        if (!synced)
            return false;
    }
    return Last(Event::Sync, parentDevice, parentInode, renamed) > renamed;
}

size_t SyncRecorder::SyncCount() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t count = 0;
    for (const Event& e : g_events)
        count += e.kind == Event::Sync;
    return count;
}

void SyncRecorder::EndProcessBeforeRenameTo(const std::string& target, int status)
{
    g_endBeforeRenameTo = target;
    g_endStatus = status;
}

void SyncRecorder::StopProcessBeforeRenameTo(const std::string& target)
{
    g_endBeforeRenameTo = target;
    // The negative status selects the stop branch in RecordedRename.
    g_endStatus = -1;
}

// Only the folder has to exist, not `path` itself, and the order relative to renames does not
// matter.
bool SyncRecorder::FolderSynced(const std::string& path) const
{
    dev_t device;
    ino_t inode;
    if (!IdOf(FolderOf(path), device, inode))
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    return Last(Event::Sync, device, inode) >= 0;
}

std::string SyncRecorder::Describe() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string text;
    for (const Event& e : g_events) {
        char line[96];
        std::snprintf(line, sizeof line, "%s inode %lu", e.kind == Event::Sync ? "sync" : "rename",
                      static_cast<unsigned long>(e.inode));
        text += line;
        // The name is appended outside the fixed buffer, so a long path is not cut.
        if (e.kind == Event::Rename)
            text += " to " + e.to;
        text += '\n';
    }
    return text;
}

} // namespace vhtest
