// The report's folder and program settings.
#include "ReportFolder.h"

#include "RegKey.h"
#include "RegUtil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysinfo {

namespace {
// Decides where the report is saved and reads the program's command settings.
// PublicDocumentsFolder() tries the environment, then the user's folder settings, then the home
// folder itself. CreateFolder() makes that path, and ReportPath() chooses the file in it.
// CommandSetting() stands apart: it looks up a text under the current user's registry key and
// otherwise returns the caller's fallback.
bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> HomeFolder()
{
    // An unset or relative HOME is passed over in favour of the account database.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home);
    if (const passwd* pw = ::getpwuid(::getuid());
        pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return std::string(pw->pw_dir);
    return std::nullopt;
}

// The documents folder that the user's folder settings name, as xdg-user-dirs writes them:
// XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path, in double quotes. None when the file
// or the entry is missing or names something else.
std::optional<std::string> ConfiguredDocumentsFolder(const std::string& home)
{
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        config = xdg;
    else
        config = home + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
    std::optional<std::string> folder;
    // A match does not end the loop, so the last usable entry in the file wins.
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0)
            continue;
        const size_t close = line.find('"', start + prefix.size());
        if (close == std::string::npos)
            continue;
        const std::string value = line.substr(start + prefix.size(), close - start - prefix.size());
        // substr(5) keeps the slash: with home /home/u, $HOME/Documents becomes /home/u/Documents.
        if (value.compare(0, 6, "$HOME/") == 0)
            folder = home + value.substr(5);
        else if (value == "$HOME")
            folder = home;
        else if (!value.empty() && value[0] == '/')
            folder = value;
    }
    return folder;
}
} // namespace

std::optional<std::string> PublicDocumentsFolder()
{
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg);
    const auto home = HomeFolder();
    if (!home)
        return std::nullopt;
    if (const auto configured = ConfiguredDocumentsFolder(*home))
        return configured;
    return home;
}

bool CreateFolder(const std::string& path, std::string& failedPath, int& error)
{
    // Makes each parent before its child: /a/b leads to mkdir of /a, then of /a/b. Starting at 1
    // leaves out the empty part before a leading slash.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/')
            continue;
        const std::string part = path.substr(0, end);
        // A doubled or trailing slash gives a part that was already handled one step earlier.
        if (part.back() == '/')
            continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            failedPath = part;
            error = errno;
            return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the finished path is checked to be a folder.
    if (!IsDirectory(path)) {
        failedPath = path;
        error = ENOTDIR;
        return false;
    }
    return true;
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
    // readlink adds no NUL, so the returned length sets the text. On failure the path is empty and
    // the result is ".".
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string CommandSetting(const std::string& name, const std::string& fallback)
{
    regkey::RegKey key(regkey::Root::CurrentUser);
    std::optional<std::string> text;
    // RegReadStringAlloc() succeeds without a text when the value is not a string, hence the last
    // test.
    if (key.Open("Software\\Varnholt\\vh_sysinfo", regkey::KEY_READ) == regkey::ERROR_SUCCESS &&
        regkey::RegReadStringAlloc(key.Handle(), name, text) == regkey::ERROR_SUCCESS && text)
        return *text;
    return fallback;
}

} // namespace sysinfo
