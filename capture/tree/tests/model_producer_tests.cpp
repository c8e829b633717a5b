// The device tree model over the system's producer on the virtual board: the first tree.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLModel.h"
#include "CoreApp/Model/ModelItemType.h"
#include "reported_errors.h"
#include "system_producer_test.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <vector>

namespace {

class ProducerModel : public consumer_test::SystemProducerTest {
protected:
    capturetest::ReportedErrors reports;
};

} // namespace

TEST_F(ProducerModel, TheVirtualBoardGivesTheFirstTree)
{
    ASSERT_FALSE(locations.empty());
    CGenTLModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.UpdateQtModel();
    EXPECT_TRUE(reports.records().empty()) << reports.records().front().ToString();

    // One system per producer; each listed device under its interface with one row per stream.
    QStandardItem* root = model.invisibleRootItem();
    ASSERT_EQ(root->rowCount(), 1);
    QStandardItem* system = root->child(0);
    EXPECT_EQ(system->type(), ModelItemTypeSystem);
    size_t devices = 0;
    for (int i = 0; i < system->rowCount(); ++i) {
        QStandardItem* interface = system->child(i);
        EXPECT_EQ(interface->type(), ModelItemTypeInterface);
        for (int d = 0; d < interface->rowCount(); ++d, ++devices) {
            auto* device = dynamic_cast<CGenTLItemDevice*>(interface->child(d));
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(static_cast<size_t>(device->rowCount()), device->GetLocation().streamIds.size());
            EXPECT_EQ(model.GetParentDevice(device), interface);
        }
    }
    EXPECT_EQ(devices, locations.size());
    QStandardItem* first = model.GetFirstSelectableItem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type(), ModelItemTypeStream);
    EXPECT_EQ(model.GetItemName(first), locations.front().devInfo.GetDisplayName());
}
