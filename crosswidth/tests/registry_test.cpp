// The registry stand-in seen from both widths: a 32-bit program without a view flag works in
// SOFTWARE\WOW6432Node, a 64-bit one in the 64-bit view, and both share one store and its lock.
#include "vh_registry.h"
#include "vh_testing.h"
#include "xw_support.h"

namespace {

const std::string kKey = "SOFTWARE\\Varnholt\\CrossWidth";

std::string value(const std::string& path, vhreg::View view)
{
    std::string text;
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, path, view);
    return key && key->getString("Width", text) == vhreg::Status::Ok ? text : "missing";
}

TEST(CrossWidthRegistry, EachWidthWorksInItsOwnViewOfSoftware)
{
    vhtest::ScopedRegistry registry;
    std::string w32, x64;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_registry", w32));
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "xw_registry", x64));
    ASSERT_EQ(xwtest::run({w32, "set", kKey, "Width", "w32"}).exitCode, 0);
    ASSERT_EQ(xwtest::run({x64, "set", kKey, "Width", "x64"}).exitCode, 0);

    EXPECT_EQ(value(kKey, vhreg::View::Native), "x64");
    EXPECT_EQ(value(kKey, vhreg::View::Force64), "x64");
    EXPECT_EQ(value(kKey, vhreg::View::Force32), "w32");
    EXPECT_EQ(value("SOFTWARE\\WOW6432Node\\Varnholt\\CrossWidth", vhreg::View::Native), "w32");
    EXPECT_EQ(xwtest::run({w32, "get", kKey, "Width"}).out, "w32\n");
    EXPECT_EQ(xwtest::run({x64, "get", kKey, "Width"}).out, "x64\n");

    // Outside SOFTWARE both widths see one key.
    ASSERT_EQ(xwtest::run({w32, "set", "SYSTEM\\CrossWidth", "Width", "w32"}).exitCode, 0);
    EXPECT_EQ(xwtest::run({x64, "get", "SYSTEM\\CrossWidth", "Width"}).out, "w32\n");
}

TEST(CrossWidthRegistry, WritersOfBothWidthsAtOnceLoseNothing)
{
    vhtest::ScopedRegistry registry;
    std::string w32, x64;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_registry", w32));
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "xw_registry", x64));
    constexpr int kCount = 300;
    tracetest::PeerProcess a, b;
    ASSERT_TRUE(a.Start({w32, "fill", "SOFTWARE\\Shared", "w", std::to_string(kCount)}));
    ASSERT_TRUE(b.Start({x64, "fill", "SOFTWARE\\Shared", "x", std::to_string(kCount)}));
    a.CloseStdin();
    b.CloseStdin();
    ASSERT_EQ(a.Wait(240000), 0);
    ASSERT_EQ(b.Wait(240000), 0);
    // HKEY_CURRENT_USER has one view: both writers wrote into the same key.
    auto key = vhreg::Key::open(vhreg::Hive::CurrentUser, "SOFTWARE\\Shared");
    ASSERT_TRUE(key);
    int found = 0;
    for (int i = 0; i < kCount; ++i)
        for (const char* prefix : {"w", "x"}) {
            uint32_t v = 0xFFFFFFFF;
            if (key->getDword(prefix + std::to_string(i), v) == vhreg::Status::Ok && v == uint32_t(i))
                ++found;
        }
    EXPECT_EQ(found, 2 * kCount);
}

} // namespace
