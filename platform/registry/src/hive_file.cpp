// Hive files on disk: where they live, their locks, atomic replacement.
//
// Each hive has three files in the store folder: the data ("<HIVE>.hive"), a lock
// file ("<HIVE>.hive.lock") and, while a writer is at work, its next version
// ("<HIVE>.hive.tmp"). The data file is replaced by rename, so the lock lives in
// a file of its own that is never replaced. Readers hold a shared flock, writers
// an exclusive one; both wait for it rather than fail, because a caller that took
// a failed read for a missing value would write its defaults over the user's.
#include "hive_file.h"

#include <vh_file_save.h>
#include <vh_size_signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vhreg {

std::string storeDirectory()
{
    if (const char* dir = std::getenv("VARNHOLT_REGISTRY_DIR"); dir && *dir)
        return dir;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        return std::string();
    return home + "/.local/share/varnholt/registry";
}

namespace detail {

namespace {

// Why the thread's last call failed. Code run as a thread or the process ends (static destructors,
// handlers registered with atexit) may still use the registry after the thread's own objects are
// destroyed, the text among them: the holder marks its end in a flag that needs no destruction, and
// from then on a failure keeps no text rather than writing into freed memory.
thread_local bool lastErrorGone = false;
struct LastError {
    std::string text;
    ~LastError() { lastErrorGone = true; }
};
thread_local LastError lastError;

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it can report a
    // delayed write error).
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

struct HivePaths {
    std::string dir;
    std::string data;
    std::string lock;
    std::string temp;
};

HivePaths pathsOf(Hive hive)
{
    HivePaths p;
    p.dir = storeDirectory();
    std::string base = p.dir + (hive == Hive::CurrentUser ? "/HKEY_CURRENT_USER" : "/HKEY_LOCAL_MACHINE");
    p.data = base + ".hive";
    p.lock = base + ".hive.lock";
    p.temp = base + ".hive.tmp";
    return p;
}

Status ioError(const std::string& what, const std::string& path, int err)
{
    setLastError(what + " " + path + ": " + std::strerror(err));
    return Status::IoError;
}

bool lockFile(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Creates the folder and any missing parents, private to the user.
bool ensureDirectory(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/')
            continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

enum class ReadResult { Ok, Missing, Failed, NotAFile };

ReadResult readWhole(const std::string& path, std::string& out)
{
    out.clear();
    // Opened without waiting, so that a FIFO put where the hive should be never blocks the caller; only a
    // plain file is a hive (a device would be read as one, then replaced by a plain file).
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return ReadResult::Failed;
    if (!S_ISREG(info.st_mode))
        return ReadResult::NotAFile;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            return ReadResult::Ok;
        else if (errno != EINTR)
            return ReadResult::Failed;
    }
}

// Reads and parses the data file; a missing file is an empty hive.
Status readHive(const HivePaths& paths, Node& root)
{
    std::string text;
    switch (readWhole(paths.data, text)) {
    case ReadResult::Missing:
        return Status::Ok;
    case ReadResult::Failed:
        return ioError("cannot read registry hive", paths.data, errno);
    case ReadResult::NotAFile:
        setLastError("registry hive " + paths.data + " is not a plain file");
        return Status::IoError;
    case ReadResult::Ok:
        break;
    }
    std::string error;
    if (!parseHive(text, root, error)) {
        setLastError("registry hive " + paths.data + " is damaged, " + error);
        return Status::IoError;
    }
    return Status::Ok;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Status replaceHive(const HivePaths& paths, const std::string& text)
{
    // The registry is written from inside other people's programs (the trace library's settings
    // among them): a hive past the file-size limit fails to save and never ends its host.
    const vhfile::SizeSignalGuard sizeSignal;
    // A hive that is a symbolic link keeps the link: the file it leads to is replaced, by a next
    // version written beside it. A chain of links that never ends names no file to replace.
    const std::string data = vhfile::LinkTarget(paths.data);
    struct stat end {};
    if (::lstat(data.c_str(), &end) == 0 && S_ISLNK(end.st_mode))
        return ioError("cannot replace", paths.data, ELOOP);
    const std::string temp = data == paths.data ? paths.temp : data + ".tmp";
    // Only the holder of the exclusive lock writes the temporary file, so its name
    // can be fixed; one left by a writer that died is simply overwritten.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return ioError("cannot create", temp, errno);
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.close()) {
        int err = errno;
        ::unlink(temp.c_str());
        return ioError("cannot write", temp, err);
    }
    if (::rename(temp.c_str(), data.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return ioError("cannot replace", paths.data, err);
    }
    // The folder is not synced: after a power loss the hive may come back as the
    // version before this write (the Windows registry, too, writes to disk lazily),
    // but never as a mixture, and a sync per value would double the cost of a write.
    return Status::Ok;
}

} // namespace

void setLastError(std::string text)
{
    if (!lastErrorGone)
        lastError.text = std::move(text);
}

Status loadHive(Hive hive, Node& root)
{
    HivePaths paths = pathsOf(hive);
    if (paths.dir.empty()) {
        setLastError("no registry folder: neither VARNHOLT_REGISTRY_DIR nor a home folder is known");
        return Status::IoError;
    }
    // Without a lock file (store not created yet, or a folder we may only read) the
    // read goes ahead unlocked: writers replace the data file whole, so a reader
    // sees either the old or the new hive.
    UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        lock = UniqueFd(::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.valid() && !lockFile(lock.get(), LOCK_SH))
        return ioError("cannot lock", paths.lock, errno);
    return readHive(paths, root);
}

Status updateHive(Hive hive, const HiveChange& change)
{
    HivePaths paths = pathsOf(hive);
    if (paths.dir.empty()) {
        setLastError("no registry folder: neither VARNHOLT_REGISTRY_DIR nor a home folder is known");
        return Status::IoError;
    }
    // A change that finds nothing to change in an empty hive (deleting what does not
    // exist) leaves a store that does not exist yet uncreated.
    struct stat st {};
    if (::stat(paths.dir.c_str(), &st) != 0 && errno == ENOENT) {
        Node empty;
        bool changed = false;
        if (Status s = change(empty, changed); s != Status::Ok || !changed)
            return s;
    }
    if (!ensureDirectory(paths.dir))
        return ioError("cannot create the registry folder", paths.dir, errno);
    UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid())
        return ioError("cannot open", paths.lock, errno);
    if (!lockFile(lock.get(), LOCK_EX))
        return ioError("cannot lock", paths.lock, errno);

    Node root;
    if (Status s = readHive(paths, root); s != Status::Ok)
        return s;
    bool changed = false;
    if (Status s = change(root, changed); s != Status::Ok || !changed)
        return s;
    return replaceHive(paths, serializeHive(root));
}

} // namespace detail

std::string lastErrorText()
{
    return detail::lastErrorGone ? std::string() : detail::lastError.text;
}

} // namespace vhreg
