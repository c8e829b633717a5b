// The tabs of feature browsers over a GenTL module chain (sets, labels, icons, switching, the tab
// widget destroyed by its holder) and the grabber-camera synchronisation the controller installs
// once and removes after its browsers are gone.
#include "../model/autoupdate_fixture.h"
#include "../model/feature_fixture.h"
#include "../reports.h"

#include "controllers/FeatureBrowserController.h"
#include "controllers/GenICamFeatureBrowserController.h"
#include "views/FeatureBrowserView.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace featuretest;

namespace {

// The label and icon image of every tab, in order.
struct Tab {
    QString label;
    QImage icon;
    QWidget* view;
};
std::vector<Tab> TabsOf(const QTabWidget& tabs)
{
    std::vector<Tab> all;
    for (int i = 0; i < tabs.count(); ++i)
        all.push_back({tabs.tabText(i), tabs.tabIcon(i).pixmap(16, 16).toImage(), tabs.widget(i)});
    return all;
}

QImage Icon(const char* resource)
{
    return QIcon(resource).pixmap(16, 16).toImage();
}

// Five node maps of the test description, one per module of a chain.
struct Chain {
    FeatureMap system, interface, device, camera, stream;
    void AddAll(CGenICamFeatureBrowserController& controller)
    {
        controller.AddNodeMap(GenTLModuleType_System, "Sys", system.map);
        controller.AddNodeMap(GenTLModuleType_Interface, "If0", interface.map);
        controller.AddNodeMap(GenTLModuleType_Device, "FG0", device.map);
        controller.AddNodeMap(GenTLModuleType_RemoteDevice, "Cam0", camera.map);
        controller.AddNodeMap(GenTLModuleType_Stream, "Stream0", stream.map);
    }
};

} // namespace

TEST(GenICamFeatureBrowserController, TabSetsLabelsAndIcons)
{
    Reports reports;
    Chain chain;
    CGenICamFeatureBrowserController controller;
    QTabWidget* tabs = controller.GetWidget();
    ASSERT_NE(tabs, nullptr);
    chain.AddAll(controller);
    EXPECT_EQ(tabs->count(), 0); // adding shows nothing yet
    ASSERT_EQ(controller.BrowserCount(), 5u);

    struct Case {
        bool all;
        std::vector<std::pair<const char*, const char*>> tabs; // label, icon
    };
    const Case cases[] = {
        {false, {{"Frame Grabber", ":/kivocapture/kc_FG-Green"}, {"Camera", ":/kivocapture/kc_Camera"}}},
        {true,
         {{"System", ":/kivocapture/kc_File-cti"},
          {"Interface", ":/kivocapture/kc_FG-Green"},
          {"Device", ":/kivocapture/kc_FG-Green"},
          {"Remote Device", ":/kivocapture/kc_Camera"},
          {"Stream", ":/kivocapture/kc_Stream"}}},
        {false, {{"Frame Grabber", ":/kivocapture/kc_FG-Green"}, {"Camera", ":/kivocapture/kc_Camera"}}},
    };
    std::vector<QWidget*> firstViews;
    for (size_t b = 0; b < controller.BrowserCount(); ++b)
        firstViews.push_back(controller.GetBrowser(b)->GetView());
    for (const Case& c : cases) {
        controller.EnableShowAllBrowsers(c.all);
        const std::vector<Tab> shown = TabsOf(*tabs);
        ASSERT_EQ(shown.size(), c.tabs.size()) << "all " << c.all;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].label, c.tabs[i].first);
            EXPECT_FALSE(shown[i].icon.isNull());
            EXPECT_EQ(shown[i].icon, Icon(c.tabs[i].second)) << c.tabs[i].first;
        }
    }
    // Switching keeps the browsers and their views.
    controller.EnableShowAllBrowsers(true);
    for (size_t b = 0; b < controller.BrowserCount(); ++b) {
        EXPECT_EQ(controller.GetBrowser(b)->GetView(), firstViews[b]);
        EXPECT_EQ(tabs->widget(static_cast<int>(b)), firstViews[b]);
    }

    // A browser's context-menu request comes out of the controller unchanged.
    QSignalSpy menu(&controller, &CGenICamFeatureBrowserController::RequestGenICamFeatureBrowserContextMenu);
    emit controller.GetBrowser(3)->GetView()->GetTreeView()->customContextMenuRequested(QPoint(5, 6));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu[0][0].value<QObject*>(), controller.GetBrowser(3));
    EXPECT_EQ(menu[0][1].toPoint(), QPoint(5, 6));
    EXPECT_EQ(reports.Count("Internal error: QObject being destroyed does not match the View."), 0u);
}

TEST(GenICamFeatureBrowserController, WithoutACameraOnlyTheFrameGrabber)
{
    Reports reports;
    Chain chain;
    CGenICamFeatureBrowserController controller;
    controller.AddNodeMap(GenTLModuleType_System, "Sys", chain.system.map);
    controller.AddNodeMap(GenTLModuleType_Device, "FG0", chain.device.map);
    controller.StartAutoUpdaters();
    EXPECT_FALSE(controller.GetAutoUpdaters().IsInstalled());
    controller.EnableShowAllBrowsers(false);
    ASSERT_EQ(controller.GetWidget()->count(), 1);
    EXPECT_EQ(controller.GetWidget()->tabText(0), "Frame Grabber");
}

TEST(GenICamFeatureBrowserController, TabWidgetDestroyedByItsHolder)
{
    Reports reports;
    Chain chain;
    auto controller = std::make_unique<CGenICamFeatureBrowserController>();
    chain.AddAll(*controller);
    controller->EnableShowAllBrowsers(true);
    delete controller->GetWidget(); // the views go with it
    EXPECT_EQ(controller->GetWidget(), nullptr);
    for (size_t b = 0; b < controller->BrowserCount(); ++b)
        EXPECT_EQ(controller->GetBrowser(b)->GetView(), nullptr);
    controller->EnableShowAllBrowsers(false); // nothing left to fill
    controller.reset();
    EXPECT_EQ(reports.Count("Internal error: QObject being destroyed does not match the View."), 0u);
}

TEST(GenICamFeatureBrowserController, SynchronisationInstalledOnceAndGoneWithTheController)
{
    Reports reports;
    GlueModule grabber("Grabber", GrabberFeatures());
    GlueModule camera("Camera", CameraFeatures());
    auto controller = std::make_unique<CGenICamFeatureBrowserController>();
    controller->AddNodeMap(GenTLModuleType_Device, "FG0", grabber.map);
    controller->StartAutoUpdaters(); // pending 1: nothing
    EXPECT_FALSE(controller->GetAutoUpdaters().IsInstalled());
    controller->AddNodeMap(GenTLModuleType_RemoteDevice, "Cam0", camera.map);
    controller->StartAutoUpdaters();
    controller->StartAutoUpdaters();
    EXPECT_TRUE(controller->GetAutoUpdaters().IsInstalled());

    // Two calls, one set: a camera change writes the grabber once.
    grabber.port.ClearLog();
    camera.Set("Width", "700");
    EXPECT_EQ(grabber.Writes("Width"), 1u);
    EXPECT_EQ(grabber.Writes("IncomingWidth"), 1u);
    EXPECT_EQ(grabber.Value("Width"), "700");

    // The host drops its grabber map first; the controller keeps it for the synchronisation.
    grabber.map._Destroy();
    camera.Set("Width", "720");
    EXPECT_EQ(grabber.Value("Width"), "720");

    // After the controller, a camera change writes nothing.
    controller.reset();
    grabber.port.ClearLog();
    camera.Set("Width", "740");
    EXPECT_EQ(grabber.Writes("Width"), 0u);
    EXPECT_TRUE(grabber.port.Log().empty());
    for (const CQualifiedError& e : reports.All())
        EXPECT_NE(e.GetSeverity(), ErrorSeverity::Error) << e.ToString();
}
