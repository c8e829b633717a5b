// Installed products, global (trace) settings and the registry dump of the report.
#include "Settings.h"

#include "RegKey.h"
#include "RegSubKeyIterator.h"
#include "RegUtil.h"
#include "RegValueIterator.h"
#include "vh_trace_settings.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace sysinfo {

namespace {

using namespace regkey;

// Writes three parts of the report into the caller's stream: installer package names, global trace
// settings and a recursive dump of fixed registry keys. The package names come from joining two
// registry trees by the "{...}" code that each holds. The dump calls itself for every sub-key, and
// its indentation comes from g_dumpDepth, which a DepthGuard raises and lowers around each call.
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kProducts = "SOFTWARE\\Classes\\Installer\\Products";

// Shared by all nested dumps and not locked, so dumps must not run on several threads at once.
int g_dumpDepth = 0;

// The text of a value up to its first NUL; false when it cannot be read.
bool ReadText(const RegKey& key, const std::string& name, std::string& text)
{
    RegValue value;
    if (key.ReadValue(name, value) != ERROR_SUCCESS)
        return false;
    const auto& data = value.Data();
    text.assign(data.begin(), data.end());
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return true;
}

// "{...}" of a text: from the first '{' to the first '}' after it; empty when there is none.
std::string ProductCode(const std::string& text)
{
    const size_t open = text.find('{');
    if (open == std::string::npos)
        return {};
    const size_t close = text.find('}', open);
    return close == std::string::npos ? std::string() : text.substr(open, close - open + 1);
}

// The names are copied out first, so callers open and dump sub-keys with no iterator still walking
// the parent.
std::vector<std::string> SubKeyNames(const RegKey& key)
{
    std::vector<std::string> names;
    for (RegSubKeyIterator it(key.Handle()), end; it != end; ++it)
        if (it.Name() != nullptr)
            names.push_back(it.Name());
    return names;
}

// The trace setting calls hand over C strings that this code releases with free(), so the default
// delete would not match.
struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

// A null text prints as "none". Text that is not valid UTF-8 has its high bytes converted one by
// one by AsciiToWide().
void PrintText(std::ostream& out, const char* label, const Text& text)
{
    out << label << (text ? AsciiToWide(text.get()) : std::string("none")) << "\n";
}

// Lowers the dump depth when a key's dump ends, also through an exception.
struct DepthGuard {
    // The level is 1 for a key dumped from ReportRegistryInfo(), 2 for its sub-keys, and so on.
    DepthGuard() { level = ++g_dumpDepth; }
    ~DepthGuard() { --g_dumpDepth; }
    int level;
};

} // namespace

// Works in two passes: first the codes of the uninstall entries with the wanted publisher, then
// the package name of each product whose icon text holds one of those codes.
void ReportInstalledProducts(std::ostream& out)
{
    RegKey uninstall(Root::LocalMachine);
    if (uninstall.Open(kUninstall, KEY_READ) != ERROR_SUCCESS)
        return;
    std::vector<std::string> codes;
    for (const std::string& name : SubKeyNames(uninstall)) {
        RegKey entry(Root::LocalMachine);
        std::string publisher;
        if (entry.Open(std::string(kUninstall) + "\\" + name, KEY_READ) != ERROR_SUCCESS ||
            !ReadText(entry, "Publisher", publisher) || publisher != "Varnholt")
            continue;
        // The code is read from the entry's path, not from a value; an entry without a braced part
        // is left out.
        const std::string code = ProductCode(entry.Path());
        if (!code.empty())
            codes.push_back(code);
    }
    std::vector<std::string> packages;
    // Each code walks the whole product tree again, and every product that matches adds its own
    // package.
    for (const std::string& code : codes) {
        RegKey products(Root::LocalMachine);
        if (products.Open(kProducts, KEY_READ) != ERROR_SUCCESS)
            continue;
        for (const std::string& name : SubKeyNames(products)) {
            const std::string path = std::string(kProducts) + "\\" + name;
            RegKey product(Root::LocalMachine);
            std::string icon;
            if (product.Open(path, KEY_READ) != ERROR_SUCCESS || !ReadText(product, "ProductIcon", icon) ||
                ProductCode(icon) != code)
                continue;
            RegKey source(Root::LocalMachine);
            std::string package;
            if (source.Open(path + "\\SourceList", KEY_READ) == ERROR_SUCCESS &&
                ReadText(source, "PackageName", package))
                packages.push_back(package);
        }
    }
    for (const std::string& package : packages)
        out << package << "\n";
    if (packages.empty())
        out << "No installers found."
            << "\n";
    out << "\n";
}

void ReportGlobalSettings(std::ostream& out)
{
    // Starts as null because the failure branch frees it, and free() of null does nothing. On
    // success the temporary Text owns the string and frees it at the end of the statement.
    char* raw = nullptr;
    if (VH_TraceSettingGetGlobalZCF(&raw) == 0)
        PrintText(out, "Global Configuration File: ", Text(raw));
    else
        std::free(raw);
    uint32_t number = 0;
    // Numbers come out in the stream's current base, as this function sets none.
    if (VH_TraceSettingGetLogMaxMessageLength(&number) == 0)
        out << "Trace Max Message Length: " << number << "\n";
    if (VH_TraceSettingGetLogMaxMessageCount(&number) == 0)
        out << "Trace Max Message Count: " << number << "\n";
    // The old pointer may already have been freed by Text. Without this reset, a call that fails
    // without setting it would lead to a second free.
    raw = nullptr;
    if (VH_TraceSettingGetLogFileName(&raw) == 0)
        PrintText(out, "Trace Log Directory: ", Text(raw));
    else
        std::free(raw);
    uint16_t port = 0;
    if (VH_TraceSettingGetLogRegistrationServerPort(&port) == 0)
        out << "Trace Server Port: " << port << "\n";
    raw = nullptr;
    if (VH_TraceSettingGetLogRegistrationServerAddress(&raw) == 0)
        PrintText(out, "Trace Server IP: ", Text(raw));
    else
        std::free(raw);
}

void ReportRegistryInfo(std::ostream& out)
{
    static const char* const kKeys[] = {
        "SYSTEM\\CurrentControlSet\\services\\vhlcxp",
        "SYSTEM\\CurrentControlSet\\services\\vhldma",
        "SYSTEM\\CurrentControlSet\\services\\vhlenum",
        "SYSTEM\\CurrentControlSet\\services\\VhlSer",
        "SYSTEM\\CurrentControlSet\\Enum\\DVA",
        "SYSTEM\\CurrentControlSet\\Enum\\DVACXP",
        "SOFTWARE\\Varnholt",
    };
    for (const char* path : kKeys) {
        try {
            // When a dump throws, its DepthGuards still unwind, so the next key starts again at
            // level 1.
            DumpRegistryKey(out, path);
        } catch (...) {
            // A programming error of the registry layer ends this key's dump only.
        }
    }
}

void PrintIndent(std::ostream& out, int level)
{
    // Counting from 1 leaves the outermost level without a bar; level 3 gets two.
    for (int i = 1; i < level; ++i)
        out << "|     ";
}

void DumpRegistryKey(std::ostream& out, const std::string& path)
{
    DepthGuard depth;
    RegKey key(Root::LocalMachine);
    const bool opened = key.Open(path, KEY_READ) == ERROR_SUCCESS;
    PrintIndent(out, depth.level);
    out << path << "\n";
    // The path is already printed, so the message stands under the key it concerns and the dump of
    // the other keys goes on.
    if (!opened) {
        PrintIndent(out, depth.level);
        out << "!!! Key could not be read !!!"
            << "\n";
        return;
    }
    for (RegValueIterator it(key.Handle()), end; it != end; ++it) {
        PrintIndent(out, depth.level);
        out << "|- " << it.NameText() << ": " << it.Value() << "\n";
    }
    // Sub-keys follow the key's own values, and each is opened again by its full path from the
    // root.
    for (const std::string& name : SubKeyNames(key))
        DumpRegistryKey(out, path + "\\" + name);
}

} // namespace sysinfo
