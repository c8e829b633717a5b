// The system report's layout helpers and the sections that describe the software: date line,
// library versions of the system folders and install folders, GenTL producers.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sysinfo {

// 72 '=' and the end of the line; every heading of the report is framed by it.
void PrintSeparator(std::ostream& out);

// "2021/03/05-07:08:09": local time, fields after the year two digits wide.
void ReportDateLine(std::ostream& out);

// The 20,242 known library names ("znxlx64.dll" ...), in report order.
const std::vector<std::string>& KnownLibraries();

// "X.dll" as a Linux library name: "libX.so", except for the libraries named otherwise on Linux
// (the display library kdl_x64.dll and kdl_x32.dll is "libkdl.so").
std::string LinuxLibraryName(const std::string& knownName);

// The folders whose libraries are listed: the program's own folder, then the 32-bit
// deliverables' folder (../w32/bin from it) when it exists.
std::vector<std::string> SystemDirectories(const std::string& programFolder);

// One "Shared Components from" block per folder: every file whose name is a known library's
// Linux name, letter case ignored, listed once per folder.
void ReportSystemLibraries(std::ostream& out, const std::vector<std::string>& folders);

// "<shown name>: a.b.c.d[ YYYY-MM-DD HH:MM]" for a readable file with a version note; nothing
// otherwise. The time is the file's birth time in UTC, left out where the file system keeps none.
void ReportFileVersion(std::ostream& out, const std::string& shownName, const std::string& path);

// The install folders named by the installer's folder list in the registry.
std::vector<std::string> FindInstallDirectories();

// The programs and libraries of the install folders: for each folder text D, the executable
// regular files matching D "*" (the "*.exe" of the installer), then the "*.so" files matching
// it; each collected as D followed by the file name.
std::vector<std::string> CollectInstallFiles(const std::vector<std::string>& directories);

// The directories of a GenTL search-path value (':'-separated; empty pieces stay, a trailing
// empty piece does not count).
std::vector<std::string> SplitSearchPath(const std::string& value);

// The GenTL producer section body for GENICAM_GENTL64_PATH and GENICAM_GENTL32_PATH.
void ReportGenTLProducers(std::ostream& out);

} // namespace sysinfo
