// Where the report file goes, and the settings of the report program.
#pragma once

#include <optional>
#include <string>

namespace sysinfo {

// The documents folder: $XDG_DOCUMENTS_DIR when absolute; else the XDG_DOCUMENTS_DIR entry of the
// user's folder settings (user-dirs.dirs in $XDG_CONFIG_HOME, else in ~/.config); else the home
// folder. None when no home folder is known.
std::optional<std::string> PublicDocumentsFolder();

// Creates the folder and its missing parents (for the user only); an existing folder is kept.
// False with the folder that could not be made and the system's reason.
bool CreateFolder(const std::string& path, std::string& failedPath, int& error);

// The report path: "vh_sysinfo.txt" in the folder's "Varnholt" sub-folder when both exist as
// folders, else in the folder itself. The sub-folder is never created.
std::string ReportPath(const std::string& documents);

// The program's own folder (from /proc/self/exe).
std::string ProgramFolder();

// A command setting of HKEY_CURRENT_USER\Software\Varnholt\vh_sysinfo, or its default.
std::string CommandSetting(const std::string& name, const std::string& fallback);

} // namespace sysinfo
