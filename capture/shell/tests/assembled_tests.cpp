// The central controller with the assembled device tree, over the system's producer on the virtual
// board: the display, feature-browser and movie-player menus, the display and analysis commands,
// and the status-bar switches.
#include "assembled_fixture.h"

#include "Preferences/PreferencesPort.h"
#include "StatusBar/ItemStatusBarController.h"
#include "StatusBar/ItemStatusBarWidget.h"

#include "controllers/FeatureBrowserController.h"
#include "views/FeatureBrowserView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

using namespace capturetest;

namespace {

// The virtual board's key without a board in it: the producer finds no device.
class AssembledWithoutBoards : public Assembled {
protected:
    AssembledWithoutBoards()
    {
        vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        vhkd::vboard::reload();
    }
};

} // namespace

// A refresh that lists no device fails a test that asks the fixture for one with a word of what
// was missing, instead of ending the test program.
TEST_F(AssembledWithoutBoards, AskingForTheFirstDeviceFailsWithAWordWhenNoneIsListed)
{
    app.Start();
    for (bool stream : {false, true}) {
        try {
            if (stream)
                FirstStream();
            else
                FirstDevice();
            ADD_FAILURE() << "a device was listed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("(the refresh found no device)"), std::string::npos) << e.what();
        }
    }
}

TEST_F(Assembled, TheDisplayMenuOffersWhatTheSelectedRowAllows)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    Ui_kivocaptureClass& f = app.Form();
    QWidget anyDisplay;
    anyDisplay.show();
    const std::vector<QString> always =
        Texts({nullptr, f.actionHistogram, f.actionLineProfile, nullptr, f.actionZoomIn, f.actionZoomOut,
               f.actionFitToDisplay, f.actionZoomReset, nullptr, f.actionFullScreen, f.actionHexPixelValues});
    app.Model().SelectItem(FirstStream());
    std::vector<QString> stream =
        Texts({f.actionLive, f.actionSnap, f.actionSoftware_Trigger, nullptr, f.actionSaveImage});
    stream.insert(stream.end(), always.begin(), always.end());
    EXPECT_EQ(ReadMenu([&] { c.OnShowDisplayContextMenu(&anyDisplay, QPoint(3, 3)); }), stream);
    // Nothing usable selected: the display part only.
    c.OnItemOtherSelected();
    app.Model().SelectItem(app.Model().invisibleRootItem()->child(0));
    EXPECT_EQ(ReadMenu([&] { c.OnShowDisplayContextMenu(&anyDisplay, QPoint(3, 3)); }), always);
    // No widget, no menu.
    EXPECT_TRUE(ReadMenu([&] { c.OnShowDisplayContextMenu(nullptr, QPoint(3, 3)); }).empty());
}

TEST_F(Assembled, TheFeatureBrowserMenuRefreshesAndSwitchesLevels)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    Ui_kivocaptureClass& f = app.Form();
    CFeatureBrowserController browser("Preferences", app.controller->GetPreferences()->GetNodeMap(), false);
    browser.GetView()->show();
    std::vector<QString> expected = Texts({f.actionSaveConfiguration, f.actionLoadConfiguration, nullptr});
    expected.insert(expected.end(), {"Refresh Features", "Force Refresh"});
    expected.push_back(f.actionIOEditor->text());
    expected.insert(expected.end(),
                    {"|", "Enable Debug Info", "|", "Beginner", "Expert", "Guru", "Invisible", "|"});
    expected.push_back(f.actionSimpleFeatureBrowser->text());
    EXPECT_EQ(ReadMenu([&] { c.OnShowGenICamFeatureBrowserContextMenu(&browser, QPoint(2, 2)); }), expected);

    QSignalSpy refresh(browser.GetView(), &CFeatureBrowserView::RefreshClicked);
    QSignalSpy force(browser.GetView(), &CFeatureBrowserView::ForceRefreshClicked);
    ReadMenu([&] { c.OnShowGenICamFeatureBrowserContextMenu(&browser, QPoint(2, 2)); }, "Refresh Features");
    ReadMenu([&] { c.OnShowGenICamFeatureBrowserContextMenu(&browser, QPoint(2, 2)); }, "Force Refresh");
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(force.count(), 1);
    ReadMenu([&] { c.OnShowGenICamFeatureBrowserContextMenu(&browser, QPoint(2, 2)); }, "Guru");
    EXPECT_EQ(browser.GetFilterModel()->GetVisibility(), 2);

    // Anything that is not a feature browser gets no menu.
    QObject other;
    EXPECT_TRUE(ReadMenu([&] { c.OnShowGenICamFeatureBrowserContextMenu(&other, QPoint(2, 2)); }).empty());
    EXPECT_TRUE(ReadMenu([&] { c.OnShowGenICamFeatureBrowserContextMenu(nullptr, QPoint(2, 2)); }).empty());
}

TEST_F(Assembled, TheMoviePlayerMenuSavesTheSequence)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    QWidget player;
    player.show();
    EXPECT_EQ(ReadMenu([&] { c.OnShowMediaPlayerContextMenu(&player, QPoint(1, 1)); }),
              Texts({app.Form().actionSaveImageSequence}));
    EXPECT_TRUE(ReadMenu([&] { c.OnShowMediaPlayerContextMenu(nullptr, QPoint(1, 1)); }).empty());
}

TEST_F(Assembled, WithoutADisplayTheDisplayAndAnalysisCommandsDoNothing)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    app.Model().SelectItem(FirstStream());
    const size_t records = app.Messages().size();
    app.Form().actionFitToDisplay->setChecked(true);
    c.OnFitToDisplay(false);
    c.OnKeepSquarePixels(true);
    c.OnFullScreen(true);
    c.OnFullScreen(false);
    c.OnZoomIn();
    c.OnZoomOut();
    c.OnZoomReset();
    c.OnDisplayDisable(true);
    c.OnHistogramEnabled(true);
    c.OnLineProfileEnabled(true);
    c.OnHistogramClosed();
    c.OnLineProfileClosed();
    EXPECT_EQ(app.Messages().size(), records);
    EXPECT_TRUE(app.Form().actionFitToDisplay->isChecked());
}

TEST_F(Assembled, AConnectedStatusBarFollowsTheDisplayRateAndHexadecimalSwitches)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    Ui_kivocaptureClass& f = app.Form();
    CItemStatusBarController bar(false, nullptr);
    auto* view = static_cast<CItemStatusBarWidget*>(bar.GetView());
    auto rateShown = [&] { return view->IsFieldShown(CItemStatusBarWidget::DisplayRate); };
    auto value = [&] {
        Pixel grey;
        grey.SetByte(0, 0xAB);
        bar.SetCurentPixel(grey, 0x01080001, true, QPoint(1, 1));
        return view->Label(CItemStatusBarWidget::PixelValue)->text();
    };
    // Connecting copies both switches into the bar.
    f.actionShowDisplayRate->setChecked(true);
    c.ConnectStatusBar(&bar);
    c.ConnectStatusBar(&bar); // a second connection would change nothing either
    EXPECT_TRUE(rateShown());
    EXPECT_EQ(value(), "Luminance: 0xAB   ");
    // Then it follows the window's switches.
    f.actionShowDisplayRate->trigger();
    EXPECT_FALSE(rateShown());
    f.actionHexPixelValues->trigger();
    EXPECT_EQ(value(), "Luminance: 171   ");
    // A status bar connected later starts with the flag as it is now.
    CItemStatusBarController later(false, nullptr);
    c.ConnectStatusBar(&later);
    Pixel grey;
    grey.SetByte(0, 0xAB);
    later.SetCurentPixel(grey, 0x01080001, true, QPoint(1, 1));
    EXPECT_EQ(
        static_cast<CItemStatusBarWidget*>(later.GetView())->Label(CItemStatusBarWidget::PixelValue)->text(),
        "Luminance: 171   ");
    // Disconnected, it keeps what it has.
    c.DisconnectStatusBar(&bar);
    c.DisconnectStatusBar(nullptr);
    f.actionShowDisplayRate->trigger();
    f.actionHexPixelValues->trigger();
    EXPECT_FALSE(rateShown());
    EXPECT_EQ(value(), "Luminance: 171   ");
}
