// The central controller over the system's producer on the virtual board, driven as the operator
// drives it: the first start, the action states per selection, connecting a device, the device-list
// refresh, the tree's and the console's menus, the tools the program folder and the per-user tool
// folders hold, the layout and settings across closes, and the warning without 3D acceleration.
#include "controller/TreeModel.h"
#include "vh_watchdog.h"
#include "controller/Zoom.h"
#include "controller_test_support.h"
#include "first_rows.h"
#include "producer_fixture.h"

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemInterface.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/ModelItemType.h"
#include "launcher/UtilityTools.h"

#include "vh_file_size_limit.h"
#include "vh_registry.h"
#include "vh_settings_read.h"
#include "vh_staged_folder.h"
#include "vhgfx/d3d9.h"
#include "window/ActionButton.h"
#include "window/DockWidget.h"

#include <QDockWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace capturetest;
namespace fs = std::filesystem;

namespace {

class Controller : public ::testing::Test {
protected:
    // The rows of the full tree: system, its first interface, that one's first device and stream
    // (see first_rows.h).
    QStandardItem* Root() { return app.Model().invisibleRootItem(); }
    QStandardItem* System() { return FirstRowDown(Root(), {"producer"}); }
    QStandardItem* Interface() { return FirstRowDown(Root(), {"producer", "interface"}); }
    CGenTLItemDevice* Device() { return FirstDeviceRow(Root()); }
    CGenTLItemStream* Stream() { return FirstStreamRow(Device()); }

    ProducerFixture producer;
    ControllerHarness app;
};

// The virtual board's key without a board in it: the producer finds no device.
class ControllerWithoutBoards : public Controller {
protected:
    ControllerWithoutBoards()
    {
        vhreg::Key::create(vhreg::Hive::LocalMachine, vhkd::kVirtualBoardKey);
        vhkd::vboard::reload();
    }
};

// The enabled (E/D) and checked (C/U) letters of the actions that the selection sets, in the order
// of the table below.
std::string States(Ui_kivocaptureClass& f, kivocapture& w)
{
    auto ec = [](QAction* a) {
        return std::string(a->isEnabled() ? "E" : "D") + (a->isChecked() ? "C" : "U");
    };
    auto e = [](bool enabled) { return std::string(enabled ? "E" : "D"); };
    return ec(f.actionConnect) + " " + ec(f.actionLive) + " " + ec(f.actionSnap) + " " +
           e(f.actionSoftware_Trigger->isEnabled()) + " " + ec(f.actionHistogram) + " " +
           e(f.actionLineProfile->isEnabled()) + " " + e(w.GetBufferCountSpinBox()->isEnabled()) + " " +
           e(f.actionLoadConfiguration->isEnabled()) + e(f.actionSaveConfiguration->isEnabled()) + " " +
           e(f.actionCloseFile->isEnabled()) + e(f.actionSaveImage->isEnabled()) +
           e(f.actionSaveImageSequence->isEnabled()) + e(f.actionIOEditor->isEnabled()) + " " +
           (f.actionDisplayDisable->isChecked() ? "C" : "U") + " " + e(f.actionZoomIn->isEnabled()) +
           e(f.actionFullScreen->isEnabled());
}

} // namespace

TEST_F(Controller, FirstStartShowsTheWindowFillsTheTreeAndEnablesExactlyTheToolsPresent)
{
    CKivoCaptureController& controller = app.Start();
    EXPECT_TRUE(app.Window().isVisible());
    EXPECT_TRUE(Contains(app.Messages(), "Application started"));
    EXPECT_FALSE(Contains(app.Messages(), "Error restoring application settings"));
    EXPECT_FALSE(Contains(app.Messages(), "Error initializing application"));

    // The first enumeration filled the (simple) tree and its end selected the first stream.
    EXPECT_GT(app.Model().invisibleRootItem()->rowCount(), 0);
    EXPECT_TRUE(WaitUntil([&] { return app.Model().GetSelectedStream() != nullptr; }));
    EXPECT_TRUE(app.Form().refreshDeviceListButton->isEnabled());
    EXPECT_TRUE(app.Form().actionHexPixelValues->isChecked());

    // The program's folder holds our own tools; the outside ones are nowhere.
    Ui_kivocaptureClass& f = app.Form();
    EXPECT_TRUE(f.actionTraceDesk->isEnabled());
    EXPECT_TRUE(f.actionGenTL_Producer_CL_Setup->isEnabled());
    EXPECT_TRUE(f.actionSystemInfo->isEnabled());
    EXPECT_FALSE(f.actionBandwidthTest->isEnabled());
    EXPECT_FALSE(f.actionFlashProgramming->isEnabled());
    EXPECT_FALSE(f.actionZnxSettings->isEnabled());

    // A per-user tool folder that holds the bandwidth test enables it.
    vhtest::ScopedTempDir tools("kivo-tools");
    std::ofstream(tools.path() / kBandwidthTestTool) << "#!/bin/sh\n";
    QSettings().setValue(kToolSearchPathKey, QString::fromStdString(tools.str()));
    controller.UpdateUtilityActions();
    EXPECT_TRUE(f.actionBandwidthTest->isEnabled());
    EXPECT_FALSE(f.actionFlashProgramming->isEnabled());

    // One picture of the window for people to look at (not compared: fonts differ).
    const fs::path output = fs::path(VH_TEST_OUTPUT);
    fs::create_directories(output);
    EXPECT_TRUE(app.Window().grab().save(QString::fromStdString((output / "kivocapture.png").string())));
}

// A refresh that lists no device fails a test that asks the fixture for one of the tree's rows with a
// word of what is missing, instead of ending the test program.
TEST_F(ControllerWithoutBoards, AskingForATreeRowFailsWithAWordWhenNoDeviceIsListed)
{
    app.Start();
    app.controller->OnTreeViewFull(true);
    const std::function<void()> asks[] = {[&] { Interface(); }, [&] { Device(); }, [&] { Stream(); }};
    for (const auto& ask : asks) {
        try {
            ask();
            ADD_FAILURE() << "a device was listed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("(the refresh found no device)"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(Controller, TheSelectionSetsTheActionStates)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    c.OnTreeViewFull(true);
    ASSERT_NE(Device(), nullptr);
    ASSERT_NE(Stream(), nullptr);
    //                         Connect Live Snap Trg Hist Line Buf Cfg CFSI Dis Zoom/Full
    const std::string nothing = "DU DU DU D DU D D DD DDDD U DD";
    const struct {
        const char* what;
        std::function<void()> select;
        std::string states;
    } cases[] = {
        {"system", [&] { app.Model().SelectItem(System()); }, nothing},
        {"interface", [&] { app.Model().SelectItem(Interface()); }, nothing},
        {"nothing usable", [&] { c.OnItemOtherSelected(); }, nothing},
        {"closed device", [&] { app.Model().SelectItem(Device()); }, "EU DU DU D DU D D DD DDDD U DD"},
        {"closed stream", [&] { app.Model().SelectItem(Stream()); }, "EU DU DU D DU D D DD DDDD U DD"},
    };
    for (const auto& k : cases) {
        // Enable and check everything first: the selection alone must set each state.
        for (QAction* a : app.Window().findChildren<QAction*>()) {
            a->setEnabled(true);
            if (a->isCheckable())
                a->setChecked(false);
        }
        k.select();
        EXPECT_EQ(States(app.Form(), app.Window()), k.states) << k.what;
    }
    // An interface resets the feature-browser pane to its default page and title.
    app.Model().SelectItem(Interface());
    EXPECT_EQ(app.Form().leftMiddleDockWidget->windowTitle(), "Feature Browser");
    EXPECT_EQ(app.Form().featureBrowserStackedWidget->currentWidget(),
              app.Window().GetFeatureBrowserPlaceholder());
    // The tree follows the selection.
    EXPECT_EQ(app.Model().itemFromIndex(static_cast<QSortFilterProxyModel*>(app.Form().treeView->model())
                                            ->mapToSource(app.Form().treeView->currentIndex())),
              Interface());
}

TEST_F(Controller, ConnectOpensTheSelectedDeviceAndDisconnectClosesItAgain)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    c.OnTreeViewFull(true);
    app.Model().SelectItem(Device());
    const std::string name = app.Model().GetItemName(Device());

    // A firmware question, should the board's firmware differ from the library's, is declined.
    BoxAnswerer keepFirmware(QMessageBox::No);
    app.Form().actionConnect->trigger(); // checks it and emits Connect(true)
    ASSERT_TRUE(WaitUntil([&] { return Device()->IsOpen(); }));
    EXPECT_EQ(app.Model().GetSelectedDevice(), Device());
    EXPECT_TRUE(app.Form().actionConnect->isChecked());
    EXPECT_TRUE(app.Form().actionLoadConfiguration->isEnabled());

    // The tree's menu of an open device offers the configuration and the camera description.
    const std::vector<QString> open = ReadMenu([&] { c.OnTreeViewContextMenu(QPoint(2, 2)); });
    EXPECT_EQ(open, (std::vector<QString>{"Refresh Device List", "Show Full Hardware Model", "|",
                                          "Connect/Disconnect", "Save Configuration As...",
                                          "Load Configuration", "Save Camera XML"}));

    app.Form().actionConnect->trigger(); // unchecks it: Connect(false)
    ASSERT_TRUE(WaitUntil([&] { return !Device()->IsOpen(); }));
    EXPECT_FALSE(app.Form().actionConnect->isChecked());
    EXPECT_EQ(app.Model().GetSelectedDevice(), Device());
    EXPECT_TRUE(Contains(app.Messages(), "Disconnected from " + name));
    EXPECT_FALSE(app.Form().actionLoadConfiguration->isEnabled());
}

TEST_F(Controller, TheTreeMenuOffersWhatTheSelectedRowAllows)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    c.OnTreeViewFull(true);
    const std::vector<QString> head{"Refresh Device List", "Show Full Hardware Model"};
    app.Model().SelectItem(Device());
    std::vector<QString> closedDevice = head;
    closedDevice.insert(closedDevice.end(), {"|", "Connect/Disconnect"});
    EXPECT_EQ(ReadMenu([&] { c.OnTreeViewContextMenu(QPoint(1, 1)); }), closedDevice);
    app.Model().SelectItem(Stream());
    EXPECT_EQ(ReadMenu([&] { c.OnTreeViewContextMenu(QPoint(1, 1)); }), closedDevice);
    app.Model().SelectItem(Interface());
    std::vector<QString> interface = head;
    interface.push_back("|");
    EXPECT_EQ(ReadMenu([&] { c.OnTreeViewContextMenu(QPoint(1, 1)); }), interface);
    dynamic_cast<CGenTLItemInterface*>(Interface())->SetFirmwareMismatch(true);
    interface.push_back("Flash Programming");
    EXPECT_EQ(ReadMenu([&] { c.OnTreeViewContextMenu(QPoint(1, 1)); }), interface);
}

TEST_F(Controller, TheConsoleMenuClearsAndCopies)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    CConsoleController& console = c.GetConsole();
    // No console: no menu.
    EXPECT_TRUE(ReadMenu([&] { c.OnShowConsoleContextMenu(nullptr, QPoint(1, 1)); }).empty());
    EXPECT_EQ(ReadMenu([&] { c.OnShowConsoleContextMenu(&console, QPoint(1, 1)); }),
              (std::vector<QString>{"Clear", "Copy to Clipboard"}));
    ASSERT_FALSE(app.Messages().empty());
    ReadMenu([&] { c.OnShowConsoleContextMenu(&console, QPoint(1, 1)); }, "Clear");
    EXPECT_TRUE(app.Messages().empty());
}

TEST_F(Controller, AutomaticRefreshRunsOneSecondAfterTheLastAndNeverBesideTheManualOne)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    QSignalSpy refreshing(&app.Model(), &CGenTLModel::RefreshingModel);
    app.Form().autoRefreshCheckBox->setChecked(true); // AutoRefreshDeviceList(true)
    EXPECT_FALSE(app.Form().refreshDeviceListButton->isEnabled());
    EXPECT_FALSE(app.Form().actionRefresh_Device_List->isEnabled());
    // The manual command does nothing while the automatic one is on.
    c.OnRefreshDeviceList();
    EXPECT_TRUE(app.Form().autoRefreshCheckBox->isEnabled());
    // Two automatic rounds, each a second after the previous one ended.
    EXPECT_TRUE(WaitUntil([&] { return refreshing.count() >= 2; }, 10));
    app.Form().autoRefreshCheckBox->setChecked(false);
    EXPECT_TRUE(WaitUntil([&] { return app.Form().refreshDeviceListButton->isEnabled(); }, 5));
    const int rounds = refreshing.count();
    QTest::qWait(1500);
    EXPECT_EQ(refreshing.count(), rounds) << "a refresh ran after the automatic refresh was switched off";
}

TEST_F(Controller, SaveLayoutThenRestoreLayoutBringsTheDocksBack)
{
    app.Start();
    CKivoCaptureController& c = *app.controller;
    QDockWidget* console = app.Form().bottomDockWidget;
    ASSERT_TRUE(console->isVisible());
    // Restore before any Save changes nothing.
    c.OnRestoreLayout();
    EXPECT_TRUE(console->isVisible());
    EXPECT_FALSE(fs::exists(app.WorkFolder().path() / "DefaultSettings"));

    c.OnSaveLayout();
    EXPECT_TRUE(fs::exists(app.WorkFolder().path() / "DefaultSettings"));
    console->hide();
    app.Form().leftTopDockWidget->setFloating(true);
    c.OnRestoreLayout();
    EXPECT_TRUE(console->isVisible());
    EXPECT_FALSE(app.Form().leftTopDockWidget->isFloating());
}

TEST_F(Controller, ClosingWaitsForTheRunningEnumerationAndStoresTheSettings)
{
    app.Start();
    app.Form().leftTopDockWidget->hide();
    // A slow operation that runs on for a while, as a long enumeration would.
    auto slow = std::make_unique<CSlowOperationCount>();
    std::atomic<bool> ended{false};
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // Said before the operation ends, so that a close that waited for it always sees it.
        ended = true;
        slow.reset();
    });
    app.controller->OnRefreshDeviceList();
    app.Window().close();
    const bool endedBeforeClose = ended;
    release.join();
    EXPECT_TRUE(endedBeforeClose) << "the close returned while the operation still ran";
    EXPECT_EQ(CSlowOperation::GetInstance()->m_operationCount, 0);

    QSettings settings;
    EXPECT_FALSE(settings.value("mainwindow/geometry").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("mainwindow/state").toByteArray().isEmpty());
    EXPECT_FALSE(settings.value("preferences/data").toString().isEmpty());
    // A second close event only accepts.
    app.Window().close();
    app.controller.reset();

    // The next start comes back in the stored layout.
    app.Start();
    EXPECT_FALSE(app.Form().leftTopDockWidget->isVisible());
    EXPECT_FALSE(Contains(app.Messages(), "Error restoring application settings"));
}

// Quitting under a file-size limit below the settings file's size (SIGXFSZ ignored, as the program
// does): the earlier settings file stays whole, nothing else is left beside it, the failure is
// reported with the file and the reason, and the program's exit status will say it. The next start
// comes back in the earlier layout.
TEST_F(Controller, AQuitThatCannotSaveTheSettingsKeepsTheEarlierFileAndSaysSo)
{
    app.Start();
    app.Close(); // a complete settings file, as an earlier run leaves it
    const QString file = QSettings().fileName();
    const std::string earlier = vhtest::readFile(file.toStdString());
    ASSERT_GT(earlier.size(), 200u);

    app.Start();
    app.Form().leftTopDockWidget->hide();
    {
        vhtest::ScopedFileSizeLimit limit(150);
        ASSERT_TRUE(limit.ok());
        app.Window().close();
    }
    EXPECT_EQ(vhtest::readFile(file.toStdString()), earlier) << "the earlier settings file stays whole";
    EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Error storing application settings"),
              "The settings file " + file.toStdString() + " could not be saved: " + std::strerror(EFBIG) +
                  ". It was left as it was.");
    EXPECT_TRUE(app.controller->ClosedWithoutSettings());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(file.toStdString()).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{fs::path(file.toStdString()).filename().string()});
    app.controller.reset();

    app.Start();
    EXPECT_TRUE(app.Form().leftTopDockWidget->isVisible()) << "the earlier layout";
    EXPECT_FALSE(Contains(app.Messages(), "Error restoring application settings"));
}

// The user's settings file, the organization's and the saved layout are pipes (or a device): none is
// opened, the program starts with its defaults and says why, restoring the layout says why, and the
// quit refuses to save over a pipe and says so. A program that waited in a pipe is let go (a writer
// opens and closes each pipe) after a generous deadline, and the row fails.
TEST_F(Controller, SettingsFilesThatAreNoRegularFilesAreNotReadAndTheProgramStarts)
{
    const QStringList userFiles = vhfile::UserSettingsFiles();
    ASSERT_EQ(userFiles.size(), 2);
    struct Case {
        const char* what;
        std::vector<std::string> pipes;
        std::string device;
    } cases[] = {
        {"the user's file", {userFiles[0].toStdString()}, ""},
        {"the organization's file and the layout",
         {userFiles[1].toStdString(), (app.WorkFolder().path() / "DefaultSettings").string()},
         ""},
        {"the user's file a link to a device", {}, userFiles[0].toStdString()},
    };
    for (const Case& c : cases) {
        for (const QString& file : userFiles)
            fs::remove(file.toStdString()); // what the quit before saved
        for (const std::string& pipe : c.pipes) {
            fs::create_directories(fs::path(pipe).parent_path());
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
        }
        if (!c.device.empty()) {
            fs::create_directories(fs::path(c.device).parent_path());
            fs::create_symlink("/dev/zero", c.device);
        }
        vhtest::PipeRelease release(c.pipes);
        app.Start();
        EXPECT_TRUE(app.Window().isVisible()) << c.what;
        EXPECT_TRUE(Contains(app.Messages(), "Application started")) << c.what;
        const std::string refused = c.device.empty() ? c.pipes.front() : c.device;
        EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Error restoring application settings"),
                  "The settings file " + refused + " was not read: it is not a regular file.")
            << c.what;
        app.controller->OnRestoreLayout();
        EXPECT_EQ(Contains(app.Messages(), "Error restoring layout"), c.pipes.size() == 2) << c.what;
        // A pipe in the user file's place is not saved over; the quit says so.
        app.Window().close();
        EXPECT_EQ(Contains(app.Messages(), "Error storing application settings"),
                  refused == userFiles[0].toStdString() && c.device.empty())
            << c.what;
        app.controller.reset();
        EXPECT_FALSE(release.finish()) << c.what << ": the program waited in a pipe";
        for (const std::string& pipe : c.pipes) {
            EXPECT_TRUE(fs::is_fifo(pipe)) << pipe;
            fs::remove(pipe);
        }
        if (!c.device.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.device));
            fs::remove(c.device);
        }
    }
}

// The per-user store falls back on the system-wide files of every system configuration folder: a
// pipe there (the application's or the organization's file, in the first folder or a later one) is
// not read either, and the program starts and says which file it did not read. A start that waited
// in a pipe is let go after a generous deadline, and the row fails.
TEST_F(Controller, SystemWideSettingsFilesThatArePipesAreNotReadEither)
{
    vhtest::ScopedTempDir system("kivo-system-settings");
    const fs::path first = system.path() / "first";
    const fs::path later = system.path() / "later";
    vhtest::ScopedEnv folders("XDG_CONFIG_DIRS", first.string() + ":" + later.string());
    for (const fs::path& pipe : {first / "Varnholt.conf", later / "Varnholt" / "KivoCapture.conf"}) {
        fs::create_directories(pipe.parent_path());
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
        vhtest::PipeRelease release({pipe});
        app.Start();
        EXPECT_TRUE(app.Window().isVisible()) << pipe;
        EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Error restoring application settings"),
                  "The settings file " + pipe.string() + " was not read: it is not a regular file.");
        app.controller.reset();
        EXPECT_FALSE(release.finish()) << pipe << ": the program waited in a pipe";
        fs::remove(pipe);
    }
}

// An image-sequence save killed before its publish left its hidden staging folder in the last image
// folder: the next start removes it, and leaves a save that is still under way alone.
TEST_F(Controller, TheStartClearsWhatKilledSequenceSavesLeftInTheLastImageFolder)
{
    vhtest::ScopedTempDir images("kivo-images");
    vhfile::StagedFolder running((images.path() / "running").string());
    ASSERT_TRUE(running.Open());
    const fs::path dead = images.path() / ".kc-0123456789ab.part";
    fs::create_directories(dead);
    std::ofstream(dead / "frame_0001.tif") << "half a sequence";
    QSettings().setValue("file/last_dir_image", QString::fromStdString(images.str()));
    app.Start();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::is_directory(running.Path()));
    EXPECT_TRUE(running.Publish());
}

TEST_F(Controller, ACorruptPreferencesTextIsReportedAndTheWindowStillShows)
{
    QSettings().setValue("preferences/data", "not a feature bag");
    app.Start();
    EXPECT_TRUE(app.Window().isVisible());
    EXPECT_TRUE(Contains(app.Messages(), "Error restoring application settings"));
    EXPECT_TRUE(Contains(app.Messages(), "Application started"));
}

// Help > System Information runs the report program beside the application. A report that cannot
// be written or shown reaches the console with the report program's own words: the path and the
// reason, or the editor that did not start.
TEST_F(Controller, ASystemReportThatFailsIsShownWithItsReason)
{
    app.Start();
    const std::string failed = "System Information Tool failed";
    auto details = [&] {
        std::vector<std::string> all;
        QAbstractItemModel* model = app.controller->GetConsole().GetTableView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 4).data().toString().toStdString() == failed)
                all.push_back(model->index(row, 5).data().toString().toStdString());
        return all;
    };
    vhtest::ScopedTempDir work("kivo-report");
    std::ofstream(work.path() / "plain-file") << "in the way";
    const std::string blocked = work.str() + "/plain-file/Documents";
    {
        vhtest::ScopedEnv documents("XDG_DOCUMENTS_DIR", blocked);
        app.controller->OnSystemInfo();
    }
    ASSERT_TRUE(WaitUntil([&] { return details().size() == 1; })) << "the failed report was not shown";
    EXPECT_NE(details()[0].find("\"" + blocked + "/vh_sysinfo.txt\""), std::string::npos) << details()[0];
    EXPECT_NE(details()[0].find(std::strerror(ENOTDIR)), std::string::npos) << details()[0];

    // The report is written, but the editor does not start.
    vhreg::Key::create(vhreg::Hive::CurrentUser, "Software\\Varnholt\\vh_sysinfo")
        ->setString("TextEditorCommand", "no-such-editor-of-ours");
    {
        vhtest::ScopedEnv documents("XDG_DOCUMENTS_DIR", work.str() + "/Documents");
        app.controller->OnSystemInfo();
    }
    ASSERT_TRUE(WaitUntil([&] { return details().size() == 2; })) << "the editor's failure was not shown";
    const std::vector<std::string> both = details();
    EXPECT_EQ(std::count_if(both.begin(), both.end(),
                            [](const std::string& d) {
                                return d.find("Could not start the text editor \"no-such-editor-of-ours\"") !=
                                       std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(both);
    EXPECT_TRUE(fs::exists(work.path() / "Documents/vh_sysinfo.txt"));
}

TEST_F(Controller, AToolFoundNowhereIsReportedWithTheCouldntFindDetails)
{
    app.Start();
    app.controller->OnBandwidthTest();
    EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Error attempting to start Bandwidth Test"),
              "Couldn't find ratecheck_x64 in any of the directories searched.");
    app.controller->OnZnxSettings();
    EXPECT_TRUE(Contains(app.Messages(), "Error attempting to start ZNX Settings Editor"));
}

TEST_F(Controller, WithoutAccelerationTheFirstDisplayWarnsOnceAndTheTickedBoxStaysAway)
{
    vhreg::Key::create(vhreg::Hive::LocalMachine, vhgfx::kVirtualGraphicsKey)->setDword("Adapters", 0);
    const std::string warning =
        "KivoCapture has detected that your graphics card does not support 3D "
        "acceleration.Please check the GPU's capabilities and that the graphics driver is "
        "up-to-date.\nYou can continue without 3D acceleration, but the display update may "
        "be slower and full screen mode will not be available.";
    {
        app.Start();
        BoxAnswerer answer(QMessageBox::Ok, true);
        emit app.Window().FirstDisplayCreated();
        emit app.Window().FirstDisplayCreated();
        const std::vector<std::string> messages = app.Messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1);
        ASSERT_EQ(answer.boxes.size(), 1u);
        EXPECT_EQ(answer.boxes[0].title, "GPU Information");
        EXPECT_EQ(answer.boxes[0].text.toStdString(), warning);
        EXPECT_TRUE(answer.boxes[0].hadCheckBox);
        EXPECT_FALSE(QSettings().value("initialisation/prompt_2DAdapter_warning", true).toBool());
        app.Close();
    }
    app.Start();
    BoxAnswerer answer(QMessageBox::Ok);
    emit app.Window().FirstDisplayCreated();
    const std::vector<std::string> messages = app.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1);
    EXPECT_TRUE(answer.boxes.empty());
}

TEST_F(Controller, BoardInformationAndAboutOpenTheirDialogs)
{
    app.Start();
    int boards = -1;
    EXPECT_EQ(CloseNextDialog([&] { app.Form().actionBoardInformation->trigger(); },
                              [&](QDialog* d) { boards = d->findChild<QTreeView*>()->model()->rowCount(); }),
              "CBoardInfoView");
    EXPECT_EQ(boards, 1);
    for (int opening = 0; opening < 2; ++opening) {
        int rows = -1;
        EXPECT_EQ(
            CloseNextDialog([&] { app.Form().actionAbout->trigger(); },
                            [&](QDialog* d) { rows = d->findChild<QTableView*>()->model()->rowCount(); }),
            "CAboutDialogView");
        // GenICam and Qt, then our modules and the producer.
        EXPECT_GE(rows, 3);
    }
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to show board information"));
}

TEST(ZoomStepper, StepsOfTwoAroundOneHundredPercent)
{
    const CZoom_Inc zoom(2);
    const struct {
        int from, next, previous;
    } cases[] = {{1, 2, -2}, {0, 2, -2}, {-1, 2, -2}, {2, 4, 0}, {-2, 0, -4}, {6, 8, 4}, {999, 1001, 997}};
    for (const auto& c : cases) {
        EXPECT_EQ(zoom.Next(c.from), c.next) << c.from;
        EXPECT_EQ(zoom.Previous(c.from), c.previous) << c.from;
    }
}

TEST(TreeProxy, SortingLeavesTheModelsOrder)
{
    QStandardItemModel model;
    for (const char* text : {"b", "c", "a"})
        model.appendRow(new QStandardItem(text));
    CTreeModel proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        proxy.sort(0, order);
        QStringList seen;
        for (int row = 0; row < proxy.rowCount(); ++row)
            seen << proxy.index(row, 0).data().toString();
        EXPECT_EQ(seen, (QStringList{"b", "c", "a"}));
    }
}
