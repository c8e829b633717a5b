// Test support: the places a save of a user's file meets (a file-size limit, a full disk, a folder
// that takes no new file, links, FIFOs and device nodes), set up for a save that runs in a child.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vhtest {

// Waits for a child process: its exit status, -signal when a signal ended it, or -1000 when it had not
// ended after 120 s (a save that hangs on a FIFO; it is then killed).
inline int waitForChild(pid_t child)
{
    int status = 0;
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= 120000) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1000;
        }
        ::usleep(10000);
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs `body` in a child process and waits for it as above.
inline int inChildProcess(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    return waitForChild(child);
}

// In a child: its files may not grow past `bytes`, with SIGXFSZ at its default, as a shell leaves it.
inline bool limitFileSize(rlim_t bytes)
{
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// In a child: a mount namespace of this process's own, whose mounts no other process sees (as root,
// or as a user in a namespace of its own where the system allows one); false where none can be had.
inline bool ownMountNamespace()
{
    if (::geteuid() != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child: an empty file system of `bytes` on `folder`, seen by this process alone (as root, or
// as a user in a namespace of its own where the system allows one); false where none can be had.
inline bool mountSmallFolder(const std::string& folder, size_t bytes)
{
    if (!ownMountNamespace())
        return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// In the parent, before the child that mounts: whether a child of this process can have a file system
// of its own (a test leaves that case out, and says why, where it cannot).
inline bool canMountSmallFolder()
{
    char folder[] = "/tmp/vh-mount-probe-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return false;
    const bool can = inChildProcess([&] { return mountSmallFolder(folder, 64 * 1024) ? 0 : 1; }) == 0;
    ::rmdir(folder);
    return can;
}

// Fills the file system holding `folder` with a file of its own until nothing more fits.
inline bool fillUp(const std::string& folder)
{
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    size_t size = block.size();
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), size);
        if (n > 0)
            continue;
        if (n < 0 && errno == ENOSPC && size > 1) {
            size = 1;
            continue;
        }
        break;
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// In a child: goes on as the user nobody, for whom a folder's permissions hold (they do not for root);
// a process that is not root is already bound by them.
inline bool becomeUnprivileged()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Makes `folder` (with `file` in it) a folder that takes no new file while the file may be written,
// for a child that calls becomeUnprivileged(); `parents` up to it are opened for search.
inline bool makeReadOnlyFolderWithWritableFile(const std::filesystem::path& parents,
                                               const std::filesystem::path& folder,
                                               const std::filesystem::path& file)
{
    for (std::filesystem::path p = folder.parent_path(); !p.empty() && p != parents.parent_path();
         p = p.parent_path())
        if (::chmod(p.c_str(), 0755) != 0)
            return false;
    return ::chmod(file.c_str(), 0666) == 0 && ::chmod(folder.c_str(), 0555) == 0;
}

// A character device node of the test's own at `path`: the numbers of /dev/null (writes vanish) or of
// /dev/full (every write fails with ENOSPC); false for a user who may not make one.
inline bool makeDeviceNode(const std::string& path, bool full)
{
    return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, full ? 7 : 3)) == 0;
}

} // namespace vhtest
