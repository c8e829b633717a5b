// Test helpers: scratch folders and a private registry for each test process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>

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

} // namespace vhtest
