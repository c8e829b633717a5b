// vhinstall: writes, where they are missing, the registry values a Windows installation of the
// system leaves behind, so that a Linux machine starts from the same settings. Values that exist
// are never changed. Later tools add their entries to the table below.
#include "vh_registry.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

// Where the system keeps its own data files: $XDG_DATA_HOME/varnholt (an absolute XDG_DATA_HOME),
// else ~/.local/share/varnholt.
std::string DataFolder()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/varnholt";
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/')
        home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        home = pw->pw_dir;
    else
        home = "/tmp";
    return home + "/.local/share/varnholt";
}

struct Entry {
    vhreg::Hive hive;
    const char* key;
    const char* name;
    std::function<std::string()> value;
};

const Entry kEntries[] = {
    // The Camera Link camera map that clsetup writes and the GenTL producer reads.
    {vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", "CLProtocolMap",
     [] { return DataFolder() + "/CLProtocolMap.txt"; }},
    // The system report's outside commands: the system summary and the text editor.
    {vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo", "SystemInfoCommand",
     [] { return "uname -a"; }},
    {vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo", "TextEditorCommand",
     [] { return "xdg-open"; }},
};

} // namespace

int main()
{
    int failures = 0;
    for (const Entry& entry : kEntries) {
        auto key = vhreg::Key::create(entry.hive, entry.key);
        vhreg::Value existing;
        if (key && key->getValue(entry.name, existing) == vhreg::Status::Ok)
            continue;
        const std::string value = entry.value();
        if (!key || key->setString(entry.name, value) != vhreg::Status::Ok) {
            std::fprintf(stderr, "vhinstall: cannot write %s\\%s: %s\n", entry.key, entry.name,
                         vhreg::lastErrorText().c_str());
            ++failures;
            continue;
        }
        std::printf("vhinstall: %s\\%s = %s\n", entry.key, entry.name, value.c_str());
    }
    return failures == 0 ? 0 : 1;
}
