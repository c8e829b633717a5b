// Fuzz target: a hive file of arbitrary contents read through the registry's public calls. Every
// key and value is walked and read; then a value is written, which rewrites the hive, and the
// tree read again must be the same apart from that value.
#include "vh_registry.h"
#include "vh_testing.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace {

using Contents = std::map<std::string, std::pair<uint32_t, std::vector<uint8_t>>>;
constexpr const char* kProbe = "fuzz probe";

// Every value under the key, by key path and value name; typed reads must agree with the raw one.
void walk(const vhreg::Key& key, Contents& out, int depth)
{
    for (const std::string& name : key.valueNames()) {
        vhreg::Value value;
        if (key.getValue(name, value) != vhreg::Status::Ok)
            continue;
        out[key.path() + '\n' + name] = {static_cast<uint32_t>(value.type), value.data};
        uint32_t dword = 0;
        if (key.getDword(name, dword) == vhreg::Status::Ok && value.type != vhreg::Type::DWord)
            std::abort();
        std::string text;
        std::vector<std::string> texts;
        uint64_t qword = 0;
        key.getString(name, text);
        key.getMultiString(name, texts);
        key.getQword(name, qword);
    }
    if (depth > 64)
        return;
    for (const std::string& name : key.subKeys()) {
        const std::string path = key.path().empty() ? name : key.path() + "\\" + name;
        if (auto child = vhreg::Key::open(key.hive(), path))
            walk(*child, out, depth + 1);
    }
}

bool read(Contents& out)
{
    auto root = vhreg::Key::open(vhreg::Hive::LocalMachine, "");
    if (!root)
        return false;
    walk(*root, out, 0);
    out.erase(std::string("\n") + kProbe);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vhtest::ScopedRegistry registry;
    static const std::string file = vhreg::storeDirectory() + "/HKEY_LOCAL_MACHINE.hive";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    Contents before;
    if (!read(before))
        return 0;
    auto root = vhreg::Key::open(vhreg::Hive::LocalMachine, "");
    if (!root || root->setDword(kProbe, 7) != vhreg::Status::Ok)
        return 0;
    uint32_t probe = 0;
    Contents after;
    if (root->getDword(kProbe, probe) != vhreg::Status::Ok || probe != 7 || !read(after) || after != before)
        std::abort();
    return 0;
}
