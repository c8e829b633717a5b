// The description cache: a private folder, hashed file names, whole files only.
#include "XmlCache.h"

#include "CLProtocol/CLErrException.h"

#include <vh_file_save.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace clp {

namespace {

[[noreturn]] void Fail(const std::string& text)
{
    const std::string message = text + ": " + std::strerror(errno);
    throw CLProtocol::CLErrException(message.c_str(), __FILE__, __LINE__);
}

std::string Home()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/tmp";
}

// 64-bit FNV-1a, twice with different offsets: 128 bits of file name.
uint64_t Fnv(const std::string& text, uint64_t hash)
{
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// Every missing folder on the way is made private (0700), as the cache's base would be.
void MakeFolders(const std::string& path)
{
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            Fail("Cannot create " + part);
        if (at == std::string::npos)
            return;
    }
}

} // namespace

std::string CacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const std::string base = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : Home() + "/.cache";
    return base + "/varnholt/clprotocol";
}

std::string CachedXmlPath(const std::string& xmlId)
{
    char name[64];
    std::snprintf(name, sizeof name, "%016llx%016llx.xml",
                  static_cast<unsigned long long>(Fnv(xmlId, 0xCBF29CE484222325ull)),
                  static_cast<unsigned long long>(Fnv(xmlId, 0x84222325CBF29CE4ull)));
    return CacheFolder() + "/" + name;
}

void StoreXml(const std::string& xmlId, const std::string& xml)
{
    const std::string folder = CacheFolder();
    MakeFolders(folder);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        Fail("Cannot use " + folder);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        Fail("Cannot use " + folder);
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        Fail("Cannot make " + folder + " private");
    // Saved as every file the system keeps: whole or not at all, never ending the program it runs in past
    // a file-size limit, private to the user.
    const std::string path = CachedXmlPath(xmlId);
    vhfile::FileSave save(path);
    save.SetNewFileMode(0600);
    if (!save.Open() || !save.Write(xml.data(), xml.size()) || !save.Commit()) {
        errno = save.Error();
        Fail("Cannot write " + path);
    }
}

} // namespace clp
