// Test helper: sets one value of the registry stand-in from the command line, so that outside
// test programs (Python) prepare virtual boards and settings before the producer loads.
//   registry_set HKLM|HKCU <key> <name> sz <text>
//   registry_set HKLM|HKCU <key> <name> dword <number>
//   registry_set HKLM|HKCU <key> <name> multi <text>...
#include "vh_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 6 || (std::strcmp(argv[1], "HKLM") != 0 && std::strcmp(argv[1], "HKCU") != 0)) {
        std::fprintf(stderr, "usage: registry_set HKLM|HKCU <key> <name> sz|dword|multi <value>...\n");
        return 2;
    }
    const vhreg::Hive hive = argv[1][2] == 'L' ? vhreg::Hive::LocalMachine : vhreg::Hive::CurrentUser;
    auto key = vhreg::Key::create(hive, argv[2]);
    if (!key)
        return 1;
    const std::string type = argv[4];
    vhreg::Status status = vhreg::Status::InvalidName;
    if (type == "sz")
        status = key->setString(argv[3], argv[5]);
    else if (type == "dword")
        status = key->setDword(argv[3], static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)));
    else if (type == "multi")
        status = key->setMultiString(argv[3], std::vector<std::string>(argv + 5, argv + argc));
    return status == vhreg::Status::Ok ? 0 : 1;
}
