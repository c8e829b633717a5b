// Keys: paths, case, views of HKEY_LOCAL_MACHINE\SOFTWARE, enumeration and deletion.
#include "vh_registry.h"
#include "vh_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vhreg;

namespace {

using Names = std::vector<std::string>;

class RegistryKeys : public ::testing::Test {
protected:
    // Google Test builds a new fixture object for each test, so each one gets a registry of its
    // own and may expect its keys to be missing at first.
    vhtest::ScopedRegistry registry;
};

TEST_F(RegistryKeys, CreateMakesParentsAndOpenFindsThem)
{
    // Opening must not create: the key is still missing here, and only the create below makes it
    // and its two parents.
    EXPECT_FALSE(Key::open(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace"));
    auto key = Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path(), "SOFTWARE\\Varnholt\\VHTrace");
    EXPECT_EQ(key->hive(), Hive::CurrentUser);
    EXPECT_TRUE(Key::exists(Hive::CurrentUser, "SOFTWARE\\Varnholt"));
    EXPECT_TRUE(Key::exists(Hive::CurrentUser, "SOFTWARE"));
    // The hives are separate trees.
    EXPECT_FALSE(Key::exists(Hive::LocalMachine, "SOFTWARE\\Varnholt\\VHTrace", View::Force64));
    // Creating an existing key opens it and keeps its values.
    ASSERT_EQ(key->setDword("LogEnabled", 1), Status::Ok);
    // A second object for the same key, so the value read through it comes from the hive and not
    // from anything kept in the first object.
    auto again = Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(again);
    uint32_t dw = 0;
    EXPECT_EQ(again->getDword("LogEnabled", dw), Status::Ok);
    EXPECT_EQ(dw, 1u);
}

TEST_F(RegistryKeys, PathsWithStrayBackslashes)
{
    struct Case {
        const char* path;
        bool valid;
        const char* stored;
    };
    // One backslash at the start and one at the end are dropped. Two in a row are refused wherever
    // they stand, as they would leave a name without characters.
    const Case cases[] = {
        {"A\\B", true, "A\\B"},     {"\\A\\B", true, "A\\B"}, {"A\\B\\", true, "A\\B"},
        {"\\A\\B\\", true, "A\\B"}, {"A\\\\B", false, ""},    {"\\\\A", false, ""},
        {"A\\B\\\\", false, ""},    {"\\\\", false, ""},      {"A/B", true, "A/B"}, // '/' is part of a name
    };
    for (const auto& c : cases) {
        auto key = Key::create(Hive::CurrentUser, c.path);
        EXPECT_EQ(key.has_value(), c.valid) << c.path;
        if (key) {
            EXPECT_EQ(key->path(), c.stored) << c.path;
        }
        // All three entry points split the path through the same function, so a path that create
        // refuses must fail in open and remove too, and remove shows the reason as InvalidName
        // rather than NotFound.
        if (!c.valid) {
            EXPECT_FALSE(Key::open(Hive::CurrentUser, c.path)) << c.path;
            EXPECT_EQ(Key::remove(Hive::CurrentUser, c.path), Status::InvalidName) << c.path;
        }
    }
    // The length is given because a string built from the literal alone would stop at the NUL and
    // create a plain "A".
    EXPECT_FALSE(Key::create(Hive::CurrentUser, std::string("A\0B", 3)));
    auto root = Key::open(Hive::CurrentUser, "");
    ASSERT_TRUE(root);
    // Four of the valid spellings name the same A\B, so a single "A" is left beside "A/B"; the
    // refused paths have added nothing.
    EXPECT_EQ(root->subKeys(), (Names{"A", "A/B"}));
    EXPECT_EQ(Key::remove(Hive::CurrentUser, ""), Status::InvalidName); // the root stays
    EXPECT_EQ(Key::remove(Hive::CurrentUser, "\\"), Status::InvalidName);
}

TEST_F(RegistryKeys, DepthIsLimitedAsOnWindows)
{
    // One name and 511 more make 512 levels, the deepest path accepted; the next line but one
    // tries 513.
    std::string path = "K";
    for (int i = 1; i < 512; ++i)
        path += "\\K";
    EXPECT_TRUE(Key::create(Hive::CurrentUser, path));
    EXPECT_FALSE(Key::create(Hive::CurrentUser, path + "\\K"));
    // The 32-bit view's extra level counts too.
    std::string software = "SOFTWARE" + path.substr(1);
    // SOFTWARE takes the place of the first K, so this path also has 512 names. It fits in the
    // 64-bit view, while WOW6432Node would make it 513 in the 32-bit one.
    EXPECT_TRUE(Key::create(Hive::LocalMachine, software, View::Force64));
    EXPECT_FALSE(Key::create(Hive::LocalMachine, software, View::Force32));
    EXPECT_EQ(Key::remove(Hive::CurrentUser, "K"), Status::Ok);
}

TEST_F(RegistryKeys, NamesMatchWithoutCaseAndKeepStoredCase)
{
    ASSERT_TRUE(Key::create(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force64));
    // The path must come back in the spelling used at creation, not in the one used to open it.
    auto key = Key::open(Hive::LocalMachine, "software\\VARNHOLT\\gentl", View::Force64);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path(), "SOFTWARE\\Varnholt\\GenTL");
    // A new child under an existing parent takes the parent's stored spelling.
    auto child = Key::create(Hive::LocalMachine, "Software\\varnholt\\PANELW32", View::Force64);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->path(), "SOFTWARE\\Varnholt\\PANELW32");
    // Two entries under one parent show that the differently spelled create reused SOFTWARE and
    // Varnholt instead of making a second pair.
    EXPECT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE\\Varnholt", View::Force64)->subKeys(),
              (Names{"GenTL", "PANELW32"}));
    EXPECT_EQ(Key::remove(Hive::LocalMachine, "software\\varnholt\\panelw32", View::Force64), Status::Ok);
    EXPECT_FALSE(Key::exists(Hive::LocalMachine, "SOFTWARE\\Varnholt\\PANELW32", View::Force64));
    // Only ASCII letters fold: other bytes must match exactly.
    ASSERT_TRUE(Key::create(Hive::CurrentUser, "\xc3\xa9t\xc3\xa9"));
    // The bytes c3 a9 are the same in both names and only the t between them changes case, so the
    // key is found.
    EXPECT_TRUE(Key::exists(Hive::CurrentUser, "\xc3\xa9T\xc3\xa9"));
}

TEST_F(RegistryKeys, SoftwareHasTwoViewsOtherKeysOne)
{
    auto k64 = Key::create(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force64);
    auto k32 = Key::create(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force32);
    ASSERT_TRUE(k64 && k32);
    EXPECT_EQ(k64->path(), "SOFTWARE\\Varnholt\\GenTL");
    EXPECT_EQ(k32->path(), "SOFTWARE\\WOW6432Node\\Varnholt\\GenTL");
    // Different numbers under the same value name tell the two trees apart in the reads that
    // follow.
    ASSERT_EQ(k64->setDword("TimeOut", 64), Status::Ok);
    ASSERT_EQ(k32->setDword("TimeOut", 32), Status::Ok);

    uint32_t dw = 0;
    auto native = Key::open(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL");
    ASSERT_TRUE(native);
    ASSERT_EQ(native->getDword("TimeOut", dw), Status::Ok);
    EXPECT_EQ(dw, sizeof(void*) == 8 ? 64u : 32u); // the program's own width
    // The 32-bit view reached by its explicit path is not redirected twice.
    auto explicit32 = Key::open(Hive::LocalMachine, "SOFTWARE\\WOW6432Node\\Varnholt\\GenTL", View::Force32);
    ASSERT_TRUE(explicit32);
    EXPECT_EQ(explicit32->path(), k32->path());
    // Viewed from 64 bits, the 32-bit tree is a sub-key of SOFTWARE; from 32 bits SOFTWARE is that tree.
    EXPECT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE", View::Force64)->subKeys(),
              (Names{"Varnholt", "WOW6432Node"}));
    // In this view SOFTWARE opens the WOW6432Node key itself, so the node is not listed among its
    // own sub-keys.
    EXPECT_EQ(Key::open(Hive::LocalMachine, "SOFTWARE", View::Force32)->subKeys(), Names{"Varnholt"});
    // Deleting in one view leaves the other.
    EXPECT_EQ(Key::remove(Hive::LocalMachine, "SOFTWARE\\Varnholt", View::Force32), Status::Ok);
    EXPECT_TRUE(Key::exists(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force64));
    EXPECT_FALSE(Key::exists(Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL", View::Force32));

    // Keys outside SOFTWARE, such as the driver's service key, are one key in every view.
    const std::string service = "SYSTEM\\CurrentControlSet\\Services\\vhlenum";
    // Written through the 32-bit view and then read through all three: the first name is SYSTEM,
    // so no view changes the path.
    auto s32 = Key::create(Hive::LocalMachine, service, View::Force32);
    ASSERT_TRUE(s32);
    ASSERT_EQ(s32->setDword("LoggingEnabled", 1), Status::Ok);
    for (View view : {View::Native, View::Force64, View::Force32}) {
        auto s = Key::open(Hive::LocalMachine, service, view);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->path(), service);
        EXPECT_EQ(s->getDword("LoggingEnabled", dw), Status::Ok);
    }
    // The current user's SOFTWARE has one view.
    ASSERT_TRUE(Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace", View::Force32));
    // The redirection looks at the hive as well as the name, so a key made here in the 32-bit view
    // is found in the 64-bit one at the same path.
    EXPECT_TRUE(Key::exists(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace", View::Force64));
}

TEST_F(RegistryKeys, EnumerationFollowsCreationOrder)
{
    auto parent = Key::create(Hive::CurrentUser, "P");
    ASSERT_TRUE(parent);
    // The names are in no sorted order, with or without regard to case, so an enumeration that
    // sorted them would fail the checks below.
    for (const char* name : {"zeta", "Alpha", "mid", "beta"})
        ASSERT_TRUE(Key::create(Hive::CurrentUser, std::string("P\\") + name));
    // A grandchild, which must show up under mid and not in the list of P.
    ASSERT_TRUE(Key::create(Hive::CurrentUser, "P\\mid\\deeper"));
    for (const char* name : {"z", "A", "m"})
        ASSERT_EQ(parent->setDword(name, 1), Status::Ok);
    EXPECT_EQ(parent->subKeys(), (Names{"zeta", "Alpha", "mid", "beta"}));
    EXPECT_EQ(parent->valueNames(), (Names{"z", "A", "m"}));
    // A re-created key and a re-created value go to the end; an overwritten value stays.
    ASSERT_EQ(Key::remove(Hive::CurrentUser, "P\\Alpha"), Status::Ok);
    ASSERT_TRUE(Key::create(Hive::CurrentUser, "P\\ALPHA"));
    // The values go from z, A, m to A, m once z is deleted, and to A, m, z when it is written
    // again. Overwriting A then changes its data but leaves it first.
    ASSERT_EQ(parent->deleteValue("z"), Status::Ok);
    ASSERT_EQ(parent->setDword("z", 2), Status::Ok);
    ASSERT_EQ(parent->setDword("A", 3), Status::Ok);
    EXPECT_EQ(parent->subKeys(), (Names{"zeta", "mid", "beta", "ALPHA"}));
    EXPECT_EQ(parent->valueNames(), (Names{"A", "m", "z"}));
    EXPECT_EQ(Key::open(Hive::CurrentUser, "P\\mid")->subKeys(), Names{"deeper"});
    EXPECT_TRUE(Key::open(Hive::CurrentUser, "P\\beta")->subKeys().empty());
}

TEST_F(RegistryKeys, DeletingAKeyTakesItsSubKeysAndLeavesSiblings)
{
    auto a = Key::create(Hive::CurrentUser, "Root\\A\\B\\C");
    // A2 begins with the text of the key deleted below. It stays because whole names are compared,
    // where a match on the start of the path would take it too.
    auto sibling = Key::create(Hive::CurrentUser, "Root\\A2");
    ASSERT_TRUE(a && sibling);
    ASSERT_EQ(a->setDword("v", 1), Status::Ok);
    ASSERT_EQ(sibling->setDword("v", 2), Status::Ok);

    // Opened before its parent is removed, to have an object whose key disappears while it is
    // held.
    auto b = Key::open(Hive::CurrentUser, "Root\\A\\B");
    ASSERT_TRUE(b);
    EXPECT_EQ(Key::remove(Hive::CurrentUser, "Root\\A"), Status::Ok);
    EXPECT_FALSE(Key::exists(Hive::CurrentUser, "Root\\A"));
    EXPECT_FALSE(Key::exists(Hive::CurrentUser, "Root\\A\\B\\C"));
    // The two ways to miss: here the parent exists without the child, and in the next line the
    // parent itself is missing.
    EXPECT_EQ(Key::remove(Hive::CurrentUser, "Root\\A"), Status::NotFound);
    EXPECT_EQ(Key::remove(Hive::CurrentUser, "Nowhere\\A"), Status::NotFound);
    uint32_t dw = 0;
    EXPECT_EQ(sibling->getDword("v", dw), Status::Ok);
    EXPECT_EQ(dw, 2u);

    // A key object of a deleted key behaves like a handle to it: nothing is
    // recreated behind the caller's back.
    EXPECT_EQ(b->setDword("v", 3), Status::NotFound);
    EXPECT_EQ(b->getDword("v", dw), Status::NotFound);
    EXPECT_EQ(b->deleteValue("v"), Status::NotFound);
    EXPECT_TRUE(b->subKeys().empty());
    EXPECT_TRUE(b->valueNames().empty());
    // Checked after the failed setDword, which would have brought the key back if writing created
    // missing keys.
    EXPECT_FALSE(Key::exists(Hive::CurrentUser, "Root\\A\\B"));
}

TEST(RegistryStore, MissingStoreReadsAsEmptyAndIsCreatedPrivateOnFirstWriteAndAHiveKeepsItsPermissions)
{
    vhtest::ScopedTempDir tmp("vhreg");
    // Several levels are missing, so the first write has to make the parent folders as well.
    const std::string dir = tmp.str() + "/not/yet/there";
    vhtest::ScopedEnv env("VARNHOLT_REGISTRY_DIR", dir);
    EXPECT_EQ(storeDirectory(), dir);

    EXPECT_FALSE(Key::open(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace"));
    EXPECT_FALSE(Key::exists(Hive::LocalMachine, "SOFTWARE"));
    auto root = Key::open(Hive::CurrentUser, "");
    ASSERT_TRUE(root); // the root of an empty hive
    EXPECT_TRUE(root->subKeys().empty());
    Value v;
    EXPECT_EQ(root->getValue("", v), Status::NotFound);
    // Remove goes through the updating path, unlike the reads above, yet with nothing to delete it
    // must not create the store either.
    EXPECT_EQ(Key::remove(Hive::CurrentUser, "X"), Status::NotFound);
    struct stat st {};
    EXPECT_NE(::stat(dir.c_str(), &st), 0) << "reading must not create the store";

    auto key = Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("LogEnabled", 0), Status::Ok);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string hive = dir + "/HKEY_CURRENT_USER.hive";
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    // Only the bits for group and others are checked: a new hive gives them no access.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A hive its owner has shared keeps the permissions given to it through every later write.
    ASSERT_EQ(::chmod(hive.c_str(), 0644), 0);
    ASSERT_EQ(key->setDword("LogEnabled", 1), Status::Ok);
    ASSERT_EQ(::stat(hive.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly the one given.
    // A rewrite that gave the hive the private mode of a new one would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(RegistryStore, DefaultFolderIsUnderHome)
{
    vhtest::ScopedTempDir home("vhhome");
    // HOME leads to a temporary folder, so the default store is tried without touching the user's
    // real one.
    vhtest::ScopedEnv homeEnv("HOME", home.str());
    vhtest::ScopedEnv env("VARNHOLT_REGISTRY_DIR", "");
    EXPECT_EQ(storeDirectory(), home.str() + "/.local/share/varnholt/registry");
    ASSERT_TRUE(Key::create(Hive::LocalMachine, "SYSTEM"));
    struct stat st {};
    // Looks for the file itself, to show that the write went to the folder that storeDirectory
    // reports.
    EXPECT_EQ(::stat((home.str() + "/.local/share/varnholt/registry/HKEY_LOCAL_MACHINE.hive").c_str(), &st),
              0);
}

TEST(RegistryStore, UnusableStoreIsAnErrorNotAnEmptyHive)
{
    vhtest::ScopedTempDir tmp("vhreg");
    const std::string file = tmp.str() + "/plain-file";
    // One check covers both calls: if creat fails it returns -1, and closing that fails as well.
    ASSERT_EQ(::close(::creat(file.c_str(), 0600)), 0);
    vhtest::ScopedEnv env("VARNHOLT_REGISTRY_DIR", file); // a file where the folder should be
    EXPECT_FALSE(Key::create(Hive::CurrentUser, "A"));
    // The message has to name the path, so that the user can tell which setting leads to the
    // unusable place.
    EXPECT_NE(lastErrorText().find(file), std::string::npos) << lastErrorText();
}

} // namespace
