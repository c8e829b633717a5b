// Trace lines of the board library, read back from the trace library's file: the per-handle
// form "Handle %d : %s", parameter sets and gets with their rendered values, acquire operations.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sxn_client_fixture.h"
#include "vh_trace.h"

namespace {

using sxntest::ClientTest;

class TraceTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        VH_TraceSettings settings{512, 4096, 1, folder_.c_str()};
        ASSERT_EQ(VH_TraceOpenPriv(&settings), 0u);
    }
    void TearDown() override
    {
        ClientTest::TearDown();
        VH_TraceClose();
    }

    std::string saved()
    {
        const std::string path = (dir_.path() / "trace.csv").string();
        EXPECT_EQ(VH_TraceSaveToFile(path.c_str()), 0u);
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    vhtest::ScopedTempDir dir_{"sxntrace"};
    std::string folder_ = dir_.str();
};

TEST_F(TraceTest, ParameterAndAcquireLinesNameTheHandleParameterAndValue)
{
    ZnxHandle h = open();
    ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH, 320), 0);
    ASSERT_EQ(set32(h, ZNX_CAM_TYPE, ZNX_CAM_LINESCAN_ROI), 0);
    uint64_t ns = 1500;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_TIMERA1_PERIOD_NS, &ns), 0);
    EXPECT_EQ(get32(h, ZNX_CAM_SRC_COL), 1u);
    EXPECT_NE(ZNX_StreamRead(h, 0xC0031400u, nullptr), 0);
    EXPECT_NE(set32(h, 0xC002FE00u, 1), 0);
    const std::string text = saved();
    for (const char* line :
         {",Handle 1 : ZNX_Open\r\n", ",Handle 1 : SXN_ParameterSet ZNX_ROI_XLENGTH to 320\r\n",
          ",Handle 1 : SXN_ParameterSet ZNX_CAM_TYPE to ZNX_CAM_LINESCAN_ROI\r\n",
          ",Handle 1 : SXN_ParameterSet ZNX_TIMERA1_PERIOD_NS to 1500\r\n",
          ",Handle 1 : SXN_ParameterGet ZNX_CAM_SRC_COL = ZNX_CAM_SRC_MONO\r\n",
          ",Handle 1 : ZNX_Acquire 0xc0031400\r\n", ",Handle 1 : SXN_ParameterSet 0xc002fe00\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    ZNX_Close(&h);
    EXPECT_NE(saved().find(",Handle 1 : ZNX_Close\r\n"), std::string::npos);
}

// The buffer build's trace line names the channel by the core library's number.
TEST_F(TraceTest, BufferBuildLineNamesTheCoreHandle)
{
    ZnxHandle unopened = create(); // the channel below gets a later core number than its board one
    ZnxHandle h = open();
    ASSERT_GT(h, unopened);
    ASSERT_EQ(set32(h, ZNX_ROI_XLENGTH | ZNX_PARAM_FLAG_COMMIT, 320), 0) << lastReport();
    const std::string text = saved();
    const std::string core = ",Handle " + std::to_string(h) + " : SXN_L2R_RiscCalculate\r\n";
    EXPECT_NE(text.find(core), std::string::npos) << core << text;
    EXPECT_EQ(text.find(",Handle 1 : SXN_L2R_RiscCalculate\r\n"), std::string::npos) << "the board's number";
}

} // namespace
