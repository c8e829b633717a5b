// Typed values: round trips of every type, typed accessors, names and wrong types.
#include "vh_registry.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

using namespace vhreg;

namespace {

// Checks what a value keeps on its way through the store: type number, exact bytes, name spelling
// and position. Raw values go in and out through setValue and getValue, and the typed accessors
// are checked against those same bytes, so the tests fix the stored layout as well as the round
// trip. The fixture opens one key per test, and bytes and bytesOf build the expected data. Outputs
// are often preset to a marker value, which shows whether a failed call wrote to them.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

class RegistryValues : public ::testing::Test {
protected:
    vhtest::ScopedRegistry registry;
    // Has to stay below registry: members are built in order of declaration, and the key must be
    // created in the test's store.
    Key key = *Key::create(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
};

// The label is also the name the value is stored under, so labels have to differ by more than case
// or one case would overwrite another.
struct RoundTrip {
    const char* label;
    Value value;
};

TEST_F(RegistryValues, EveryTypeKeepsItsTypeAndBytes)
{
    std::string allBytes;
    // Puts each byte value from 0 to 255 in one string, so a byte that the file's encoding
    // mishandles shows up in the binary case.
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    // setValue must not tidy the data: the terminated string keeps its three bytes, and type
    // numbers without an enumerator, such as 6, come back unchanged. 0xFFFFFFFF is the largest
    // number 32 bits can hold.
    const RoundTrip cases[] = {
        {"empty string", {Type::String, {}}},
        {"string", {Type::String, bytesOf("127.0.0.1")}},
        {"utf-8 string",
         {Type::String, bytesOf("Gr\xc3\xb6\xc3\x9f"
                                "e \xe2\x82\xac")}},
        {"string with quote, percent, newline", {Type::String, bytesOf("a\"b%c\nd\\e")}},
        {"string stored with terminator", {Type::String, bytes({'a', 'b', 0})}},
        {"expandable string", {Type::ExpandString, bytesOf("%TEMP%\\vh")}},
        {"multi-string, empty list", {Type::MultiString, {}}},
        {"multi-string", {Type::MultiString, bytes({'a', 0, 'b', 'c', 0})}},
        {"dword", {Type::DWord, bytes({0x78, 0x56, 0x34, 0x12})}},
        {"qword, high bits", {Type::QWord, bytes({1, 2, 3, 4, 5, 6, 7, 0x80})}},
        {"binary with zero bytes", {Type::Binary, bytes({0, 0, 1, 0, 0xFF, 0})}},
        {"binary, every byte", {Type::Binary, bytesOf(allBytes)}},
        {"empty binary", {Type::Binary, {}}},
        {"none", {Type::None, bytes({9})}},
        {"type without a name (REG_LINK)", {static_cast<Type>(6), bytes({1, 2})}},
        {"largest type number", {static_cast<Type>(0xFFFFFFFFu), {}}},
    };
    // All cases are written before the first is read back, so a save that harms a value stored
    // earlier is noticed.
    for (const auto& c : cases)
        ASSERT_EQ(key.setValue(c.label, c.value), Status::Ok) << c.label;
    // Read back through a key opened anew: nothing is kept between calls.
    Key again = *Key::open(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    for (const auto& c : cases) {
        Value got;
        ASSERT_EQ(again.getValue(c.label, got), Status::Ok) << c.label;
        EXPECT_EQ(got.type, c.value.type) << c.label;
        EXPECT_EQ(got.data, c.value.data) << c.label;
    }
}

TEST_F(RegistryValues, TypedAccessorsRoundTrip)
{
    ASSERT_EQ(key.setDword("LogMaxMessageCount", 0x10000), Status::Ok);
    ASSERT_EQ(key.setDword("AllOnes", 0xFFFFFFFFu), Status::Ok);
    // Sets the highest and the lowest bit, so losing either 32-bit half changes the result.
    ASSERT_EQ(key.setQword("Big", 0x8000000000000001ull), Status::Ok);
    ASSERT_EQ(key.setString("LogFileName", "."), Status::Ok);
    ASSERT_EQ(key.setString("Empty", ""), Status::Ok);
    ASSERT_EQ(key.setString("Path", "%TEMP%\\x", Type::ExpandString), Status::Ok);
    // The empty item in the middle has to survive, which rules out treating an empty item as the
    // end of the list.
    ASSERT_EQ(key.setMultiString("List", {"one", "", "three"}), Status::Ok);
    ASSERT_EQ(key.setMultiString("NoItems", {}), Status::Ok);
    ASSERT_EQ(key.setBinary("Blob", bytes({0, 1, 0})), Status::Ok);

    uint32_t dw = 0;
    ASSERT_EQ(key.getDword("LogMaxMessageCount", dw), Status::Ok);
    EXPECT_EQ(dw, 0x10000u);
    ASSERT_EQ(key.getDword("AllOnes", dw), Status::Ok);
    EXPECT_EQ(dw, 0xFFFFFFFFu);
    uint64_t qw = 0;
    ASSERT_EQ(key.getQword("Big", qw), Status::Ok);
    EXPECT_EQ(qw, 0x8000000000000001ull);
    std::string s = "unchanged";
    ASSERT_EQ(key.getString("LogFileName", s), Status::Ok);
    EXPECT_EQ(s, ".");
    ASSERT_EQ(key.getString("Empty", s), Status::Ok);
    EXPECT_EQ(s, "");
    ASSERT_EQ(key.getString("Path", s), Status::Ok); // an expandable string reads as text, unexpanded
    EXPECT_EQ(s, "%TEMP%\\x");
    // Starts with an item to show that the getter replaces the list and does not append to it.
    std::vector<std::string> list = {"stale"};
    ASSERT_EQ(key.getMultiString("List", list), Status::Ok);
    EXPECT_EQ(list, (std::vector<std::string>{"one", "", "three"}));
    ASSERT_EQ(key.getMultiString("NoItems", list), Status::Ok);
    EXPECT_TRUE(list.empty());
    std::vector<uint8_t> blob;
    ASSERT_EQ(key.getBinary("Blob", blob), Status::Ok);
    EXPECT_EQ(blob, bytes({0, 1, 0}));

    // The typed setters store the registry's own layouts.
    Value raw;
    ASSERT_EQ(key.getValue("LogMaxMessageCount", raw), Status::Ok);
    EXPECT_EQ(raw.type, Type::DWord);
    // 0x10000 is stored lowest byte first, so its single set bit lands in the third byte.
    EXPECT_EQ(raw.data, bytes({0x00, 0x00, 0x01, 0x00}));
    ASSERT_EQ(key.getValue("List", raw), Status::Ok);
    // Each item is followed by one NUL, and no extra NUL closes the list: 4 bytes for "one", 1 for
    // the empty item and 6 for "three" make 11.
    EXPECT_EQ(raw.data, bytes({'o', 'n', 'e', 0, 0, 't', 'h', 'r', 'e', 'e', 0}));
    ASSERT_EQ(key.getValue("Path", raw), Status::Ok);
    EXPECT_EQ(raw.type, Type::ExpandString);
}

// Stores raw bytes, since data with other terminators than the typed setters write must still be
// readable.
TEST_F(RegistryValues, StringsStoredWithTerminatorsReadAsText)
{
    ASSERT_EQ(key.setValue("Terminated", {Type::String, bytes({'a', 'b', 0})}), Status::Ok);
    ASSERT_EQ(key.setValue("Windows list", {Type::MultiString, bytes({'a', 0, 'b', 0, 0})}), Status::Ok);
    ASSERT_EQ(key.setValue("Unterminated list", {Type::MultiString, bytes({'a', 0, 'b'})}), Status::Ok);
    std::string s;
    ASSERT_EQ(key.getString("Terminated", s), Status::Ok);
    // The stored NUL is not part of the text: three bytes read as two characters.
    EXPECT_EQ(s, "ab");
    std::vector<std::string> list;
    ASSERT_EQ(key.getMultiString("Windows list", list), Status::Ok);
    // Every NUL ends an item, so the second NUL in a row yields an empty third one. Dropping it
    // would also drop an empty last item that a caller had stored on purpose.
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", ""}));
    ASSERT_EQ(key.getMultiString("Unterminated list", list), Status::Ok);
    // Bytes after the last NUL still count as an item, so a missing terminator loses no text.
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryValues, WrongTypeReadsLeaveTheOutputAlone)
{
    ASSERT_EQ(key.setString("TimeOut", "800"), Status::Ok);
    ASSERT_EQ(key.setDword("Count", 3), Status::Ok);
    ASSERT_EQ(key.setQword("Q", 3), Status::Ok);
    ASSERT_EQ(key.setBinary("B", bytes({1, 2, 3, 4})), Status::Ok);
    // The type is right but the length is not: a dword needs exactly four bytes and a qword eight.
    // Both the short and the overlong value are refused, not padded or cut.
    ASSERT_EQ(key.setValue("Short", {Type::DWord, bytes({1, 2})}), Status::Ok);
    ASSERT_EQ(key.setValue("LongQ", {Type::QWord, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})}), Status::Ok);
    ASSERT_EQ(key.setMultiString("M", {"x"}), Status::Ok);

    uint32_t dw = 77;
    EXPECT_EQ(key.getDword("TimeOut", dw), Status::WrongType);
    // Q holds 3, which would fit in 32 bits, but the getters convert between sizes in neither
    // direction; Count is refused as a qword below.
    EXPECT_EQ(key.getDword("Q", dw), Status::WrongType);
    EXPECT_EQ(key.getDword("B", dw), Status::WrongType); // four bytes, but binary
    EXPECT_EQ(key.getDword("Short", dw), Status::WrongType);
    EXPECT_EQ(dw, 77u);
    uint64_t qw = 77;
    EXPECT_EQ(key.getQword("Count", qw), Status::WrongType);
    EXPECT_EQ(key.getQword("LongQ", qw), Status::WrongType);
    EXPECT_EQ(qw, 77u);
    std::string s = "keep";
    EXPECT_EQ(key.getString("Count", s), Status::WrongType);
    EXPECT_EQ(key.getString("M", s), Status::WrongType);
    EXPECT_EQ(s, "keep");
    std::vector<std::string> list = {"keep"};
    EXPECT_EQ(key.getMultiString("TimeOut", list), Status::WrongType);
    EXPECT_EQ(list, std::vector<std::string>{"keep"});
    std::vector<uint8_t> blob = {7};
    // getBinary is no way to get at the raw bytes of another type; getValue serves for that.
    EXPECT_EQ(key.getBinary("TimeOut", blob), Status::WrongType);
    EXPECT_EQ(blob, bytes({7}));

    // A missing value has its own status, and it leaves the output untouched too, so a caller can
    // preset a default before reading.
    EXPECT_EQ(key.getDword("Missing", dw), Status::NotFound);
    EXPECT_EQ(key.getString("Missing", s), Status::NotFound);
    EXPECT_EQ(dw, 77u);
    EXPECT_EQ(s, "keep");
}

TEST_F(RegistryValues, SettersRefuseWhatTheTypeCannotHold)
{
    // The type argument is there to choose between kinds of text, such as ExpandString; a number
    // type is refused even though the bytes could be stored.
    EXPECT_EQ(key.setString("S", "x", Type::DWord), Status::WrongType);
    // A NUL ends an item in the stored layout, so this list of two would read back as "a", "b" and
    // "c". The explicit length 3 is needed to get the NUL into the string at all.
    EXPECT_EQ(key.setMultiString("M", {"a", std::string("b\0c", 3)}), Status::WrongType);
    // Refused calls must leave no value behind, not even an empty one.
    EXPECT_TRUE(key.valueNames().empty());
}

TEST_F(RegistryValues, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    ASSERT_EQ(key.setDword("Cxpv11Enable", 0), Status::Ok);
    ASSERT_EQ(key.setDword("Other", 5), Status::Ok);
    ASSERT_EQ(key.setDword("CxpV11Enable", 1), Status::Ok); // same value, other spelling
    uint32_t dw = 0;
    ASSERT_EQ(key.getDword("CXPV11ENABLE", dw), Status::Ok);
    EXPECT_EQ(dw, 1u);
    // One value, with the spelling and the place it was created with.
    EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"Cxpv11Enable", "Other"}));
    // Deletes by a spelling that was never used to set the value, so deletion matches names the
    // same way reading does.
    ASSERT_EQ(key.deleteValue("cxpv11enable"), Status::Ok);
    EXPECT_EQ(key.valueNames(), std::vector<std::string>{"Other"});
    // Deleting a value that is already gone reports NotFound, not Ok.
    EXPECT_EQ(key.deleteValue("Cxpv11Enable"), Status::NotFound);
}

// A value added only where none of its name exists: a value of any type and spelling is kept, a
// missing one is written, and a key deleted meanwhile is not made again.
TEST_F(RegistryValues, AddValueWritesOnlyWhereNoneExists)
{
    ASSERT_EQ(key.setDword("Port", 8005), Status::Ok);
    // Starts as true, so the false below must have been written by addValue.
    bool added = true;
    // Ok only means the value exists afterwards; whether this call wrote it is told by added
    // alone.
    EXPECT_EQ(key.addValue("PORT", Value{Type::String, bytesOf("9000")}, added), Status::Ok);
    EXPECT_FALSE(added);
    uint32_t port = 0;
    ASSERT_EQ(key.getDword("Port", port), Status::Ok);
    EXPECT_EQ(port, 8005u) << "the value that exists is kept, type and all";

    EXPECT_EQ(key.addValue("Address", Value{Type::String, bytesOf("127.0.0.1")}, added), Status::Ok);
    EXPECT_TRUE(added);
    std::string address;
    ASSERT_EQ(key.getString("Address", address), Status::Ok);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(key.valueNames(), (std::vector<std::string>{"Port", "Address"}));

    // The Key object outlives the key it names, so the next call works on a path that is no longer
    // in the store.
    ASSERT_EQ(Key::remove(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace"), Status::Ok);
    // added is still true from the call before, so the check below shows that it is reset on
    // failure too.
    EXPECT_EQ(key.addValue("Port", Value{Type::DWord, bytes({1, 0, 0, 0})}, added), Status::NotFound);
    EXPECT_FALSE(added);
    EXPECT_FALSE(Key::exists(Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace"));
}

TEST_F(RegistryValues, DefaultValueAndUnusualNames)
{
    // Quotes, percent signs and line breaks have a meaning in the hive's text, so these names come
    // back intact only if writing and reading agree on the escapes.
    const std::vector<std::string> names = {"",    " ",         "with space",  "back\\slash", "quo\"te",
                                            "50%", "tab\there", "line\nbreak", "\xe2\x82\xac"};
    // Each value is its own index, so two names that were mixed up or merged would return the
    // wrong number.
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(key.setDword(names[i], static_cast<uint32_t>(i)), Status::Ok) << i;
    EXPECT_EQ(key.valueNames(), names);
    for (size_t i = 0; i < names.size(); ++i) {
        // No index reaches 999, so a getter that returned Ok without writing would be noticed.
        uint32_t dw = 999;
        ASSERT_EQ(key.getDword(names[i], dw), Status::Ok) << i;
        EXPECT_EQ(dw, i);
    }
    Value v;
    // A NUL in a name is refused when reading as well as when writing, and as InvalidName, so it
    // can't be mistaken for a value that is merely absent.
    EXPECT_EQ(key.getValue(std::string("a\0b", 3), v), Status::InvalidName);
    EXPECT_EQ(key.setDword(std::string("a\0b", 3), 1), Status::InvalidName);
    EXPECT_NE(lastErrorText(), "");
}

} // namespace
