// A device row of the system's producer over the virtual board: its Camera Link channel opens and
// closes through the row and gets no register console.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "DeviceW.h"
#include "GenTL.h"
#include "ReportError.h"
#include "TLFactory.h"
#include "system_producer_test.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<CQualifiedError> g_reports;

void CaptureReport(const CQualifiedError& error)
{
    g_reports.push_back(error);
}

class ProducerRows : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        g_reportError = &CaptureReport;
        SystemProducerTest::SetUp();
    }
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
