// A device row of the system's producer over the virtual board: its Camera Link channel opens and
// closes through the row and gets no register console.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "DeviceW.h"
#include "GenTL.h"
#include "ReportError.h"
#include "TLFactory.h"

#include "vh_testing.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<CQualifiedError> g_reports;

void CaptureReport(const CQualifiedError& error)
{
    g_reports.push_back(error);
}

class ProducerRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        g_reportError = &CaptureReport;
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        for (const DeviceLocation& l : factory->GetDeviceList())
            if (l.tlInfo.GetDisplayName().find("TLVarnholt_SXN02.cti") != std::string::npos)
                locations.push_back(l);
        ASSERT_FALSE(locations.empty()) << "the walk found no device of the producer";
    }

    std::vector<DeviceLocation> locations;

private:
    vhtest::ScopedTempDir scratch_{"capture-rows"};
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

} // namespace

TEST_F(ProducerRows, ACameraLinkChannelGetsNoConsole)
{
    CGenTLItemDevice row(locations.front());
    EXPECT_EQ(row.text().toStdString(), locations.front().devInfo.GetDisplayName());
    row.SetDevice(CTLFactory::GetInstance()->OpenDevice(locations.front(), GenTL::DEVICE_ACCESS_CONTROL));
    ASSERT_TRUE(row.IsOpen());
    row.CreateCommandLine();
    EXPECT_FALSE(row.IsCoaXPressDevice());
    EXPECT_EQ(row.GetCommandLineView(), nullptr);
    EXPECT_TRUE(g_reports.empty()) << g_reports.front().ToString();

    QSignalSpy about(&row, &CGenTLItem::ItemAboutToBeClosed);
    QSignalSpy closed(&row, &CGenTLItem::ItemClosed);
    row.Close();
    row.Close();
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(row.IsOpen());
}
