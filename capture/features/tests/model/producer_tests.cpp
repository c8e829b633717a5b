// End to end over the system's producer on the virtual board: the device's and the camera's
// descriptions in feature models, a camera width written through the browser reaching the frame
// grabber through the auto-updaters, read back through the producer's device port.
#include "../reports.h"
#include "model_support.h"
#include "system_producer_test.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "TLFactory.h"
#include "autoupdate/AutoUpdaters.h"
#include "controllers/FeatureBrowserController.h"
#include "controllers/GenICamFeatureBrowserController.h"
#include "vh_registry.h"
#include "views/FeatureBrowserView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>
#include <chrono>

#include <fstream>

using namespace featuretest;

namespace {

// The producer identifies the board's camera through the camera map file named in its settings.
class BrowserOverProducer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders_.Ready());
        const std::string mapFile = mapDir_.str() + "/CLProtocolMap.txt";
        std::ofstream(mapFile) << "Varnholt#ZNX001.1.1:Varnholt#VirtualCL#VCL-1##\n";
        auto settings = vhreg::Key::create(vhreg::Hive::LocalMachine, "SOFTWARE\\Varnholt\\GenTL");
        ASSERT_TRUE(settings);
        settings->setString("CLProtocolMap", mapFile);
        locations_ = consumer_test::SystemProducerDevices();
        ASSERT_FALSE(locations_.empty()) << "the walk found no device of the producer";
        opened_ = CTLFactory::GetInstance()->OpenDevice(locations_.front(), GenTL::DEVICE_ACCESS_CONTROL);
        ASSERT_TRUE(opened_);
    }

    consumer_test::PrivateProducerFolders folders_{"feature-browser"};
    vhtest::ScopedTempDir mapDir_{"clpmap"};
    std::vector<DeviceLocation> locations_;
    std::unique_ptr<CDeviceW> opened_;
};

} // namespace

TEST_F(BrowserOverProducer, CameraWidthReachesTheFrameGrabber)
{
    Reports reports;
    // The grabber's image format features are available while a data stream is open.
    std::unique_ptr<CStream> stream = opened_->GetDevice()->OpenStream(0);
    ASSERT_TRUE(stream);
    GenApi::CNodeMapRef deviceMap = opened_->GetDeviceNodemap();
    GenApi::CNodeMapRef cameraMap = opened_->GetRemoteDeviceNodemap();

    {
        CFeatureBrowserModel device("Device", deviceMap);
        CFeatureBrowserModel camera("Remote Device", cameraMap);
        EXPECT_NE(ItemOf(device, "IncomingWidth"), nullptr);
        EXPECT_NE(ItemOf(device, "PixelFormat"), nullptr);
        device.ConnectItems();
        camera.ConnectItems();
        device.Refresh();
        camera.Refresh();
        CAutoUpdaters updaters;
        ASSERT_TRUE(updaters.Install(deviceMap, cameraMap, "Device", "Remote Device"));

        CFeatureBrowserModelItem* width = ItemOf(camera, "Width");
        ASSERT_NE(width, nullptr);
        const QModelIndex index = camera.indexFromItem(width);
        const qlonglong newWidth = camera.data(index, Qt::EditRole).toLongLong() == 512 ? 256 : 512;
        EXPECT_TRUE(camera.setData(index, newWidth));

        // Read back through the producer's device port, past every cache. The producer accepts a
        // write of "IncomingWidth" but keeps answering the camera's active width from the board, so
        // only "Width" can show the value; that the write was accepted shows as no report.
        deviceMap._InvalidateNodes();
        CGenTLPort* port = opened_->GetDevice()->GetPort();
        int32_t grabberWidth = 0;
        port->GetInt32("Width", grabberWidth);
        EXPECT_EQ(grabberWidth, newWidth);
        EXPECT_TRUE(GenApi::IsWritable(GenApi::CIntegerPtr(deviceMap._GetNode("IncomingWidth"))));
        for (const CQualifiedError& e : reports.All())
            EXPECT_NE(e.GetSeverity(), ErrorSeverity::Error) << e.ToString();

        // The browser's tree of the camera, kept for people to look at.
        camera.Refresh();
        QTreeView view;
        view.setModel(&camera);
        view.expandAll();
        view.resize(640, 720);
        view.header()->resizeSection(0, 300);
        view.show();
        QCoreApplication::processEvents();
        QDir().mkpath(VH_TEST_OUTPUT);
        EXPECT_TRUE(view.grab().save(VH_TEST_OUTPUT "/feature_browser_camera.png"));
    }
}

TEST_F(BrowserOverProducer, WidthWrittenInTheBrowserTabsReachesTheFrameGrabber)
{
    Reports reports;
    std::unique_ptr<CStream> stream = opened_->GetDevice()->OpenStream(0);
    ASSERT_TRUE(stream);
    GenApi::CNodeMapRef deviceMap = opened_->GetDeviceNodemap();
    GenApi::CNodeMapRef cameraMap = opened_->GetRemoteDeviceNodemap();

    {
        // As the device tree opens a device: grabber, camera, stream; then the synchronisation.
        CGenICamFeatureBrowserController browsers;
        browsers.AddNodeMap(GenTLModuleType_Device, "Device", deviceMap);
        browsers.AddNodeMap(GenTLModuleType_RemoteDevice, "Remote Device", cameraMap);
        browsers.StartAutoUpdaters();
        ASSERT_TRUE(browsers.GetAutoUpdaters().IsInstalled());
        browsers.EnableShowAllBrowsers(false);
        QTabWidget* tabs = browsers.GetWidget();
        ASSERT_EQ(tabs->count(), 2);
        tabs->setCurrentIndex(1);

        // The camera's Width through the browser's own tree (its filter model).
        CFeatureBrowserController* camera = browsers.GetBrowser(1);
        CFeatureBrowserModelItem* width = ItemOf(*camera->GetModel(), "Width");
        ASSERT_NE(width, nullptr);
        QAbstractItemModel* tree = camera->GetView()->GetTreeView()->model();
        const QModelIndex index =
            camera->GetFilterModel()->mapFromSource(camera->GetModel()->indexFromItem(width));
        ASSERT_TRUE(index.isValid());
        ASSERT_EQ(index.model(), tree);
        // A write is sized by the feature's limits, which the browser's first refresh pass reads:
        // wait for that pass (the cell turns editable), as an operator's edit always does.
        const auto filled = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < filled && !(index.flags() & Qt::ItemIsEditable))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(index.flags() & Qt::ItemIsEditable);
        const qlonglong current = GenApi::CIntegerPtr(cameraMap._GetNode("Width"))->GetValue();
        const qlonglong newWidth = current == 512 ? 256 : 512;
        EXPECT_TRUE(tree->setData(index, newWidth));

        deviceMap._InvalidateNodes();
        int32_t grabberWidth = 0;
        opened_->GetDevice()->GetPort()->GetInt32("Width", grabberWidth);
        EXPECT_EQ(grabberWidth, newWidth);
        for (const CQualifiedError& e : reports.All())
            EXPECT_NE(e.GetSeverity(), ErrorSeverity::Error) << e.ToString();

        // The browser as a user sees it, kept for people to look at.
        tabs->resize(720, 800);
        tabs->show();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        QCheckBox* polling = camera->GetView()->GetPollingCheckBox();
        while (std::chrono::steady_clock::now() < end &&
               (index.data().toLongLong() != newWidth || !polling->isChecked()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(polling->isChecked()); // the browsers poll from the start
        EXPECT_EQ(index.data().toString(), QString::number(newWidth));
        QDir().mkpath(VH_TEST_OUTPUT);
        EXPECT_TRUE(tabs->grab().save(VH_TEST_OUTPUT "/feature_browser.png"));
    }
}
