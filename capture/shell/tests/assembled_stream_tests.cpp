// Streams through the assembled controller, as the operator drives them over the system's producer
// on the virtual board: connecting places the display sub-window, the hidden analysis docks and the
// stream's feature browser; Live, Snap and Stop move the acquisition actions; the buffer count, the
// first image and the I/O editor; disconnecting and closing the display while images arrive; the
// feature-browser pane of devices and streams and its "Show all Feature Browsers" switch.
#include "assembled_fixture.h"

#include "CoreApp/Model/DisplayableItem.h"
#include "Events/EventController.h"
#include "controllers/FeatureBrowserController.h"
#include "controllers/GenICamFeatureBrowserController.h"

#include "CDisplay.h"
#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "ProducerGates.h"
#include "TL.h"
#include "histogram/HistogramController.h"
#include "vh_kdriver_wire.h"
#include "vh_virtual_acquisition.h"
#include "window/DockWidget.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <ostream>

using namespace capturetest;

namespace {

// What the acquisition actions show.
struct AcquisitionActions {
    bool liveEnabled, liveChecked, snapEnabled, snapChecked, bufferCountEnabled, configurationEnabled;
    bool operator==(const AcquisitionActions& o) const
    {
        return liveEnabled == o.liveEnabled && liveChecked == o.liveChecked && snapEnabled == o.snapEnabled &&
               snapChecked == o.snapChecked && bufferCountEnabled == o.bufferCountEnabled &&
               configurationEnabled == o.configurationEnabled;
    }
};
std::ostream& operator<<(std::ostream& os, const AcquisitionActions& a)
{
    return os << "live " << a.liveEnabled << a.liveChecked << " snap " << a.snapEnabled << a.snapChecked
              << " buffers " << a.bufferCountEnabled << " configuration " << a.configurationEnabled;
}

class AssembledStream : public AssembledWithStream {
protected:
    // From now on the camera sends a frame only on a software trigger: a snap stays recording.
    void TriggeredCamera()
    {
        CGenTLPort* port = stream->GetDevice()->GetDevice()->GetDevice()->GetPort();
        GenApi::CEnumerationPtr source = port->GetNodemap()._GetNode("ZNX_CAMTRIG_SRC");
        ASSERT_TRUE(GenApi::IsWritable(source));
        source->FromString("ZNX_CAMTRIG_SRC_SWTRIG_CHX");
    }
    AcquisitionActions Actions()
    {
        return {ui->actionLive->isEnabled(),
                ui->actionLive->isChecked(),
                ui->actionSnap->isEnabled(),
                ui->actionSnap->isChecked(),
                app.Window().GetBufferCountSpinBox()->isEnabled(),
                ui->actionLoadConfiguration->isEnabled() && ui->actionSaveConfiguration->isEnabled()};
    }
    // Another row and back: the selection sets the actions afresh.
    void Reselect()
    {
        app.Model().SelectItem(app.Model().invisibleRootItem()->child(0));
        app.Model().SelectItem(stream);
    }
    QList<QMdiSubWindow*> SubWindows() { return ui->mdiArea->subWindowList(); }
    QString Title() { return QString::fromStdString(app.Model().GetWindowTitle(stream)); }
    std::string Name() { return app.Model().GetItemName(stream); }
    QString DockTitle() { return ui->leftMiddleDockWidget->windowTitle(); }
    QWidget* CurrentBrowserPage() { return ui->featureBrowserStackedWidget->currentWidget(); }
    // The source column of the console's first row with the message; empty when there is none.
    std::string ConsoleSource(const std::string& message)
    {
        QAbstractItemModel* model = app.controller->GetConsole().GetTableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 4).data().toString().toStdString() == message)
                return model->index(row, 3).data().toString().toStdString();
        return "<no such message>";
    }
};

} // namespace

TEST_F(AssembledStream, ConnectingAStreamPlacesItsWindowsAndFeatureBrowser)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);

    // One maximized sub-window under the stream's title, showing its display.
    ASSERT_EQ(SubWindows().size(), 1);
    EXPECT_EQ(SubWindows()[0]->windowTitle(), Title());
    EXPECT_TRUE(SubWindows()[0]->isMaximized());
    EXPECT_TRUE(SubWindows()[0]->isAncestorOf(Display()));
    // Both analysis docks, hidden, their analyses off.
    ASSERT_EQ(Docks(" - Histogram").size(), 1u);
    ASSERT_EQ(Docks(" - 1D Profile").size(), 1u);
    EXPECT_EQ(Docks(" - Histogram")[0]->windowTitle(), Title() + " - Histogram");
    EXPECT_TRUE(Docks(" - Histogram")[0]->isHidden());
    EXPECT_TRUE(Docks(" - 1D Profile")[0]->isHidden());
    EXPECT_FALSE(stream->GetHistogramController()->IsEnabled());
    EXPECT_FALSE(ui->actionHistogram->isChecked());

    // The stream's browser, console and event table in the panes, the dock titled after it.
    ASSERT_NE(stream->GetFeatureBrowserWidget(), nullptr);
    EXPECT_EQ(CurrentBrowserPage(), stream->GetFeatureBrowserWidget());
    EXPECT_EQ(DockTitle(), Title());
    EXPECT_TRUE(ui->leftMiddleDockWidget->isVisible());
    QWidget* events =
        stream->GetEventController() ? stream->GetEventController()->GetView() : app.Window().GetEventsPlaceholder();
    EXPECT_EQ(ui->eventsStackedWidget->currentWidget(), events);
    if (stream->GetCommandLineView()) {
        EXPECT_EQ(ui->commandLineStackedWidget->currentWidget(), stream->GetCommandLineView());
    }

    EXPECT_EQ(ConsoleSource("Connected to " + Name()), Name());
    EXPECT_TRUE(ui->actionConnect->isChecked());
    EXPECT_FALSE(ui->actionSaveImage->isEnabled()) << "no image has arrived yet";

    // Another row resets the pane; the stream brings its pages back.
    app.Model().SelectItem(app.Model().invisibleRootItem()->child(0));
    EXPECT_EQ(CurrentBrowserPage(), app.Window().GetFeatureBrowserPlaceholder());
    EXPECT_EQ(DockTitle(), "Feature Browser");
    app.Model().SelectItem(stream);
    EXPECT_EQ(CurrentBrowserPage(), stream->GetFeatureBrowserWidget());
    EXPECT_EQ(DockTitle(), Title());
}

// The actions after each step, first as the acquisition's signals leave them, then as a fresh
// selection of the stream sets them: the two must agree.
TEST_F(AssembledStream, TheAcquisitionActionsFollowLiveSnapAndStop)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    TriggeredCamera();
    ASSERT_FALSE(HasFatalFailure());
    struct Step {
        const char* name;
        std::function<void()> act;
        AcquisitionActions expected;
    };
    const std::vector<Step> steps = {
        {"idle", [] {}, {true, false, true, false, true, true}},
        {"live", [&] { ui->actionLive->trigger(); }, {true, true, false, false, false, false}},
        {"stopped after live", [&] { ui->actionLive->trigger(); }, {true, false, true, false, true, true}},
        {"recording", [&] { ui->actionSnap->trigger(); }, {false, false, true, true, false, false}},
        {"recording cancelled", [&] { ui->actionSnap->trigger(); }, {true, false, true, false, true, true}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(Actions(), step.expected);
        Reselect();
        EXPECT_EQ(Actions(), step.expected);
    }
    EXPECT_FALSE(stream->IsLive());
    EXPECT_FALSE(stream->IsRecording());
    EXPECT_TRUE(Contains(app.Messages(), "Sequence acquisition was canceled"));
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to stop image source"));
}

TEST_F(AssembledStream, AFailedLiveLeavesLiveUncheckedWithTheModelsRecord)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    // The producer cannot lock any buffer memory.
    vhkd::vboard::injectFault({"vhldma0_0", vhkd::ioctl::MemoryLockImage, vhkd::status::Unsuccessful, -1, 1000});
    ui->actionLive->trigger();
    EXPECT_FALSE(ui->actionLive->isChecked());
    EXPECT_FALSE(stream->IsLive());
    EXPECT_EQ(ConsoleSource("Error attempting to start acquisition."), Name());
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to open image source while starting live stream."))
        << "the model's record is reported as it is";
    // Once the memory is there again, Live works.
    vhkd::vboard::clearFaults();
    GoLive();
    EXPECT_TRUE(ui->actionLive->isChecked());
}

TEST_F(AssembledStream, SaveImageFollowsTheFirstImageOfTheSelectedStreamOnly)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    // Another stream's first image leaves the action alone, whichever way it is.
    app.Model().SelectItem(device);
    for (bool enabled : {false, true}) {
        ui->actionSaveImage->setEnabled(enabled);
        app.controller->OnFirstImageSet(stream);
        app.controller->OnFirstImageSet(nullptr);
        EXPECT_EQ(ui->actionSaveImage->isEnabled(), enabled);
    }
    app.Model().SelectItem(stream);
    EXPECT_FALSE(ui->actionSaveImage->isEnabled());
    GoLive();
    EXPECT_TRUE(WaitUntil([&] { return ui->actionSaveImage->isEnabled(); }));
    // And the selection remembers it.
    Reselect();
    EXPECT_TRUE(ui->actionSaveImage->isEnabled());
}

TEST_F(AssembledStream, TheBufferCountReachesTheStreamAndTheSelectionShowsItSilently)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    QSpinBox* spin = app.Window().GetBufferCountSpinBox();
    EXPECT_EQ(spin->value(), stream->GetBufferCount());
    spin->setValue(7);
    EXPECT_EQ(stream->GetBufferCount(), 7);
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting set acquisition buffer count"));

    // Selecting sets the spin box without sending the count back.
    QSignalSpy sent(&app.Window(), &kivocapture::BufferCount);
    app.Model().SelectItem(device);
    spin->setValue(9); // the device row's spin box is disabled; the value is the stream's no more
    app.Model().SelectItem(stream);
    EXPECT_EQ(spin->value(), 7);
    EXPECT_EQ(sent.count(), 1); // the 9 only
    EXPECT_EQ(stream->GetBufferCount(), 7) << "a count set while the device was selected reached no stream";

    // A snap records as many frames as there are buffers.
    ui->actionSnap->trigger();
    EXPECT_TRUE(WaitUntil([&] { return !stream->IsRecording(); })) << "the recording did not end";
}

TEST_F(AssembledStream, DisconnectingWhileLiveStopsFirstAndKeepsTheSelection)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    ui->actionConnect->trigger(); // unchecks: disconnect
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);
    EXPECT_TRUE(SubWindows().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return Docks(" - Histogram").empty() && Docks(" - 1D Profile").empty(); }));
    // The closed stream's row of the table.
    EXPECT_TRUE(ui->actionConnect->isEnabled());
    EXPECT_FALSE(ui->actionConnect->isChecked());
    EXPECT_EQ(Actions(), (AcquisitionActions{false, false, false, false, false, false}));
    EXPECT_FALSE(ui->actionSaveImage->isEnabled());
    EXPECT_FALSE(ui->actionSoftware_Trigger->isEnabled());
    EXPECT_FALSE(ui->actionHistogram->isEnabled());
    EXPECT_FALSE(ui->actionFitToDisplay->isEnabled()) << "the closed stream has no display";
    EXPECT_FALSE(ui->actionFullScreen->isEnabled());
    EXPECT_EQ(CurrentBrowserPage(), app.Window().GetFeatureBrowserPlaceholder());
    EXPECT_EQ(ui->featureBrowserStackedWidget->count(), 1) << "the stream's browser left the pane";
    EXPECT_EQ(ui->eventsStackedWidget->currentWidget(), app.Window().GetEventsPlaceholder());
    EXPECT_EQ(DockTitle(), "Feature Browser");
    EXPECT_TRUE(Contains(app.Messages(), "Disconnected from " + app.Model().GetItemName(device)));
    EXPECT_FALSE(Contains(app.Messages(), "Error while attempting to stop acquisition."));
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to open image source while disconnecting"));

    // Connected again: a new maximized sub-window and its pages.
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(SubWindows().size(), 1);
    EXPECT_TRUE(SubWindows()[0]->isMaximized());
    EXPECT_EQ(CurrentBrowserPage(), stream->GetFeatureBrowserWidget());
    GoLive();
}

TEST_F(AssembledStream, ConfigurationFilesAreOfferedOnlyWhileTheDevicesStreamDoesNotAcquire)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    const auto offered = [&] {
        return ui->actionLoadConfiguration->isEnabled() && ui->actionSaveConfiguration->isEnabled();
    };
    app.Model().SelectItem(device);
    EXPECT_TRUE(offered()) << "an open device whose stream is idle";
    app.Model().SelectItem(stream);
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(offered()) << "the live stream's row";
    app.Model().SelectItem(device);
    EXPECT_FALSE(offered()) << "the device row of the live stream";
    app.Model().SelectItem(stream);
    ui->actionLive->trigger(); // stop
    app.Model().SelectItem(device);
    EXPECT_TRUE(offered()) << "the device row once the stream stopped";
}

TEST_F(AssembledStream, ClosingTheLiveDisplayWindowStopsAndClosesTheStreamAndKeepsItSelected)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    app.Model().SelectItem(device);
    ASSERT_EQ(SubWindows().size(), 1);
    SubWindows()[0]->close();
    EXPECT_TRUE(WaitUntil([&] { return SubWindows().isEmpty(); }));
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);
    EXPECT_FALSE(ui->actionLive->isChecked());
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to close image source"));
}

TEST_F(AssembledStream, TheIoEditorOpensOnceAndClosesWithTheStream)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    // The action follows the producer's gate; the command itself opens the editor either way.
    const std::shared_ptr<CTL> tl = device->GetDevice()->GetTL();
    EXPECT_EQ(ui->actionIOEditor->isEnabled(), IsIoControllerCompatible(tl->GetTLVersion(), tl->GetTLVendor()));
    ui->actionIOEditor->setEnabled(true);
    auto editors = [&] {
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == Title() && w != &app.Window())
                ++shown;
        return shown;
    };
    ui->actionIOEditor->trigger();
    ui->actionIOEditor->trigger();
    EXPECT_TRUE(WaitUntil([&] { return editors() == 1; }));
    QTest::qWait(0);
    EXPECT_EQ(editors(), 1);
    EXPECT_FALSE(Contains(app.Messages(), "Failed opening I/O editor"));

    GoLive();
    ui->actionConnect->trigger();
    EXPECT_TRUE(WaitUntil([&] { return editors() == 0; }));
    // The editor's entry goes with it: connected again, the editor opens again.
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(WaitUntil([&] {
        app.controller->OnOpenIOEditor();
        return editors() == 1;
    }));
    EXPECT_FALSE(Contains(app.Messages(), "Failed removing Strixon IO Editor from map"));
}

TEST_F(AssembledStream, ShowAllFeatureBrowsersSwitchesTheTabsOfTheOpenBrowser)
{
    ASSERT_FALSE(ui->actionSimpleFeatureBrowser->isChecked());
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    QTabWidget* tabs = stream->GetFeatureBrowserWidget();
    ASSERT_NE(tabs, nullptr);
    const int all = int(stream->GetFeatureBrowserController()->BrowserCount());
    const int simple = tabs->count();
    EXPECT_GE(simple, 1);
    EXPECT_LT(simple, all) << "the frame grabber and the camera only";

    ui->actionSimpleFeatureBrowser->trigger();
    EXPECT_EQ(tabs->count(), all);
    ui->actionSimpleFeatureBrowser->trigger();
    EXPECT_EQ(tabs->count(), simple);

    // A stream connected while it is on opens with every browser.
    ui->actionSimpleFeatureBrowser->trigger();
    ui->actionConnect->trigger();
    ASSERT_FALSE(stream->IsOpen());
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(stream->GetFeatureBrowserWidget()->count(), all);

    // A browser's context menu, as the model passes it on, offers the same switch.
    CFeatureBrowserController* browser = stream->GetFeatureBrowserController()->GetBrowser(0);
    const std::vector<QString> entries = ReadMenu(
        [&] { emit app.Model().ShowGenICamFeatureBrowserContextMenu(browser, QPoint(2, 2)); },
        ui->actionSimpleFeatureBrowser->text());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), ui->actionSimpleFeatureBrowser->text());
    EXPECT_FALSE(ui->actionSimpleFeatureBrowser->isChecked());
    EXPECT_EQ(stream->GetFeatureBrowserWidget()->count(), simple);
}

TEST_F(AssembledStream, ADeviceOpenedAloneShowsItsFeatureBrowserWhileSelected)
{
    app.Model().SelectItem(device);
    BoxAnswerer keepFirmware(QMessageBox::No);
    ui->actionConnect->trigger();
    ASSERT_TRUE(WaitUntil([&] { return device->IsOpen(); }));
    ASSERT_NE(device->GetFeatureBrowserWidget(), nullptr);
    const QString name = QString::fromStdString(app.Model().GetItemName(device));
    EXPECT_EQ(app.Model().GetSelectedDevice(), device);
    EXPECT_EQ(CurrentBrowserPage(), device->GetFeatureBrowserWidget());
    EXPECT_EQ(DockTitle(), name);
    EXPECT_EQ(ui->eventsStackedWidget->currentWidget(), app.Window().GetEventsPlaceholder());
    EXPECT_LT(device->GetFeatureBrowserWidget()->count(),
              int(device->GetFeatureBrowserController()->BrowserCount()));
    EXPECT_TRUE(SubWindows().isEmpty()) << "a device alone shows no images";

    // An interface resets the pane; the device brings its browser back.
    app.Model().SelectItem(device->QStandardItem::parent());
    EXPECT_EQ(CurrentBrowserPage(), app.Window().GetFeatureBrowserPlaceholder());
    EXPECT_EQ(DockTitle(), "Feature Browser");
    app.Model().SelectItem(device);
    EXPECT_EQ(CurrentBrowserPage(), device->GetFeatureBrowserWidget());
    EXPECT_EQ(DockTitle(), name);

    // Disconnected, its pages leave the panes.
    ui->actionConnect->trigger();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(ui->featureBrowserStackedWidget->count(), 1);
    EXPECT_EQ(DockTitle(), "Feature Browser");
}

// The analysis docks and the sub-window of a stream while images arrive.
TEST_F(AssembledStream, TheLiveDisplaysDocksSelectTheStreamAndCloseAsSwitchOffs)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    ui->actionHistogram->trigger();
    QDockWidget* histogram = Docks(" - Histogram").at(0);
    EXPECT_TRUE(histogram->isVisible());
    EXPECT_TRUE(stream->GetHistogramController()->IsEnabled());

    // A press on the dock selects its stream.
    app.Model().SelectItem(device);
    QTest::mousePress(histogram, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(histogram, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);
    EXPECT_TRUE(ui->actionHistogram->isChecked());
    EXPECT_EQ(Actions(), (AcquisitionActions{true, true, false, false, false, false}));

    // Closing the dock switches the histogram off, also when another row was selected.
    app.Model().SelectItem(device);
    histogram->close();
    EXPECT_TRUE(WaitUntil([&] { return !stream->GetHistogramController()->IsEnabled(); }));
    EXPECT_FALSE(ui->actionHistogram->isChecked());
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);
    EXPECT_FALSE(histogram->isVisible());

    // Tiled, the sub-window leaves the maximized state while acquisition goes on.
    ui->mdiArea->tileSubWindows();
    EXPECT_FALSE(SubWindows().at(0)->isMaximized());
    EXPECT_TRUE(stream->IsLive());
    EXPECT_TRUE(ui->actionLive->isChecked());
    EXPECT_FALSE(Contains(app.Messages(), "Failed enabling histogram"));
}
