// The report's software sections: date line, system and install folder libraries, GenTL producers.
#include "Report.h"

#include "RegKey.h"
#include "RegValueIterator.h"
#include "vh_fileversion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iomanip>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace sysinfo {

namespace {

// Writes the report's software sections: date line, shared libraries, file versions and GenTL
// producers. For the shared libraries, each known Windows name is turned into a Linux name and
// looked up, ignoring case, in one listing per folder. Installed files take another path:
// FindInstallDirectories() reads folder texts from the registry and CollectInstallFiles() turns
// them into file paths for the caller. File lines are printed by ReportFileVersion(), which stays
// silent for a file it cannot open or that has no version. It and PrintTime() put the stream's
// flags back, because one stream serves the whole report.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// stat follows symbolic links, so a link to a folder counts as one; a missing path gives false.
bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names of the entries of a folder, sorted; empty when it cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting keeps reports of the same folder comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Hex2(unsigned n)
{
    // Room for two digits and the NUL, so n must stay below 256. For example, 10 gives "0a".
    char text[3];
    std::snprintf(text, sizeof text, "%02x", n);
    return text;
}

void PrintTwoDigits(std::ostream& out, int value)
{
    // The width applies to the next output only, but the fill character stays set until it is put
    // back.
    const char fill = out.fill('0');
    out << std::setw(2) << value;
    out.fill(fill);
}

// year, month and day joined by `dateSeparator`, `between`, hour and minute (and second) joined by
// ':'; every field after the year two digits wide, in decimal whatever the stream's base.
void PrintTime(std::ostream& out, const std::tm& t, const char* dateSeparator, const char* between,
               bool seconds)
{
    const auto flags = out.flags();
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    out << std::dec << t.tm_year + 1900 << dateSeparator;
    PrintTwoDigits(out, t.tm_mon + 1);
    out << dateSeparator;
    PrintTwoDigits(out, t.tm_mday);
    out << between;
    PrintTwoDigits(out, t.tm_hour);
    out << ":";
    PrintTwoDigits(out, t.tm_min);
    if (seconds) {
        out << ":";
        PrintTwoDigits(out, t.tm_sec);
    }
    out.flags(flags);
}

} // namespace

void PrintSeparator(std::ostream& out)
{
    out << std::string(72, '=') << "\n";
}

void ReportDateLine(std::ostream& out)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    PrintTime(out, local, "/", "-", true);
    out << "\n";
}

const std::vector<std::string>& KnownLibraries()
{
    // Built once, on the first call; later calls return the same list, so the reference stays
    // valid until the program ends.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = {
            "znxlw32.dll",    "clserVhl.dll",   "zccw32.dll",     "zdlw32.dll",     "znx0001w32.dll",
            "znx01d0w32.dll", "znx03d0w32.dll", "znx03f0w32.dll", "znx0110w32.dll", "znx0140w32.dll",
            "znx0180w32.dll", "znx0310w32.dll", "znxal.dll",      "znxbl.dll",      "znxil.dll",
            "znxinst.dll",    "vhtlw32.dll",    "vhtsw32.dll",    "vhtcw32.dll",    "znxlx64.dll",
            "znx0001x64.dll", "znx01d0x64.dll", "znx03d0x64.dll", "znx03f0x64.dll", "znx0110x64.dll",
            "znx0140x64.dll", "znx0180x64.dll", "znx0310x64.dll", "znxalx64.dll",   "znxblx64.dll",
            "znxccx64.dll",   "znxdlx64.dll",   "znxilx64.dll",   "vhtlx64.dll",    "vhtsx64.dll",
            "vhtcx64.dll",    "zfww32.dll",     "znxfwx64.dll",   "kdl_x64.dll",    "kdl_x32.dll",
            "KrtZnx32.dll",   "KrtZnx64.dll"};
        // Adds 100 * (2 + 200) = 20200 names. The counters are written in hexadecimal: nn = 10 and
        // mm = 1 give znxsx0a01w32.dll and znxsx0a01x64.dll.
        for (unsigned nn = 0; nn < 100; ++nn) {
            list.push_back("znxsx" + Hex2(nn) + "w32.dll");
            list.push_back("znxsx" + Hex2(nn) + "x64.dll");
            for (unsigned mm = 0; mm < 100; ++mm) {
                list.push_back("znxsx" + Hex2(nn) + Hex2(mm) + "w32.dll");
                list.push_back("znxsx" + Hex2(nn) + Hex2(mm) + "x64.dll");
            }
        }
        return list;
    }();
    return names;
}

std::string LinuxLibraryName(const std::string& knownName)
{
    // Libraries whose Linux name is not "lib" + the Windows stem: the display library is
    // "libkdl.so" in every width.
    static const std::pair<const char*, const char*> kRenamed[] = {
        {"kdl_x64.dll", "libkdl.so"},
        {"kdl_x32.dll", "libkdl.so"},
    };
    for (const auto& [windowsName, linuxName] : kRenamed)
        if (Lower(knownName) == Lower(windowsName))
            return linuxName;
    std::string stem = knownName;
    // The size test keeps a bare ".dll" from leaving an empty stem. Usually the ending goes:
    // znxal.dll becomes libznxal.so.
    if (stem.size() > 4 && Lower(stem.substr(stem.size() - 4)) == ".dll")
        stem.resize(stem.size() - 4);
    return "lib" + stem + ".so";
}

std::vector<std::string> SystemDirectories(const std::string& programFolder)
{
    std::vector<std::string> folders = {programFolder};
    // For /opt/x/bin the parent is /opt/x, and /opt/x/w32/bin is tried. Without a slash rfind
    // gives npos and substr keeps the whole text, so "." leads to ./w32/bin.
    const std::string parent = programFolder.substr(0, programFolder.rfind('/'));
    const std::string w32 = (parent.empty() ? std::string() : parent) + "/w32/bin";
    if (IsDirectory(w32))
        folders.push_back(w32);
    return folders;
}

void ReportSystemLibraries(std::ostream& out, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        out << "\n"
            << "Shared Components from " << folder << "\n";
        PrintSeparator(out);
        // One listing per folder; the known names are then looked up in it.
        std::multimap<std::string, std::string> byLowerName;
        // Names that differ only in case are separate files under one key, so the multimap keeps
        // them all.
        for (const std::string& name : ListFolder(folder))
            byLowerName.emplace(Lower(name), name);
        // Two known names may lead to one Linux name: its files are listed once.
        std::set<std::string> lookedUp;
        // Lines follow the order of the known names, not that of the folder.
        for (const std::string& known : KnownLibraries()) {
            const std::string linuxName = Lower(LinuxLibraryName(known));
            if (!lookedUp.insert(linuxName).second)
                continue;
            const auto range = byLowerName.equal_range(linuxName);
            for (auto it = range.first; it != range.second; ++it)
                ReportFileVersion(out, it->second, folder + "/" + it->second);
        }
    }
}

void ReportFileVersion(std::ostream& out, const std::string& shownName, const std::string& path)
{
    // Opened only to learn whether the file can be read; the descriptor is closed at once and the
    // version is read by path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::close(fd);
    const auto version = vhver::ReadFileVersion(path);
    if (!version)
        return;
    // The caller may have left the stream in hexadecimal, while version numbers must be decimal.
    const auto flags = out.flags();
    out << std::dec << shownName << ": " << version->part[0] << "." << version->part[1] << "."
        << version->part[2] << "." << version->part[3];
    struct statx sx {};
    // Not every file system records a creation time. The mask tells whether the field was filled;
    // if not, the line ends after the version.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
        const std::time_t birth = static_cast<std::time_t>(sx.stx_btime.tv_sec);
        std::tm utc{};
        if (::gmtime_r(&birth, &utc) != nullptr) {
            out << " ";
            PrintTime(out, utc, "-", " ", false);
        }
    }
    out << "\n";
    out.flags(flags);
}

std::vector<std::string> FindInstallDirectories()
{
    std::vector<std::string> folders;
    regkey::RegKey key(regkey::Root::LocalMachine);
    if (key.Open("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders", regkey::KEY_READ) !=
        regkey::ERROR_SUCCESS)
        return folders;
    for (regkey::RegValueIterator it(key.Handle()), end; it != end; ++it) {
        const std::string& name = it.NameText();
        // The folder is held in the value's name, not its data. The three words must come in this
        // order, as each search starts where the one before matched: /Varnholt/Bin/Win64 passes,
        // /Bin/Varnholt/Win64 does not.
        const size_t maker = name.find("Varnholt");
        if (maker == std::string::npos)
            continue;
        const size_t bin = name.find("Bin", maker);
        if (bin == std::string::npos || name.find("Win", bin) == std::string::npos)
            continue;
        folders.push_back(name);
    }
    return folders;
}

std::vector<std::string> CollectInstallFiles(const std::vector<std::string>& directories)
{
    std::vector<std::string> files;
    auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const std::string& text : directories) {
        // The pattern text*: a folder part and a name prefix, as a wildcard search splits it.
        const size_t slash = text.rfind('/');
        // For example, /opt/x/ab gives folder /opt/x and prefix ab, /ab gives folder / and prefix
        // ab, and ab alone searches the current folder. A text ending in a slash has an empty
        // prefix, which every name matches.
        const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
        const std::string prefix = slash == std::string::npos ? text : text.substr(slash + 1);
        std::vector<std::string> programs;
        std::vector<std::string> libraries;
        for (const std::string& name : ListFolder(folder)) {
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // The ending is tested before the execute bits, so a library marked executable is
            // still listed as a library. Only names that end exactly in .so count here.
            if (endsWith(name, ".so"))
                libraries.push_back(text + name);
            else if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
                programs.push_back(text + name);
        }
        // Programs come before libraries within each directory, and both keep the sorted order of
        // ListFolder().
        files.insert(files.end(), programs.begin(), programs.end());
        files.insert(files.end(), libraries.begin(), libraries.end());
    }
    return files;
}

std::vector<std::string> SplitSearchPath(const std::string& value)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // "a::b" gives "a", an empty piece and "b". A colon at the very end adds no piece, and an
    // empty value gives none.
    while (start < value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string::npos)
            end = value.size();
        pieces.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

void ReportGenTLProducers(std::ostream& out)
{
    static const char* const kVariables[] = {"GENICAM_GENTL64_PATH", "GENICAM_GENTL32_PATH"};
    static const char* const kProducers[] = {"TLVarnholt.cti", "TLVarnholt_SXN02.cti"};
    for (const char* variable : kVariables) {
        const char* value = std::getenv(variable);
        // An unset variable prints nothing, whereas one set to an empty text still gets its
        // heading and the line saying that no producer was found.
        if (value == nullptr)
            continue;
        out << "GenTL Search Path: " << value << "\n";
        bool found = false;
        for (const std::string& folder : SplitSearchPath(value)) {
            for (const char* producer : kProducers) {
                const std::string path = folder + "/" + producer;
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                ::close(fd);
                ReportFileVersion(out, path, path);
                // Set once the file can be opened, even if ReportFileVersion() then prints nothing
                // because it holds no version.
                found = true;
            }
        }
        if (!found)
            out << "No Varnholt GenTL Producer found."
                << "\n";
    }
}

} // namespace sysinfo
