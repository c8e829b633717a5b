// The report's sections on what is installed and configured: installed products, the trace
// settings and the dump of the drivers' and the maker's registry keys.
#pragma once

#include <ostream>
#include <string>

namespace sysinfo {

void ReportInstalledProducts(std::ostream& out);
// Reading a missing trace setting writes its default back, as the trace settings store does.
void ReportGlobalSettings(std::ostream& out);
void ReportRegistryInfo(std::ostream& out);

// The key of that path under HKEY_LOCAL_MACHINE, its values and, depth first, its sub-keys.
void DumpRegistryKey(std::ostream& out, const std::string& path);
// "|" and five blanks, level - 1 times.
void PrintIndent(std::ostream& out, int level);

} // namespace sysinfo
