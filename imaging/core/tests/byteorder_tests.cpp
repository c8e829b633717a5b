// Byte-order helpers for streams and memory, and the command-line splitter.
#include "krt_test_support.h"

#include <cstdio>

using krttest::KrtTest;
using krttest::reports;

namespace {

// Checks the byte order of the stream and memory helpers, and how a command line is split into a
// fixed-size record. A value written and read by the same kind of helper would pass in either
// order, so the tests also read with the opposite kind or look at single bytes.
TEST(ByteOrder, StreamReadersAndWriters)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    KRT_fput_ui16m(f, 0x1234);
    KRT_fput_ui16i(f, 0x1234);
    KRT_fput_ui32m(f, 0x01020304);
    KRT_fput_ui32i(f, 0x01020304);
    KRT_fput_ui8(f, 0x1FF);
    std::rewind(f);
    EXPECT_EQ(0x1234u, KRT_fget_ui16m(f));
    EXPECT_EQ(0x1234u, KRT_fget_ui16i(f));
    EXPECT_EQ(0x01020304u, KRT_fget_ui32m(f));
    EXPECT_EQ(0x01020304u, KRT_fget_ui32i(f));
    std::rewind(f);
    // The file starts with 0x12, 0x34 from the first write, so reading low byte first must give
    // 0x3412.
    EXPECT_EQ(0x3412u, KRT_fget_ui16i(f));
    std::fclose(f);
}

TEST(ByteOrder, MemoryReadersAndWriters)
{
    uint8_t b[4];
    KRT_mput_ui32m(b, 0x01020304);
    EXPECT_EQ(1, b[0]);
    EXPECT_EQ(4, b[3]);
    EXPECT_EQ(0x04030201u, KRT_mget_ui32i(b));
    EXPECT_EQ(0x01020304u, KRT_mget_ui32m(b));
    // Stores 0xCD and then 0xAB, which the high-byte-first reader sees as 0xCDAB.
    KRT_mput_ui16i(b, 0xABCD);
    EXPECT_EQ(0xCDABu, KRT_mget_ui16m(b));
    EXPECT_EQ(0xABCDu, KRT_mget_ui16i(b));
}

TEST(CommandLine, SplitsOptionsAndFilesWithinTheRecord)
{
    tKRT_CommandLine cmd;
    char prog[] = "prog", a[] = "-a", in[] = "in.tif", b[] = "-b";
    char* args[] = {prog, a, in, b};
    EXPECT_EQ(0u, KRT_Util_ParseCommand(&cmd, 4, args));
    // The count includes the program name, which goes into neither list.
    EXPECT_EQ(4, cmd.iArgCount);
    EXPECT_EQ(2, cmd.iOptionCount);
    EXPECT_EQ(1, cmd.iFileCount);
    EXPECT_STREQ("-a", cmd.aszOptions[0]);
    EXPECT_STREQ("-b", cmd.aszOptions[1]);
    EXPECT_STREQ("in.tif", cmd.aszFiles[0]);

    // Too many and too long arguments stay inside the record (AddressSanitizer watches the copies).
    std::string longArg(300, 'f');
    // Five options and four files meet lists of three: "-4", "-5" and "z" are dropped, and the
    // 300-character name is cut to 127 plus its terminator.
    std::vector<std::string> many = {"p", "-1", "-2", "-3", "-4", "-5", longArg, "x", "y", "z"};
    std::vector<char*> ptrs;
    for (auto& s : many)
        ptrs.push_back(s.data());
    EXPECT_EQ(0u, KRT_Util_ParseCommand(&cmd, int32_t(ptrs.size()), ptrs.data()));
    // The counts say how many the lists hold, never more than the record's three.
    EXPECT_EQ(10, cmd.iArgCount);
    EXPECT_EQ(KRT_CMD_OPTIONS, cmd.iOptionCount);
    EXPECT_EQ(KRT_CMD_FILES, cmd.iFileCount);
    EXPECT_EQ(127u, std::strlen(cmd.aszFiles[0]));
    EXPECT_STREQ("-3", cmd.aszOptions[2]);
    EXPECT_STREQ("y", cmd.aszFiles[2]);
}

} // namespace
