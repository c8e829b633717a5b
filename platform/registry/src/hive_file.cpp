// Hive files on disk: where they live, their locks, atomic replacement.
//
// Each hive has two files in the store folder: the data ("<HIVE>.hive") and a lock
// file ("<HIVE>.hive.lock"). The data file is saved as every user's file is
// (vhfile::FileSave: its next version written beside it and renamed over it), so
// the lock lives in a file of its own that is never replaced. Readers hold a shared flock, writers
// an exclusive one; both wait for it rather than fail, because a caller that took
// a failed read for a missing value would write its defaults over the user's.
#include "hive_file.h"

#include <vh_file_save.h>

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
    // A hive in a folder that takes no new file is rewritten in place under an exclusive lock of the
    // file itself; one reached through another store's link to it is read under a shared one, never
    // half rewritten.
    if (!lockFile(fd.get(), LOCK_SH))
        return ReadResult::Failed;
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

Status replaceHive(const HivePaths& paths, const std::string& text)
{
    // A version of the hive written by an earlier build of this library under a fixed name and left by a
    // writer killed meanwhile: only the holder of the exclusive lock could have been writing it.
    ::unlink(paths.temp.c_str());
    // Saved as every user's file is (written beside it, synced, renamed over it, or rewritten in place in
    // a folder that takes no new file; a link is followed, a loop refused, and past the file-size limit
    // the save fails without ending the host, the registry being written from inside other people's
    // programs). A hive made new is the user's alone.
    vhfile::FileSave save(paths.data);
    save.SetNewFileMode(0600);
    if (save.Open() && save.Write(text.data(), text.size()) && save.Commit())
        return Status::Ok;
    return ioError("cannot save registry hive", paths.data, save.Error());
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
