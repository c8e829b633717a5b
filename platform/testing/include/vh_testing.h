// Test helpers: scratch folders and a private registry for each test process.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vhtest {

// A fresh folder under the temporary directory, removed with everything in it.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::string& tag = "vhtest")
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + ".XXXXXX";
        std::string buffer = pattern;
        if (::mkdtemp(buffer.data()) != nullptr)
            path_ = buffer;
    }
    ~ScopedTempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str())) {
            had_ = true;
            old_ = old;
        }
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Points the registry stand-in at a folder of the test's own, so that no test
// reads or writes the user's real settings.
class ScopedRegistry {
public:
    ScopedRegistry() : dir_("vhreg"), env_("VARNHOLT_REGISTRY_DIR", dir_.str()) {}
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    ScopedTempDir dir_;
    ScopedEnv env_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source tree's root, for tests that read fixtures.
inline std::filesystem::path sourceDir()
{
    const char* dir = std::getenv("VH_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// The line speed stty reads on a terminal ("57600"); empty when stty cannot open it.
inline std::string sttySpeed(const std::string& path)
{
    if (path.compare(0, 5, "/dev/") != 0 || path.find('\'') != std::string::npos)
        return {};
    FILE* pipe = ::popen(("stty -F '" + path + "' speed 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return {};
    char line[64] = {};
    std::string speed = std::fgets(line, sizeof line, pipe) != nullptr ? line : "";
    if (::pclose(pipe) != 0)
        return {};
    while (!speed.empty() && (speed.back() == '\n' || speed.back() == ' '))
        speed.pop_back();
    return speed;
}

// The pseudo-terminals this process holds open ("/dev/pts/3"), sorted: a virtual camera's serial
// line among them.
inline std::vector<std::string> openTerminals()
{
    std::set<std::string> paths;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.compare(0, 9, "/dev/pts/") == 0)
            paths.insert(target);
    }
    return {paths.begin(), paths.end()};
}

// Saves a picture of the X window titled `title` to `png` once that window shows, waiting up to
// `seconds` (a sanitized program on a busy machine may take most of a minute to show its first
// window); a second picture a second later shows it settled. xwininfo finds the window by its
// title (an unknown title fails at once); import, given the window's id, never waits for a click.
// The picture is read from the screen, where any other window on it would cover this one: a test
// that calls this runs on a display of its own (vh_add_test's SCREEN).
inline bool captureWindowByTitle(const std::string& title, const std::string& png, int seconds = 90)
{
    const std::string find = "timeout 20 xwininfo -name '" + title +
                             "' 2>/dev/null | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'";
    auto capture = [&] {
        std::string id;
        if (FILE* pipe = ::popen(find.c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, pipe))
                id = line;
            ::pclose(pipe);
        }
        while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
            id.pop_back();
        return !id.empty() &&
               std::system(("timeout 20 import -window " + id + " '" + png + "'").c_str()) == 0;
    };
    std::remove(png.c_str());
    bool taken = false;
    for (int i = 0; i < seconds * 2 && !taken; ++i) {
        ::usleep(500000);
        taken = capture();
    }
    if (taken) {
        ::sleep(1);
        taken = capture();
    }
    return taken;
}

// What a shell command writes on its standard output (empty when it cannot be started).
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// How many colours ImageMagick counts in a picture (0 when it cannot read it): a screenshot of
// a window with its controls has many, a blank one a few.
inline int uniqueColours(const std::string& png)
{
    if (png.find('\'') != std::string::npos)
        return 0;
    return std::atoi(commandOutput("identify -format %k '" + png + "' 2>/dev/null").c_str());
}

} // namespace vhtest
