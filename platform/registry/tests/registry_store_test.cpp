// The hive files: damaged files, leftovers of a dead writer, waiting for the lock.
#include "vh_registry.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/file.h>
#include <unistd.h>

using namespace vhreg;

namespace {

using vhtest::readFile;

// Works on the hive from both sides: the tests change it through Key, then read or replace the
// file on disk directly with readFile and writeFile, without taking the hive's lock. This works
// because a Key goes back to the file on later calls, so text swapped in under an open key shows
// up in its next read or write. The tests spell out the hive, lock and temporary file names as
// well as the text format, so a change to either has to be made here too.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps line ends and NUL bytes exactly as the case gives them, and trunc drops
    // the old text, so a shorter replacement leaves no tail of the previous hive behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// gtest builds a new fixture object for each test, so each one has its own ScopedRegistry and no
// hive text carries over.
class RegistryFiles : public ::testing::Test {
protected:
    // Matches Hive::CurrentUser, the hive these tests use; a test on another hive would need its
    // own path.
    std::filesystem::path hiveFile() const { return registry.path() / "HKEY_CURRENT_USER.hive"; }
    vhtest::ScopedRegistry registry;
};

// Compares the whole file, so any change to the format fails here, even one that would still read
// back correctly.
TEST_F(RegistryFiles, HiveIsPlainTextThatKeepsOrderAndTypes)
{
    auto key = Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("LogEnabled", 1), Status::Ok);
    ASSERT_EQ(key->setString("", "ab"), Status::Ok);
    // The name has to be escaped because a quote ends a name and a percent sign starts an escape:
    // they become %22 and %25, while the backslashes in key paths stay as they are. Data without
    // bytes is written as a dash.
    ASSERT_EQ(key->setBinary("Say \"hi\" 100%", {}), Status::Ok);
    ASSERT_TRUE(Key::create(Hive::CurrentUser, "SOFTWARE\\Other"));
    // Creating a nested key also writes a record for each parent, ahead of the child. Values
    // follow their key in the order they were set, as name, type number and hex bytes; the dword 1
    // appears as 01000000 because its lowest byte comes first.
    EXPECT_EQ(readFile(hiveFile()), "vhregistry 1\n"
                                    "key \"\"\n"
                                    "key \"SOFTWARE\"\n"
                                    "key \"SOFTWARE\\Varnholt\"\n"
                                    "key \"SOFTWARE\\Varnholt\\VHTrace\"\n"
                                    "value \"LogEnabled\" 4 01000000\n"
                                    "value \"\" 1 6162\n"
                                    "value \"Say %22hi%22 100%25\" 3 -\n"
                                    "key \"SOFTWARE\\Other\"\n"
                                    "end\n");
}

// A hive that another program (or a failing disk) left behind in a state we did
// not write: every read reports it and no write replaces it, because a rewrite
// from what could be read would drop the user's other keys.
TEST_F(RegistryFiles, DamagedHiveIsReportedAndNeverOverwritten)
{
    const std::string good = "vhregistry 1\n"
                             "key \"\"\n"
                             "key \"A\"\n"
                             "value \"v\" 4 01000000\n"
                             "end\n";
    struct Case {
        const char* label;
        std::string text;
        const char* line; // where the message points
    };
    // Cutting four characters from the good text removes exactly the end line, leaving only whole
    // records, so just the missing end marker shows the loss. Cutting at 40 keeps 28 characters of
    // the first three lines and 12 of the fourth, which stops right before its data. The duplicate
    // cases differ only in case, since names match without it. 4294967296 is one more than 32 bits
    // can hold. The NUL case passes its length, 33, because a plain C string would end at the NUL.
    const Case cases[] = {
        {"empty file", "", "line 1"},
        {"other format", "REGEDIT4\n[HKEY_CURRENT_USER]\n", "line 1"},
        {"newer version", "vhregistry 2\nkey \"\"\nend\n", "line 1"},
        {"truncated before end", good.substr(0, good.size() - 4), "truncated"},
        {"truncated inside a line", good.substr(0, 40), "line 4"},
        {"no root key", "vhregistry 1\nkey \"A\"\nend\n", "line 2"},
        {"value before any key", "vhregistry 1\nvalue \"v\" 4 01000000\nend\n", "line 2"},
        {"parent missing", "vhregistry 1\nkey \"\"\nkey \"A\\B\"\nend\n", "line 3"},
        {"key twice", "vhregistry 1\nkey \"\"\nkey \"A\"\nkey \"a\"\nend\n", "line 4"},
        {"value twice", "vhregistry 1\nkey \"\"\nvalue \"V\" 4 -\nvalue \"v\" 4 -\nend\n", "line 4"},
        {"odd hex", "vhregistry 1\nkey \"\"\nvalue \"v\" 3 abc\nend\n", "line 3"},
        {"not hex", "vhregistry 1\nkey \"\"\nvalue \"v\" 3 zz\nend\n", "line 3"},
        {"type too large", "vhregistry 1\nkey \"\"\nvalue \"v\" 4294967296 -\nend\n", "line 3"},
        {"type not a number", "vhregistry 1\nkey \"\"\nvalue \"v\" -1 -\nend\n", "line 3"},
        {"missing data", "vhregistry 1\nkey \"\"\nvalue \"v\" 4\nend\n", "line 3"},
        {"bad escape", "vhregistry 1\nkey \"\"\nvalue \"%G0\" 4 -\nend\n", "line 3"},
        {"escape cut short", "vhregistry 1\nkey \"\"\nvalue \"%4\" 4 -\nend\n", "line 3"},
        {"raw control character", "vhregistry 1\nkey \"\"\nvalue \"a\rb\" 4 -\nend\n", "line 3"},
        {"unterminated name", "vhregistry 1\nkey \"\"\nkey \"A\nend\n", "line 3"},
        {"empty name in path", "vhregistry 1\nkey \"\"\nkey \"A\\\\B\"\nend\n", "line 3"},
        {"unknown record", "vhregistry 1\nkey \"\"\nvalu \"v\" 4 -\nend\n", "line 3"},
        {"text after end", good + "key \"B\"\n", "line 6"},
        {"windows line ends", "vhregistry 1\r\nkey \"\"\r\nend\r\n", "line 1"},
        {"NUL byte", std::string("vhregistry 1\nkey \"\"\nkey \"A\0\"\nend\n", 33), "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(hiveFile(), c.text);
        // Opening the root needs no particular key to exist, so a failure here comes from the
        // damage and not from a missing key.
        EXPECT_FALSE(Key::open(Hive::CurrentUser, ""));
        EXPECT_NE(lastErrorText().find("HKEY_CURRENT_USER.hive"), std::string::npos) << lastErrorText();
        EXPECT_NE(lastErrorText().find(c.line), std::string::npos) << lastErrorText();
        EXPECT_FALSE(Key::create(Hive::CurrentUser, "B"));
        // IoError and not NotFound: a hive that can't be read says nothing about whether the key
        // exists.
        EXPECT_EQ(Key::remove(Hive::CurrentUser, "A"), Status::IoError);
        // Checked after both the create and the remove, so neither may have touched a single byte.
        EXPECT_EQ(readFile(hiveFile()), c.text);
    }
    // Once repaired, the hive works again; the other hive was never affected.
    writeFile(hiveFile(), good);
    // Opened as "a" although the file says "A": lookup ignores case for keys read from disk too.
    auto a = Key::open(Hive::CurrentUser, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->setDword("w", 2), Status::Ok);
    EXPECT_EQ(a->valueNames(), (std::vector<std::string>{"v", "w"}));
}

TEST_F(RegistryFiles, KeyObjectReportsDamageAfterItWasOpened)
{
    auto key = Key::create(Hive::CurrentUser, "A");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("v", 1), Status::Ok);
    const std::string before = readFile(hiveFile());
    // The hive is 53 bytes here, so the cut at 26 falls inside the third line and leaves a key
    // name without its closing quote.
    writeFile(hiveFile(), before.substr(0, before.size() / 2));
    // Any value other than the stored 1 would do; it shows that a failed read leaves the output
    // alone.
    uint32_t dw = 5;
    EXPECT_EQ(key->getDword("v", dw), Status::IoError);
    EXPECT_EQ(dw, 5u);
    EXPECT_EQ(key->setDword("v", 2), Status::IoError);
    EXPECT_EQ(key->deleteValue("v"), Status::IoError);
    // valueNames returns no status, so a damaged hive looks like a key without values; a caller
    // that must tell the two apart needs a call that returns a Status.
    EXPECT_TRUE(key->valueNames().empty());
    EXPECT_EQ(readFile(hiveFile()).size(), before.size() / 2);
}

TEST_F(RegistryFiles, LeftoverTemporaryFileOfADeadWriterIsHarmless)
{
    auto key = Key::create(Hive::CurrentUser, "A");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("v", 1), Status::Ok);
    // Stops in the middle of a key name, so taking this file for the hive would fail to parse or
    // lose the value.
    writeFile(registry.path() / "HKEY_CURRENT_USER.hive.tmp", "vhregistry 1\nkey \"\"\nkey \"Half");
    uint32_t dw = 0;
    ASSERT_EQ(key->getDword("v", dw), Status::Ok);
    EXPECT_EQ(dw, 1u);
    // This save has to cope with the temporary name being taken already, and must not leave that
    // file behind.
    ASSERT_EQ(key->setDword("v", 2), Status::Ok);
    ASSERT_EQ(key->getDword("v", dw), Status::Ok);
    EXPECT_EQ(dw, 2u);
    EXPECT_FALSE(std::filesystem::exists(registry.path() / "HKEY_CURRENT_USER.hive.tmp"));
}

// Another process in the middle of a write holds the hive's lock; readers and
// writers wait for it instead of failing (a failed read would make the settings
// getters write their defaults over the user's values).
TEST_F(RegistryFiles, CallsWaitForAWriterInsteadOfFailing)
{
    // Done before the lock is taken: a create on this thread would otherwise wait for a lock that
    // only this thread can release.
    auto key = Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("LogMaxMessageCount", 1234), Status::Ok);

    const std::string lockPath = (registry.path() / "HKEY_CURRENT_USER.hive.lock").string();
    // No O_CREAT, so the open succeeds only if the saves above have left a lock file under this
    // name.
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file and not to the process, so this descriptor can block the
    // library's calls even though they run in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    // launch::async forces a thread of its own. A deferred call would not start before get(), and
    // wait_for would return deferred instead of timeout.
    auto reader = std::async(std::launch::async, [&] {
        uint32_t dw = 0;
        Status s = key->getDword("LogMaxMessageCount", dw);
        return std::make_pair(s, dw);
    });
    auto writer = std::async(std::launch::async, [&] { return key->setDword("LogEnabled", 1); });
    // Neither may finish while the lock is held. On a slow machine they may not even
    // have reached the lock yet, which only makes this check weaker, never wrong.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // No further waiting is needed, as the writer has already had the reader's 300 ms. Both checks
    // are EXPECTs, so a failure still reaches the unlock below.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Must come before the get() calls, which would otherwise wait forever for threads blocked on
    // this lock.
    ASSERT_EQ(::flock(fd, LOCK_UN), 0);
    ::close(fd);

    auto [status, value] = reader.get();
    EXPECT_EQ(status, Status::Ok);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(writer.get(), Status::Ok);
    // Reads the value back, so the waiting writer must really have saved it and not just returned
    // Ok.
    uint32_t dw = 0;
    EXPECT_EQ(key->getDword("LogEnabled", dw), Status::Ok);
    EXPECT_EQ(dw, 1u);
}

TEST_F(RegistryFiles, ReadOnlyStoreCanStillBeRead)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    auto key = Key::create(Hive::CurrentUser, "A");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("v", 7), Status::Ok);
    // With the lock file gone and the folder closed to writing, a reader can neither open nor
    // create it, so reading has to work without it.
    std::filesystem::remove(registry.path() / "HKEY_CURRENT_USER.hive.lock");
    // Read and search permission still let files be found and opened by name; without write
    // permission none can be created, renamed or deleted in the folder.
    std::filesystem::permissions(registry.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    uint32_t dw = 0;
    EXPECT_EQ(key->getDword("v", dw), Status::Ok);
    EXPECT_EQ(dw, 7u);
    EXPECT_EQ(key->setDword("v", 8), Status::IoError);
    // Nothing in the folder can be deleted until write permission is back. The checks above are
    // EXPECTs so that this line runs even when one fails.
    std::filesystem::permissions(registry.path(), std::filesystem::perms::owner_all);
}

} // namespace
