// The report's folder and program settings.
#include "ReportFolder.h"

#include "RegKey.h"
#include "RegUtil.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysinfo {

namespace {
bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::optional<std::string> PublicDocumentsFolder()
{
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/Documents";
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir) + "/Documents";
    return std::nullopt;
}

std::string ReportPath(const std::string& documents)
{
    std::string folder = documents;
    if (IsDirectory(documents) && IsDirectory(documents + "/Varnholt"))
        folder = documents + "/Varnholt";
    return folder + "/vh_sysinfo.txt";
}

std::string ProgramFolder()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string CommandSetting(const std::string& name, const std::string& fallback)
{
    regkey::RegKey key(regkey::Root::CurrentUser);
    std::optional<std::string> text;
    if (key.Open("Software\\Varnholt\\vh_sysinfo", regkey::KEY_READ) == regkey::ERROR_SUCCESS &&
        regkey::RegReadStringAlloc(key.Handle(), name, text) == regkey::ERROR_SUCCESS && text)
        return *text;
    return fallback;
}

} // namespace sysinfo
