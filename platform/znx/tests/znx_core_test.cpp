// The core library's own settings and its failures before a board library is involved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vh_testing.h"
#include "znx.h"

namespace {

// Shared by the tests in this process and not emptied between them, so a test that counts reports
// clears it first.
std::vector<std::string> g_reports;

// A null function or text is recorded as an empty string, because building a std::string from a
// null pointer is undefined.
void recordReport(const char* function, uint32_t, const char* text)
{
    g_reports.push_back(std::string(function ? function : "") + ": " + (text ? text : ""));
}

TEST(ZnxCore, SettingsOfGroupSevenRoundTripBeforeOpen)
{
    ZnxHandle h = 0;
    ASSERT_EQ(ZNX_Create(&h, recordReport), 0);
    EXPECT_GE(h, 1u);
    uint32_t v = 0;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_DISCOVERY, &v), 0);
    EXPECT_EQ(v, 1u) << "the discovery word is preset to 1";
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_BOARD_NUMBER, &v), 0);
    EXPECT_EQ(v, ZNX_BOARD_ANY);
    uint32_t board = ZNX_BOARD_NUMBER_1 + 2;
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &board), 0);
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_BOARD_NUMBER, &v), 0);
    EXPECT_EQ(v, board);
    const char* path = "/some/camera.cfg";
    // The path pointer itself is the value here, while the get below takes the address of a
    // pointer to fill.
    ASSERT_EQ(ZNX_ParameterSet(h, ZNX_CONFIG_FILE, const_cast<char*>(path)), 0);
    const char* back = nullptr;
    ASSERT_EQ(ZNX_ParameterGet(h, ZNX_CONFIG_FILE, &back), 0);
    EXPECT_STREQ(back, path);
    EXPECT_EQ(ZNX_Destroy(&h), 0);
    EXPECT_EQ(h, 0u);
}

TEST(ZnxCore, BadHandlesAndUnopenedHandlesFailClearly)
{
    uint32_t v = 0;
    EXPECT_EQ(ZNX_ParameterGet(0, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE);
    // One past the highest handle if they run from 1 to 64, the limit the last test checks.
    EXPECT_EQ(ZNX_ParameterGet(65, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(ZNX_Create(nullptr, nullptr), ZNX_STATUS_NULL_POINTER);
    ZnxHandle h = 0;
    ASSERT_EQ(ZNX_Create(&h, recordReport), 0);
    // Emptied after the create, so the count of 2 covers just the two refused calls that follow,
    // one report each.
    g_reports.clear();
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_ROI_XLENGTH, &v), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(ZNX_StreamRead(h, ZNX_START, nullptr), ZNX_STATUS_BAD_HANDLE);
    EXPECT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(ZNX_ParameterGet(h, ZNX_DISCOVERY, nullptr), ZNX_STATUS_BAD_PARAMETER);
    // Destroy sets the caller's variable to 0, so the old value has to be kept to try it a second
    // time.
    ZnxHandle copy = h;
    EXPECT_EQ(ZNX_Destroy(&h), 0);
    EXPECT_EQ(ZNX_Destroy(&copy), ZNX_STATUS_BAD_HANDLE) << "a destroyed handle is gone";
}

TEST(ZnxCore, HandlesRunOutAfterSixtyFour)
{
    std::vector<ZnxHandle> handles;
    ZnxHandle h = 0;
    while (ZNX_Create(&h, recordReport) == 0)
        handles.push_back(h);
    EXPECT_EQ(handles.size(), 64u);
    // It held the 64th handle until the failed create set it to 0.
    EXPECT_EQ(h, 0u);
    for (ZnxHandle& x : handles)
        ZNX_Destroy(&x);
}

} // namespace
