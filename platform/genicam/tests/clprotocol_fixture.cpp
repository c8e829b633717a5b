// Test fixture of the CLProtocol stand-in (see clprotocol_fixture.h).
#include "clprotocol_fixture.h"

#include "vh_registry.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace clptest {

namespace {
// These three live until the process exits and are destroyed in reverse order, so cacheEnv goes
// before the directory its value names.
std::unique_ptr<vhtest::ScopedRegistry> registry;
std::unique_ptr<vhtest::ScopedTempDir> cache;
std::unique_ptr<vhtest::ScopedEnv> cacheEnv;
} // namespace

void UseBoards(const std::vector<Board>& boards)
{
    // The first call wins: a later list of boards is ignored.
    if (registry)
        return;
    registry = std::make_unique<vhtest::ScopedRegistry>();
    cache = std::make_unique<vhtest::ScopedTempDir>("clpcache");
    cacheEnv = std::make_unique<vhtest::ScopedEnv>("XDG_CACHE_HOME", cache->str() + "/home/.cache");
    vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
    for (const Board& b : boards) {
        auto key = vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) +
                                                                     "\\Board" + std::to_string(b.index));
        // ASSERT_TRUE returns from this function alone, and compiles only because the function
        // returns void.
        ASSERT_TRUE(key);
        key->setMultiString("Cameras", {"CameraLink"});
        if (!b.serialNumber.empty())
            key->setString("SerialNumber", b.serialNumber);
    }
    vhkd::vboard::reload();
}

const std::string& CacheHome()
{
    // Evaluated once, so a call before UseBoards would fix the result as an empty string for the
    // whole process.
    static const std::string home = cache ? cache->str() + "/home/.cache" : std::string();
    return home;
}

std::vector<std::string> OpenTerminals()
{
    return vhtest::openTerminals();
}

bool IsCacheName(const std::string& name)
{
    // The 37 characters are a slash at 0, digits at 1 to 32 and ".xml" from 33. Testing the size
    // first keeps compare from throwing on a short name.
    if (name.size() != 1 + 32 + 4 || name[0] != '/' || name.compare(33, 4, ".xml") != 0)
        return false;
    // Uppercase "A" passes isxdigit, hence the second test.
    for (size_t i = 1; i < 33; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
            std::isupper(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace clptest
