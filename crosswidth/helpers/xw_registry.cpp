// Cross-width helper: reads and writes the registry stand-in as a program of its own width does
// (no view flag), for the tests that compare what 32-bit and 64-bit programs see.
//   xw_registry set <key under HKLM> <name> <text>    String value in this width's view
//   xw_registry get <key under HKLM> <name>           prints the value, or "missing"
//   xw_registry fill <key under HKCU> <prefix> <n>     DWORD values <prefix>0 .. <prefix>n-1 = index
#include "vh_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const int wanted = command == "get" ? 4 : 5;
    if (argc != wanted || (command != "set" && command != "get" && command != "fill")) {
        std::fprintf(stderr,
                     "usage: xw_registry set <key> <name> <text> | get <key> <name> | fill <key> <prefix> "
                     "<count>\n");
        return 2;
    }
    const std::string path = argv[2];
    if (command == "set") {
        auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, path);
        return key && key->setString(argv[3], argv[4]) == vhreg::Status::Ok ? 0 : 1;
    }
    if (command == "get") {
        std::string value;
        auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, path);
        std::printf("%s\n",
                    key && key->getString(argv[3], value) == vhreg::Status::Ok ? value.c_str() : "missing");
        return 0;
    }
    const std::string prefix = argv[3];
    const long count = std::strtol(argv[4], nullptr, 10);
    auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, path);
    if (!key)
        return 1;
    for (long i = 0; i < count; ++i)
        if (key->setDword(prefix + std::to_string(i), static_cast<uint32_t>(i)) != vhreg::Status::Ok)
            return 1;
    return 0;
}
