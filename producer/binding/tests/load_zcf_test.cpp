// Camera configuration files loaded into an open channel by re-opening it.
#include "TLErrors.h"
#include "ZnxStreamHandle.h"

#include "vh_kdriver_wire.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace GenICam_GenTL::Client;

namespace {

class LoadZcf : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir_.path() / name).string();
        std::ofstream(path) << text;
        return path;
    }
    static uint32_t xLength(CZnxStreamHandle& h)
    {
        uint32_t v = 0;
        h.ParameterGet(ZNX_CAM_ACTIVE_XLENGTH, &v);
        return v;
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir dir_{"zcf"};
};

TEST_F(LoadZcf, QuotedPathLoadsTheUnquotedFile)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    const std::string path = write("camera.cfg", "ZNX_CAM_ACTIVE_XLENGTH 1024\n");
    h.LoadZcf(("\"" + path + "\"").c_str());
    EXPECT_EQ(xLength(h), 1024u);
}

TEST_F(LoadZcf, MissingFileIsReportedWithThePathAsGiven)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    const std::string quoted = "\"" + (dir_.path() / "none.cfg").string() + "\"";
    try {
        h.LoadZcf(quoted.c_str());
        FAIL();
    } catch (const invalidparameter_error& e) {
        EXPECT_EQ(std::string(e.what()), "Configuration file specified does not exist: " + quoted);
    }
    EXPECT_THROW(h.LoadZcf(nullptr), unknown_error);
}

TEST_F(LoadZcf, FailedReloadLeavesTheChannelReopenedOnAFreshHandle)
{
    CZnxStreamHandle h(ZNX_BOARD_NUMBER_1, ZNX_CHANNEL_NUMBER_1, true, true);
    ASSERT_TRUE(h.IsValid());
    const std::string path = write("camera.cfg", "ZNX_CAM_ACTIVE_XLENGTH 1024\n");
    // The re-open's claim of the DMA channel fails once.
    vhkd::vboard::Fault fault;
    fault.device = "vhldma0_0";
    fault.code = vhkd::ioctl::Claim;
    fault.status = vhkd::status::DeviceBusy;
    vhkd::vboard::injectFault(fault);
    try {
        h.LoadZcf(path.c_str());
        FAIL();
    } catch (const unknown_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(
            text.rfind("Failed loading ZCF file (BoardNumber = c0010001 , ChannelNumber = c0010010): ", 0),
            0u)
            << text;
    }
    vhkd::vboard::clearFaults();
    EXPECT_NE(h.Handle(), 0u);
    uint32_t variant = 0;
    EXPECT_NO_THROW(h.ParameterGet(ZNX_BOARD_VARIANT, &variant)) << "the channel is open again";
}

} // namespace
