// The registry layer against the registry stand-in: reads, iterators, views and the utilities.
#include "DllHandle.h"
#include "RegKey.h"
#include "RegSubKeyIterator.h"
#include "RegUtil.h"
#include "RegValueIterator.h"
#include "StreamRedirect.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace regkey;

namespace {

// Each test runs against keys that SetUp builds anew, under one path in two registry views. The
// 64-bit view has six values and two subkeys, the 32-bit view only "Text" with different words, so
// a read that lands in the wrong view shows up as the wrong text.
class RegKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto key =
            vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Test", vhreg::View::Force64);
        ASSERT_TRUE(key);
        // The order of these calls matters: SubKeyAndValueIteration expects the value names back
        // in exactly this order.
        key->setDword("Dword", 0x12345678);
        key->setQword("Qword", 0x1122334455667788ull);
        key->setString("Text", "hello");
        key->setString("Abc", "abc");
        key->setString("Empty", "");
        key->setBinary("Blob", {1, 2, 3});
        vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Test\\Sub1", vhreg::View::Force64);
        // Created second although its name sorts before "Sub1", so an iterator that returned
        // sorted names would fail the iteration test. It is also the longer name, so the second
        // step has to cope with more characters than the first.
        vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Test\\LongerSub2",
                           vhreg::View::Force64);
        vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Empty", vhreg::View::Force64);
        auto k32 =
            vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Test", vhreg::View::Force32);
        k32->setString("Text", "thirty-two");
    }
    // As a member it is constructed before SetUp runs and destroyed after the test body, so the
    // keys are created and used within its lifetime.
    vhtest::ScopedRegistry registry_;
};

TEST_F(RegKeyTest, ReadValueCases)
{
    struct Case {
        const char* path;
        REGSAM mask;
        const char* name;
        LONG openStatus;
        LONG readStatus;
        DWORD type;
        std::string text;
    };
    // The rows tell two failures apart. A missing value in an open key reads as
    // ERROR_FILE_NOT_FOUND, while after a failed Open there is no key to read from and ReadValue
    // answers ERROR_INVALID_HANDLE.
    const Case cases[] = {
        {"SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY, "Text", 0, 0, REG_SZ, "hello"},
        {"SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_32KEY, "Text", 0, 0, REG_SZ, "thirty-two"},
        {"SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY, "Missing", 0, ERROR_FILE_NOT_FOUND, REG_NONE,
         ""},
        {"SOFTWARE\\Varnholt\\Nope", KEY_READ | KEY_WOW64_64KEY, "Text", ERROR_FILE_NOT_FOUND,
         ERROR_INVALID_HANDLE, REG_NONE, ""},
        {"SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY, "Blob", 0, 0, REG_BINARY, ""},
        {"SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY, "Empty", 0, 0, REG_SZ,
         ""}, // no bytes at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name + " mask " + std::to_string(c.mask));
        RegKey key(Root::LocalMachine);
        EXPECT_EQ(key.Open(c.path, c.mask), c.openStatus);
        EXPECT_EQ(key.Path(), c.path); // kept whatever the outcome
        EXPECT_EQ(key.Mask(), c.mask);
        RegValue value;
        EXPECT_EQ(key.ReadValue(c.name, value), c.readStatus);
        EXPECT_EQ(value.Type(), c.type);
        if (c.readStatus != 0) {
            EXPECT_EQ(value.Size(), 0u); // a failed read leaves the record empty
        }
        // Only texts are compared in printed form; the REG_BINARY row is checked by status and
        // type alone.
        if (c.type == REG_SZ) {
            std::ostringstream out;
            out << value;
            EXPECT_EQ(out.str(), c.text);
        }
    }
}

TEST_F(RegKeyTest, TypedAccessAndPrinting)
{
    RegKey key(Root::LocalMachine);
    ASSERT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
    RegValue d, q, s;
    ASSERT_EQ(key.ReadValue("Dword", d), 0);
    ASSERT_EQ(key.ReadValue("Qword", q), 0);
    ASSERT_EQ(key.ReadValue("Text", s), 0);
    EXPECT_EQ(d.AsDword(), 0x12345678u);
    EXPECT_EQ(q.AsQword(), 0x1122334455667788ull);
    std::ostringstream out;
    // std::hex stays set on the stream until std::dec, so the same value d prints first as
    // 12345678 and at the end as 305419896. Printing a RegValue must therefore follow the stream's
    // number base.
    out << std::hex << d << " " << q << std::dec << " " << d;
    EXPECT_EQ(out.str(), "12345678 1122334455667788 305419896");

    // Each row calls the accessor that does not fit the value's type: AsDword on a text, AsQword
    // on a DWORD.
    const struct {
        const RegValue* value;
        bool dword;
        const char* condition;
    } throws[] = {{&s, true, "\"type_ == REG_DWORD\" failed"}, {&d, false, "\"type_ == REG_QWORD\" failed"}};
    for (const auto& t : throws) {
        try {
            if (t.dword)
                (void)t.value->AsDword();
            else
                (void)t.value->AsQword();
            ADD_FAILURE() << "no exception";
        } catch (const std::string& text) {
            // The number between the parentheses is left out of both searches, so the test still
            // passes when code moves within RegValue.h.
            EXPECT_NE(text.find("RegValue.h("), std::string::npos) << text;
            EXPECT_NE(text.find(") : ensure: " + std::string(t.condition)), std::string::npos) << text;
        }
    }
}

TEST_F(RegKeyTest, ValueGrowingBetweenQueryAndReadIsReadAgain)
{
    RegKey key(Root::LocalMachine);
    ASSERT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
    // The hook replaces the 5 characters of "hello" with 29, so a buffer sized for the old text is
    // too small. It writes the same text on each call, so a repeated read finds a value that no
    // longer grows.
    SetReadValueHookForTesting([] {
        vhreg::Key::open(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\Test", vhreg::View::Force64)
            ->setString("Text", "hello, a much longer text now");
    });
    RegValue value;
    const LONG status = key.ReadValue("Text", value);
    // The hook outlives the call it was set for, so it is cleared before the checks and before the
    // next ReadValue.
    SetReadValueHookForTesting(nullptr);
    EXPECT_EQ(status, 0);
    std::ostringstream out;
    out << value;
    EXPECT_EQ(out.str(), "hello, a much longer text now");

    // A buffer larger than the value keeps its size.
    RegValue big(REG_NONE, std::vector<uint8_t>(64, 0xAA));
    ASSERT_EQ(key.ReadValue("Dword", big), 0);
    // Size() is the size of the buffer here, not of the 4-byte DWORD just read; callers that reuse
    // a larger record cannot take it as the value's length.
    EXPECT_EQ(big.Size(), 64u);
    EXPECT_EQ(big.AsDword(), 0x12345678u);
}

TEST_F(RegKeyTest, SubKeyAndValueIteration)
{
    RegKey key(Root::LocalMachine);
    ASSERT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
    std::vector<std::string> subs;
    for (RegSubKeyIterator it(key.Handle()), end; it != end; ++it)
        subs.push_back(it.Name());
    EXPECT_EQ(subs, (std::vector<std::string>{"Sub1", "LongerSub2"}));

    std::vector<std::string> names;
    for (RegValueIterator it(key.Handle()), end; it != end; ++it)
        names.push_back(it.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Dword", "Qword", "Text", "Abc", "Empty", "Blob"}));

    RegKey empty(Root::LocalMachine);
    ASSERT_EQ(empty.Open("SOFTWARE\\Varnholt\\Empty", KEY_READ | KEY_WOW64_64KEY), 0);
    // A default-constructed iterator is the end marker, and an iterator on a key without entries
    // must equal it from the start, or the loops above would run once on nothing.
    EXPECT_TRUE(RegSubKeyIterator(empty.Handle()) == RegSubKeyIterator());
    EXPECT_TRUE(RegValueIterator(empty.Handle()) == RegValueIterator());

    RegValueIterator end;
    try {
        // The end iterator has no key behind it, so advancing it must throw instead of quietly
        // staying at the end.
        ++end;
        ADD_FAILURE() << "no exception";
    } catch (const std::string& text) {
        EXPECT_NE(text.find("RegValueIterator.h("), std::string::npos) << text;
        EXPECT_NE(text.find(") : ensure: \"k_\" failed"), std::string::npos) << text;
    }
}

TEST_F(RegKeyTest, CloseAndRemoteMachine)
{
    RegKey key(Root::LocalMachine);
    EXPECT_EQ(key.Handle(), nullptr); // equal to the root
    EXPECT_EQ(key.Close(), 0);
    ASSERT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
    EXPECT_NE(key.Handle(), nullptr);
    EXPECT_EQ(key.Close(), 0);
    EXPECT_EQ(key.Handle(), nullptr);
    // Close clears the path, whereas a failed Open keeps it.
    EXPECT_EQ(key.Path(), "");

    RegKey remote(Root::LocalMachine, "otherhost");
    // Constructing a RegKey for another machine reports nothing; the failure comes from Open. An
    // empty machine name, as below, means the local one.
    EXPECT_EQ(remote.Open("SOFTWARE\\Varnholt\\Test", KEY_READ), ERROR_BAD_NETPATH);
    RegKey local(Root::LocalMachine, "");
    EXPECT_EQ(local.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
}

TEST_F(RegKeyTest, StoreThatCannotBeReadAnswers5ThenMissingKeyAnswers2)
{
    // A damaged hive file cannot be read (also by root, unlike a file without permissions).
    std::vector<std::pair<std::filesystem::path, std::string>> saved;
    for (const auto& entry : std::filesystem::directory_iterator(registry_.path())) {
        if (!entry.is_regular_file())
            continue;
        // The original bytes are kept in memory because the second half of the test needs the
        // store intact again.
        saved.emplace_back(entry.path(), vhtest::readFile(entry.path()));
        // The temporary stream is closed at the end of this statement, so the damaged content is
        // in the file before Open looks at it.
        std::ofstream(entry.path(), std::ios::trunc) << "not a hive\n\x01\x02 {{{\n";
    }
    ASSERT_FALSE(saved.empty());
    RegKey key(Root::LocalMachine);
    EXPECT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), ERROR_ACCESS_DENIED); // again
    EXPECT_FALSE(StatusText(ERROR_ACCESS_DENIED).empty());
    for (const auto& [path, text] : saved)
        std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
    // The failure's text stays behind in the store; a missing key is still "not found".
    EXPECT_EQ(key.Open("SOFTWARE\\Varnholt\\Nope", KEY_READ | KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(StatusText(ERROR_FILE_NOT_FOUND), std::strerror(ENOENT)) << "not the store's old text";
    // The same object opens normally after three failed attempts, so a failure must not leave it
    // unusable.
    EXPECT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
}

TEST_F(RegKeyTest, ReadStringAndDword)
{
    RegKey key(Root::LocalMachine);
    ASSERT_EQ(key.Open("SOFTWARE\\Varnholt\\Test", KEY_READ | KEY_WOW64_64KEY), 0);
    struct Case {
        const char* name;
        LONG stringStatus;
        // Separate from the status because a string read of a number succeeds with 0 and still
        // yields no text; callers have to test the optional too.
        bool hasText;
        LONG dwordStatus;
        DWORD dword;
    };
    // For the DWORD read, size is judged before type: the 8-byte "Qword" gives ERROR_MORE_DATA,
    // while the three bytes of "Abc" fit and are refused for their type with 0xFFFFFFFF.
    const Case cases[] = {
        {"Text", 0, true, ERROR_MORE_DATA, 0xFFFFFFFF}, // five bytes do not fit the 4-byte buffer
        {"Abc", 0, true, static_cast<LONG>(0xFFFFFFFF), 0xFFFFFFFF}, // fits, but is no DWORD
        {"Dword", 0, false, 0, 0x12345678},
        {"Qword", 0, false, ERROR_MORE_DATA, 0xFFFFFFFF},
        {"Missing", ERROR_FILE_NOT_FOUND, false, ERROR_FILE_NOT_FOUND, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> text;
        EXPECT_EQ(RegReadStringAlloc(key.Handle(), c.name, text), c.stringStatus);
        EXPECT_EQ(text.has_value(), c.hasText);
        // The preset 7 shows that a failed read overwrites the output with 0xFFFFFFFF. A stored
        // DWORD may hold that number as well, so only the status tells failure from success.
        DWORD d = 7;
        EXPECT_EQ(RegReadDword(key.Handle(), c.name, d), c.dwordStatus);
        EXPECT_EQ(d, c.dword);
    }
}

TEST(RegUtil, AsciiToWideDllHandleAndRedirect)
{
    EXPECT_EQ(AsciiToWide(""), "");
    EXPECT_EQ(AsciiToWide("Board 1"), "Board 1");
    EXPECT_EQ(AsciiToWide("Gr\xc3\xbc\xc3\x9f"), "Gr\xc3\xbc\xc3\x9f"); // UTF-8 stays
    // Bytes that are not valid UTF-8 are taken as Latin-1, each high byte becoming two: FC turns
    // into C3 BC and DF into C3 9F.
    EXPECT_EQ(AsciiToWide("Gr\xfc\xdf"), "Gr\xc3\xbc\xc3\x9f");         // Latin-1 converted
    // C3 alone opens a two-byte sequence that never ends, so it too counts as Latin-1 and becomes
    // C3 83.
    EXPECT_EQ(AsciiToWide("\xc3"), "\xc3\x83");                         // a cut sequence

    DllHandle missing("libno_such_library_here.so");
    EXPECT_FALSE(missing);
    DllHandle libc("libc.so.6");
    EXPECT_TRUE(libc);
    EXPECT_NE(libc.Symbol("strlen"), nullptr);

    std::ostringstream target, original;
    {
        // The redirect lasts as long as this object; the inner block ends it, so that the next
        // write reaches the original buffer again.
        StreamRedirect redirect(original, target.rdbuf());
        original << "into the report";
    }
    original << "back";
    EXPECT_EQ(target.str(), "into the report");
    EXPECT_EQ(original.str(), "back");
}

} // namespace
