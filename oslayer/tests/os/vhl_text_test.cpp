// Memory and text routines: bounds, truncation, the tokenizer and record names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../src/os/vhl_internal.h"
#include "vhl.h"

namespace {

TEST(VhlMemory, AllocationResultsAndArguments)
{
    // A non-null start value makes the clearing visible; starting from NULL, the check below would
    // pass even if nothing was written.
    void* block = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_Malloc(&block, 0));
    EXPECT_EQ(nullptr, block); // a non-NULL out is cleared even on failure
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_Malloc(nullptr, 16));
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_Free(nullptr));

    ASSERT_EQ(ZNX_STATUS_OK, VHL_Calloc(&block, 64));
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(0, bytes[i]);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_Free(&block));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_Free(&block)); // freeing an empty pointer is harmless

    // With 0 the very next allocation fails. The hook then disarms itself, so no reset is needed
    // before the other tests run.
    vhl::testhooks::failAllocationAfter(0);
    block = nullptr;
    EXPECT_EQ(ZNX_STATUS_NO_MEMORY, VHL_Malloc(&block, 8));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(ZNX_STATUS_OK, VHL_Malloc(&block, 8)); // only the one allocation fails
    VHL_Free(&block);
}

TEST(VhlText, CopyCatAndPrintCutToTheBuffer)
{
    char buffer[6] = "zzzzz";
    EXPECT_EQ(-1, VHL_StrCopy(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ("zzzzz", buffer); // a NULL source leaves the destination alone
    // Six bytes hold "abcde" and the terminator. The cut still answers 0, so a caller can't learn
    // of a truncation from the result.
    EXPECT_EQ(0, VHL_StrCopy(buffer, sizeof buffer, "abcdefgh"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(0, VHL_StrCopy(buffer, 1, "abc"));
    EXPECT_STREQ("", buffer);

    char cat[8] = "ab";
    EXPECT_EQ(0, VHL_StrCat(cat, sizeof cat, "cd"));
    EXPECT_STREQ("abcd", cat);
    // The size is that of the whole buffer, not of the room left: 8 bytes less 4 used less the
    // terminator leaves 3, so only "efg" is added.
    EXPECT_EQ(0, VHL_StrCat(cat, sizeof cat, "efghij"));
    EXPECT_STREQ("abcdefg", cat);
    EXPECT_EQ(0, VHL_StrCat(cat, sizeof cat, "x")); // full: nothing more fits
    EXPECT_STREQ("abcdefg", cat);

    char printed[8];
    // The full text "12345-xyz" has 9 characters. The answer is the 7 that were stored, where the
    // standard snprintf would answer 9.
    EXPECT_EQ(7, VHL_Snprintf(printed, sizeof printed, "%d-%s", 12345, "xyz"));
    EXPECT_STREQ("12345-x", printed);
    EXPECT_EQ(3, VHL_Snprintf(printed, sizeof printed, "%s", "abc"));
    EXPECT_EQ(-1, VHL_Snprintf(printed, 0, "%s", "abc"));
}

TEST(VhlText, StrDup)
{
    char* copy = nullptr;
    EXPECT_EQ(ZNX_STATUS_OK, VHL_StrDup(&copy, 10, ""));
    EXPECT_EQ(nullptr, copy); // an empty text is not copied

    // The limit counts characters without the terminator, so 4 gives "abcd" in five bytes.
    EXPECT_EQ(ZNX_STATUS_OK, VHL_StrDup(&copy, 4, "abcdef"));
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("abcd", copy);
    char* kept = copy;
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_StrDup(&copy, 4, "x")); // output must start NULL
    EXPECT_EQ(kept, copy);
    // VHL_Free takes a void** and clears only the variable it is given. The copy pointer must
    // therefore be reset by hand, or the next VHL_StrDup would refuse it.
    void* block = copy;
    VHL_Free(&block);
    copy = nullptr;

    EXPECT_EQ(ZNX_STATUS_OK, VHL_StrDup(&copy, 100, "short"));
    EXPECT_STREQ("short", copy);
    block = copy;
    VHL_Free(&block);

    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_StrDup(nullptr, 4, "x"));
    char* none = nullptr;
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_StrDup(&none, 4, nullptr));
}

TEST(VhlText, CompareAndLowerCase)
{
    EXPECT_EQ(0, VHL_StrNCmp("abcX", 3, "abcY"));
    EXPECT_LT(VHL_StrNCmp("abcX", 4, "abcY"), 0);
    // A NULL on either side compares as equal, so 0 alone does not prove that two texts match.
    EXPECT_EQ(0, VHL_StrNCmp(nullptr, 4, "abc"));
    EXPECT_EQ(0, VHL_StrNCmp("abc", 4, nullptr));

    char text[] = "MiXeD 123 ÄB";
    EXPECT_EQ(std::strlen(text), VHL_StrToLower(text));
    // Only the ten ASCII characters before the umlaut and the last letter are checked, since the
    // bytes of the umlaut depend on the source encoding.
    EXPECT_EQ(0, std::strncmp("mixed 123 ", text, 10));
    EXPECT_EQ('b', text[std::strlen(text) - 1]);
    EXPECT_EQ(0u, VHL_StrToLower(nullptr));
}

// The remaining field is the starting character budget, independent of the text length: 256
// exceeds every text here, while smaller values make the budget run out first.
struct TokCase {
    const char* text;
    const char* delims;
    uint64_t remaining;
    std::vector<std::string> tokens;
};

class VhlStrTok : public ::testing::TestWithParam<TokCase> {};

TEST_P(VhlStrTok, YieldsTheTokensThenNothing)
{
    const TokCase& c = GetParam();
    // The tokenizer works through a char* cursor, so it gets a writable copy instead of the
    // literal.
    std::string storage = c.text;
    char* cursor = storage.data();
    uint64_t remaining = c.remaining;
    std::vector<std::string> tokens;
    // The bound ends the loop if the cursor ever stops advancing; no case expects more than three
    // tokens.
    for (int guard = 0; guard < 32; ++guard) {
        char* token = VHL_StrTok(&cursor, &remaining, c.delims);
        if (token == nullptr)
            break;
        tokens.emplace_back(token);
    }
    EXPECT_EQ(c.tokens, tokens);
    EXPECT_EQ(nullptr, VHL_StrTok(&cursor, &remaining, c.delims)); // stays exhausted
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TokCase.
void PrintTo(const TokCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" remaining " << c.remaining;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VhlStrTok,
    ::testing::Values(TokCase{"  a,b", " ,", 256, {"a", "b"}}, TokCase{"", " ", 256, {}},
                      TokCase{" , ,", " ,", 256, {}},
                      TokCase{"one\ttwo\r\nthree", " ,\t\r\n", 256, {"one", "two", "three"}},
                      // the counter runs out inside "abcdef": no token
                      TokCase{"ab abcdef", " ", 5, {"ab"}},
                      // the counter runs out among leading delimiters
                      TokCase{"     x", " ", 3, {}}),
    [](const ::testing::TestParamInfo<TokCase>& info) { return std::to_string(info.index); });

TEST(VhlText, ObjectNames)
{
    VhlSpinLock record{};
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ObjectNameSet(&record, nullptr));
    EXPECT_STREQ("un-named", record.szName);

    std::string longName(200, 'n');
    // A distinct first letter shows that the cut keeps the start of the name; with 200 equal
    // letters, keeping the tail would look the same.
    longName[0] = 'L';
    EXPECT_EQ(ZNX_STATUS_OK, VHL_ObjectNameSet(&record, longName.c_str()));
    EXPECT_EQ(longName.substr(0, 127), std::string(record.szName));
    EXPECT_EQ(ZNX_STATUS_BAD_PARAMETER, VHL_ObjectNameSet(nullptr, "x"));
}

} // namespace
