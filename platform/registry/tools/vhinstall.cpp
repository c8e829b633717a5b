// vhinstall: writes, where they are missing, the registry values a Windows installation of the
// system leaves behind, so that a Linux machine starts from the same settings. Values that exist
// are never changed. Later tools add their entries to the table below.
#include "vh_registry.h"

#include <csignal>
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
    // Machine-wide software settings go into both registry views, as an installation on a 64-bit
    // system leaves them: 64-bit and 32-bit programs (the producer settings editor is one) read
    // the same values.
    bool bothViews = false;
};

const Entry kEntries[] = {
    // The Camera Link camera map that clsetup writes and the GenTL producer reads.
    {vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", "CLProtocolMap",
     [] { return DataFolder() + "/CLProtocolMap.txt"; }, true},
    // The system report's outside commands: the system summary and the text editor.
    {vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo", "SystemInfoCommand",
     [] { return "uname -a"; }},
    {vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo", "TextEditorCommand",
     [] { return "xdg-open"; }},
};

const char* const kUsage =
    "usage: vhinstall\n"
    "Writes the registry values that an installation of the system leaves, where they are\n"
    "missing; values that exist are kept. Machine-wide settings go into both registry views.\n";

// Writes one value where it is missing; false when it cannot be written. The look and the write are
// one update of the store: a value that the user saves meanwhile (the producer settings editor) is
// kept.
bool Install(const Entry& entry, vhreg::View view, const char* viewName)
{
    auto key = vhreg::Key::create(entry.hive, entry.key, view);
    const std::string value = entry.value();
    bool added = false;
    if (!key || key->addValue(entry.name, {vhreg::Type::String, {value.begin(), value.end()}}, added) !=
                    vhreg::Status::Ok) {
        std::fprintf(stderr, "vhinstall: cannot write %s\\%s%s: %s\n", entry.key, entry.name, viewName,
                     vhreg::lastErrorText().c_str());
        return false;
    }
    if (added)
        std::printf("vhinstall: %s\\%s%s = %s\n", entry.key, entry.name, viewName, value.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a write fails and the failure is said; the signal would
    // end the program first, without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument != "--help" && argument != "-h") {
            std::fprintf(stderr, "vhinstall: unknown argument '%s'\n%s", argument.c_str(), kUsage);
            return 2;
        }
    }
    if (argc > 1) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    int failures = 0;
    for (const Entry& entry : kEntries) {
        if (!entry.bothViews) {
            failures += Install(entry, vhreg::View::Native, "") ? 0 : 1;
            continue;
        }
        failures += Install(entry, vhreg::View::Force64, " (64-bit view)") ? 0 : 1;
        failures += Install(entry, vhreg::View::Force32, " (32-bit view)") ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
