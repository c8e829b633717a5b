// The device tree model over the system's producer on the virtual board: the first tree, and
// connecting its devices.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLModel.h"
#include "CoreApp/Model/ModelItemType.h"
#include "Preferences/PreferencesPort.h"
#include "reported_errors.h"
#include "system_producer_test.h"
#include "vh_registry.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class ProducerModel : public consumer_test::SystemProducerTest {
protected:
    capturetest::ReportedErrors reports;
};

bool Reported(const std::vector<CQualifiedError>& records, const std::string& message)
{
    return std::any_of(records.begin(), records.end(),
                       [&](const CQualifiedError& r) { return r.GetMessage() == message; });
}

// Lays the model out from the producer's devices and connects the first device row; null when there
// is none.
CGenTLItemDevice* OpenFirstDevice(CGenTLModel& model)
{
    model.UpdateQtModel();
    QStandardItem* system = model.invisibleRootItem()->child(0);
    auto* device =
        system && system->child(0) ? dynamic_cast<CGenTLItemDevice*>(system->child(0)->child(0)) : nullptr;
    if (device) {
        model.SelectItem(device);
        model.OpenDevice();
    }
    return device;
}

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

// The virtual board's Camera Link camera, known to the producer through its camera map file (written,
// with the producer's setting naming it, before the producer loads).
class MappedCameraModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders_.Ready());
        const std::string map = maps_.str() + "/CLProtocolMap.txt";
        std::ofstream(map) << "Varnholt#ZNX001.1.1:Varnholt#VirtualCL#VCL-1##\n";
        vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL")
            ->setString("CLProtocolMap", map);
        ASSERT_FALSE(consumer_test::SystemProducerDevices().empty());
    }

    capturetest::ReportedErrors reports;

private:
    consumer_test::PrivateProducerFolders folders_{"capture-model"};
    vhtest::ScopedTempDir maps_{"clmap"};
};

// Preference Baud115200: connecting the device sets the virtual camera's serial line to 115200 baud,
// as stty reads it on the line's pseudo-terminal.
TEST_F(MappedCameraModel, TheDefaultBaudRateReachesTheCameraLine)
{
    std::unique_ptr<CPreferencesPort> preferences = CPreferencesPort::Create();
    GenApi::CEnumerationPtr baud = preferences->GetNodeMap()._GetNode("DefaultSerialPortBaudRate");
    baud->FromString("Baud115200");
    CGenTLModel model(preferences);
    CGenTLItemDevice* device = OpenFirstDevice(model);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(Reported(reports.records(),
                         "Baud rate set to Baud115200. See Preferences to change default Baud rate."));
    const std::vector<std::string> lines = vhtest::openTerminals();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(vhtest::sttySpeed(lines[0]), "115200");

    model.CloseSelectedItem();
    EXPECT_FALSE(device->IsOpen());
}

// Without a camera map the producer knows no camera on the channel: the device opens without one and
// no baud rate is set.
TEST_F(ProducerModel, NoCameraStillOpens)
{
    std::unique_ptr<CPreferencesPort> preferences = CPreferencesPort::Create();
    CGenTLModel model(preferences);
    CGenTLItemDevice* device = OpenFirstDevice(model);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsOpen());
    EXPECT_TRUE(Reported(reports.records(), "No available Remote Device."));
    EXPECT_FALSE(Reported(reports.records(),
                          "Baud rate set to Baud9600. See Preferences to change default Baud rate."));
}
