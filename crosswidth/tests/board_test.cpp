// The board libraries from a 32-bit client: acquisition through libznxlw32.so on boards of the two
// families that have 32-bit libraries, and one channel claimed by a 32-bit and a 64-bit process.
#include "vh_testing.h"
#include "xw_support.h"

namespace {

TEST(CrossWidthBoard, A32BitClientAcquiresAHundredFramesFromBoardsOfFamilies01And13)
{
    std::string w32;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_board", w32));
    for (const char* family : {"01", "13"}) {
        SCOPED_TRACE(family);
        vhtest::ScopedRegistry registry;
        const xwtest::Result r = xwtest::run({w32, "acquire", family, "100"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "acquired 100\n");
    }
}

TEST(CrossWidthBoard, AChannelClaimedByOneWidthIsRefusedToTheOther)
{
    std::string w32, x64;
    ASSERT_TRUE(xwtest::program("VH_W32_BIN", "xw_board", w32));
    ASSERT_TRUE(xwtest::program("VH_X64_BIN", "xw_board", x64));
    const std::pair<std::string, std::string> orders[] = {{w32, x64}, {x64, w32}};
    for (const auto& [first, second] : orders) {
        SCOPED_TRACE(first);
        vhtest::ScopedRegistry registry;
        tracetest::PeerProcess holder;
        ASSERT_TRUE(holder.Start({first, "claim"}));
        ASSERT_EQ(holder.ReadLine(60000), "opened");
        const xwtest::Result refused = xwtest::run({second, "claim"});
        EXPECT_EQ(refused.out.rfind("refused ", 0), 0u) << refused.out;
        EXPECT_NE(refused.out.find("Already In Use"), std::string::npos) << refused.out;
        holder.CloseStdin();
        EXPECT_EQ(holder.Wait(), 0);
        // Given back at the holder's end: the other width gets it now.
        tracetest::PeerProcess next;
        ASSERT_TRUE(next.Start({second, "claim"}));
        EXPECT_EQ(next.ReadLine(60000), "opened");
        next.CloseStdin();
        EXPECT_EQ(next.Wait(), 0);
    }
}

} // namespace
