// Journeys a new user takes through the assembled controller over the system's producer on the
// virtual board: quitting after a command feature ran, the event table's own check boxes and counts
// while Live runs, the stream's enumerations as the feature browser names them, a configuration
// file that restores the camera, and the window layout kept across a restart.
#include "assembled_fixture.h"
#include "model_support.h"

#include "Events/EventController.h"
#include "Events/EventModel.h"
#include "Events/EventTableView.h"
#include "controllers/FeatureBrowserController.h"
#include "controllers/FeatureBrowserFilterModel.h"
#include "controllers/GenICamFeatureBrowserController.h"
#include "editors/EditorDialog.h"
#include "model/FeatureBrowserModel.h"
#include "views/FeatureBrowserView.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "vh_virtual_acquisition.h"
#include "znx_ids.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

using namespace capturetest;
namespace fs = std::filesystem;

namespace {

// Ends the whole test program when a step of the GUI thread does not return in time: a hung step
// leaves no thread that could report the failure otherwise.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what) : what_(std::move(what))
    {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "Watchdog: %s\n", what_.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

class AssembledJourney : public AssembledWithStream {
protected:
    explicit AssembledJourney(bool mapCamera = false) : AssembledWithStream(mapCamera) {}
    CDevice& Opened() { return *stream->GetDevice()->GetDevice()->GetDevice(); }
    GenApi::CNodeMapRef StreamMap() { return stream->GetStream()->GetNodemap(); }

    // The browser whose model holds the feature.
    CFeatureBrowserController* BrowserOf(const std::string& feature)
    {
        CGenICamFeatureBrowserController* browsers = stream->GetFeatureBrowserController();
        for (size_t b = 0; browsers && b < browsers->BrowserCount(); ++b)
            if (featuretest::ItemOf(*browsers->GetBrowser(b)->GetModel(), feature))
                return browsers->GetBrowser(b);
        return nullptr;
    }

    // The event table and the row of the event whose name ends with the text (spaces ignored).
    CEventModel* Events() { return stream->GetEventController()->GetEventModel(); }
    int EventRow(const QString& name)
    {
        CEventModel* model = Events();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 1).data().toString().remove(QLatin1Char(' ')).endsWith(name))
                return r;
        return -1;
    }
    Qt::CheckState Ticked(int row)
    {
        return Qt::CheckState(Events()->index(row, 0).data(Qt::CheckStateRole).toInt());
    }
    quint64 Count(int row) { return Events()->index(row, 3).data().toULongLong(); }
    // The docks the user sees: shown, and not behind another dock's tab.
    std::vector<QString> InFront()
    {
        std::vector<QString> shown;
        for (QDockWidget* dock : app.Window().findChildren<QDockWidget*>())
            if (dock->isVisible() && !dock->visibleRegion().isEmpty())
                shown.push_back(dock->objectName());
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    static std::string Joined(const std::vector<QString>& names)
    {
        std::string text;
        for (const QString& name : names)
            text += name.toStdString() + " ";
        return text;
    }
    static std::string Joined(const std::vector<std::string>& texts)
    {
        std::string text;
        for (const std::string& line : texts)
            text += "\n  " + line;
        return text;
    }
    std::vector<std::string> MessagesStartingWith(const std::string& start)
    {
        std::vector<std::string> found;
        for (const std::string& message : app.Messages())
            if (message.rfind(start, 0) == 0)
                found.push_back(message);
        return found;
    }
};

} // namespace

// The Execute button of a command opens in a small dialog titled with the command's name, and closing the
// main window after it ran returns: no lock is left behind for the feature browser's refresh, nor does the
// close wait for it.
TEST_F(AssembledJourney, QuittingAfterACommandFeatureRanEndsTheClose)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    ui->actionSimpleFeatureBrowser->trigger(); // every module's tab, the Stream's among them
    CFeatureBrowserController* browser = BrowserOf("TestEventGenerate");
    ASSERT_NE(browser, nullptr);
    QTabWidget* tabs = stream->GetFeatureBrowserWidget();
    tabs->setCurrentWidget(browser->GetView());
    browser->GetVisibilityActions()->actions()[2]->trigger(); // Guru
    QTreeView* tree = browser->GetView()->GetTreeView();
    tree->expandAll();
    CFeatureBrowserModelItem* item = featuretest::ItemOf(*browser->GetModel(), "TestEventGenerate");
    const QModelIndex cell = browser->GetFilterModel()->mapFromSource(item->index());
    ASSERT_TRUE(cell.isValid());
    // Editable once the browser's first pass has read the command's access mode.
    ASSERT_TRUE(WaitUntil([&] { return (cell.flags() & Qt::ItemIsEditable) != 0; }));
    tree->scrollTo(cell);
    tree->setCurrentIndex(cell);
    tree->edit(cell);
    QPushButton* button = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        button = tree->findChild<QPushButton*>("FeatureDelegateCommandButton");
        return button && button->isVisible();
    }));
    auto* dialog = qobject_cast<CEditorDialog*>(button->window());
    ASSERT_NE(dialog, nullptr) << "the button opened outside its dialog";
    EXPECT_EQ(dialog->windowTitle(), item->GetFeatureData().GetDisplayName());
    EXPECT_FALSE(dialog->windowTitle().isEmpty());
    button->click();
    // The browser's Refresh: its pass reads the stream's node map on the refresh thread, and ends
    // while the button is still there.
    QSignalSpy refreshed(browser->GetModel(), &CFeatureBrowserModel::RefreshDone);
    emit browser->GetView()->RefreshClicked();
    EXPECT_TRUE(WaitUntil([&] { return refreshed.count() > 0; }))
        << "the refresh waits for the node map's lock; running operations: "
        << CSlowOperation::GetInstance()->m_operationCount;
    EXPECT_EQ(tree->indexWidget(cell), dialog);

    QElapsedTimer closing;
    closing.start();
    {
        Watchdog watchdog(std::chrono::seconds(120),
                          "closing the main window after a command did not return");
        app.Window().close();
    }
    EXPECT_LT(closing.elapsed(), 60000);
    const std::vector<std::string> stopped = MessagesStartingWith("Stopped waiting for");
    EXPECT_TRUE(stopped.empty()) << "the close had to give up waiting: " << stopped.front();
}

namespace {

// Counts the times a window is hidden and moved.
class WindowChanges : public QObject {
public:
    explicit WindowChanges(QWidget* widget) { widget->installEventFilter(this); }
    int hidden = 0;
    int moved = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        hidden += event->type() == QEvent::Hide;
        moved += event->type() == QEvent::Move;
        return false;
    }
};

} // namespace

// The first run of the test-event command makes the event's data readable, and the browser shows its row:
// the command's dialog stays open where it opened, never hidden (a window shown again goes behind the one
// the user works in), as the editor of the command's cell, and the other rows of the tree stay as they were.
TEST_F(AssembledJourney, ACommandWhoseEventAddsARowKeepsItsDialogOpenAndInFront)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    ui->actionSimpleFeatureBrowser->trigger();
    CFeatureBrowserController* browser = BrowserOf("TestEventGenerate");
    ASSERT_NE(browser, nullptr);
    stream->GetFeatureBrowserWidget()->setCurrentWidget(browser->GetView());
    browser->GetVisibilityActions()->actions()[2]->trigger(); // Guru
    QTreeView* tree = browser->GetView()->GetTreeView();
    tree->expandAll();
    CFeatureBrowserFilterModel* shown = browser->GetFilterModel();
    CFeatureBrowserModelItem* item = featuretest::ItemOf(*browser->GetModel(), "TestEventGenerate");
    CFeatureBrowserModelItem* data = featuretest::ItemOf(*browser->GetModel(), "EventTest");
    ASSERT_NE(data, nullptr);
    const auto cell = [&] { return shown->mapFromSource(item->index()); };
    ASSERT_TRUE(WaitUntil([&] { return (cell().flags() & Qt::ItemIsEditable) != 0; }, 120));
    ASSERT_FALSE(shown->mapFromSource(data->index()).isValid()) << "no test event has come yet";
    // The user asked for the test event's notice.
    GenApi::CNodeMapRef map = StreamMap();
    GenApi::CEnumerationPtr(map._GetNode("EventSelector"))->FromString("Test");
    GenApi::CEnumerationPtr(map._GetNode("EventNotification"))->FromString("On");
    // The names of the rows shown, in tree order.
    const std::function<void(const QModelIndex&, std::vector<std::string>&)> rows =
        [&](const QModelIndex& parent, std::vector<std::string>& names) {
            for (int r = 0; r < shown->rowCount(parent); ++r) {
                const QModelIndex row = shown->index(r, 0, parent);
                names.push_back(row.data().toString().toStdString());
                rows(row, names);
            }
        };
    std::vector<std::string> before;
    rows(QModelIndex(), before);

    tree->scrollTo(cell());
    tree->setCurrentIndex(cell());
    tree->edit(cell());
    QPushButton* button = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            button = tree->findChild<QPushButton*>("FeatureDelegateCommandButton");
            return button && button->isVisible();
        },
        120));
    QPointer<CEditorDialog> dialog = qobject_cast<CEditorDialog*>(button->window());
    ASSERT_FALSE(dialog.isNull());
    QCoreApplication::processEvents(); // the window system's placement of the new window
    const QPoint opened = dialog->pos();
    WindowChanges changes(dialog);

    button->click();
    ASSERT_TRUE(WaitUntil([&] { return shown->mapFromSource(data->index()).isValid(); }, 120))
        << "the test event's data is shown once it came";
    // Whatever the view does with the new row, it has done it once the browser's next pass ends.
    QSignalSpy refreshed(browser->GetModel(), &CFeatureBrowserModel::RefreshDone);
    emit browser->GetView()->RefreshClicked();
    ASSERT_TRUE(WaitUntil([&] { return refreshed.count() > 0; }, 120));
    QCoreApplication::processEvents();

    ASSERT_FALSE(dialog.isNull()) << "the dialog was closed";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(tree->indexWidget(cell()), dialog.data()) << "the dialog is the command cell's editor";
    EXPECT_EQ(changes.hidden, 0) << "the dialog was hidden and shown again";
    EXPECT_EQ(changes.moved, 0) << "the dialog was moved";
    EXPECT_EQ(dialog->pos(), opened) << "the dialog moved away from where it opened";
    std::vector<std::string> after;
    rows(QModelIndex(), after);
    std::vector<std::string> added;
    for (const std::string& name : after)
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(name);
    std::vector<std::string> kept;
    for (const std::string& name : after)
        if (std::find(added.begin(), added.end(), name) == added.end())
            kept.push_back(name);
    EXPECT_EQ(kept, before) << "the rows shown before stay, in their order";
    EXPECT_NE(std::find(added.begin(), added.end(), data->GetFeatureData().GetDisplayName().toStdString()),
              added.end())
        << Joined(added);
    // A second run leaves everything as it is.
    QSignalSpy again(browser->GetModel(), &CFeatureBrowserModel::RefreshDone);
    button->click();
    emit browser->GetView()->RefreshClicked();
    ASSERT_TRUE(WaitUntil([&] { return again.count() > 0; }, 120));
    QCoreApplication::processEvents();
    ASSERT_FALSE(dialog.isNull());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(changes.hidden, 0);
    EXPECT_EQ(changes.moved, 0);
    EXPECT_EQ(dialog->pos(), opened);
}

// A close waits for running slow operations, but not for ever: it then says what it stopped
// waiting for, and goes on.
TEST_F(AssembledJourney, TheCloseStopsWaitingAfterItsBoundAndSaysForWhat)
{
    auto running = std::make_unique<CSlowOperationCount>();
    {
        Watchdog watchdog(std::chrono::seconds(120), "closing the main window waited for ever");
        app.Window().close();
    }
    const std::vector<std::string> said = MessagesStartingWith("Stopped waiting for");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("1 running operation"), std::string::npos) << said[0];
    running.reset();
}

// With FrameLost ticked and frames lost while Live runs, the counts rise and the stream's feature
// browser reads the event's data without an error.
TEST_F(AssembledJourney, FrameLostTickedDuringLiveCountsWithoutAnError)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    const int row = EventRow("FrameLost");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(Events()->setData(Events()->index(row, 0), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(Ticked(row), Qt::Checked);
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    CFeatureBrowserController* browser = BrowserOf("EventFrameLost");
    ASSERT_NE(browser, nullptr);
    CFeatureBrowserModelItem* item = featuretest::ItemOf(*browser->GetModel(), "EventFrameLost");
    for (quint64 lost = 1; lost <= 3; ++lost) {
        ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_LOST), 0u);
        EXPECT_TRUE(WaitUntil([&] { return Count(row) >= lost; })) << Count(row) << " counted";
    }
    // The browser refreshes the data feature once its event arrived: it reads the event's identifier.
    EXPECT_TRUE(WaitUntil([&] {
        return item->data(Qt::DisplayRole).toString() == "32771" ||
               !MessagesStartingWith("Failed refreshing feature").empty();
    }));
    EXPECT_EQ(item->data(Qt::DisplayRole).toString().toStdString(), "32771");
    const std::vector<std::string> failed = MessagesStartingWith("Failed refreshing feature");
    EXPECT_TRUE(failed.empty()) << failed.front();
    try {
        EXPECT_EQ(GenApi::CIntegerPtr(StreamMap()._GetNode("EventFrameLost"))->GetValue(), 0x8003);
    } catch (const GenICam::GenericException& e) {
        ADD_FAILURE() << e.GetDescription();
    }
    ui->actionLive->trigger();
}

// The Test row is ticked as the others are, by itself and by "Enable all events", the ticks show
// at once, and each Test Event Generate counts once, stopped and during Live.
TEST_F(AssembledJourney, TheTestEventIsTickedAndCountedAsTheOthersAre)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    const int row = EventRow("Test");
    ASSERT_GE(row, 0);
    ASSERT_TRUE(Events()->setData(Events()->index(row, 0), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(Ticked(row), Qt::Checked);
    EXPECT_EQ(Count(row), 0u) << "ticking raised no test event";

    GenApi::CCommandPtr generate(StreamMap()._GetNode("TestEventGenerate"));
    ASSERT_TRUE(generate);
    generate->Execute();
    EXPECT_TRUE(WaitUntil([&] { return Count(row) >= 1; })) << "the test event was not counted";
    WaitUntil([] { return false; }, 1);
    EXPECT_EQ(Count(row), 1u);
    GoLive(); // which starts the counts again
    ASSERT_FALSE(HasFatalFailure());
    generate->Execute();
    EXPECT_TRUE(WaitUntil([&] { return Count(row) >= 1; })) << "the test event was not counted during Live";
    WaitUntil([] { return false; }, 1);
    EXPECT_EQ(Count(row), 1u);
    ui->actionLive->trigger();

    // "Enable all events" off and on again, as the table's own command sends it: the check boxes
    // change without the pointer passing over them.
    CEventTableView* view = qobject_cast<CEventTableView*>(stream->GetEventController()->GetView());
    ASSERT_NE(view, nullptr);
    QSignalSpy changed(Events(), &QAbstractItemModel::dataChanged);
    emit view->SetEnableAll(false);
    EXPECT_TRUE(WaitUntil([&] { return changed.count() > 0; }, 10)) << "the table did not tell its view";
    for (int r = 0; r < Events()->rowCount(); ++r)
        EXPECT_EQ(Ticked(r), Qt::Unchecked) << r;
    changed.clear();
    emit view->SetEnableAll(true);
    EXPECT_TRUE(WaitUntil([&] { return changed.count() > 0; }, 10)) << "the table did not tell its view";
    for (int r = 0; r < Events()->rowCount(); ++r)
        EXPECT_EQ(Ticked(r), Qt::Checked) << Events()->index(r, 1).data().toString().toStdString();
    EXPECT_TRUE(MessagesStartingWith("Error updating Event Controller").empty());
}

// Every enumeration of the stream shows display names, not the description's node names.
TEST_F(AssembledJourney, TheStreamsEnumerationsShowDisplayNames)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    GenApi::CNodeMapRef map = StreamMap();
    GenApi::NodeList_t nodes;
    map._GetNodes(nodes);
    int enumerations = 0;
    for (GenApi::INode* node : nodes) {
        GenApi::CEnumerationPtr enumeration(node);
        if (!enumeration)
            continue;
        ++enumerations;
        GenApi::NodeList_t entries;
        enumeration->GetEntries(entries);
        for (GenApi::INode* entry : entries) {
            const std::string shown = entry->GetDisplayName().c_str();
            EXPECT_EQ(shown.find("EnumEntry_"), std::string::npos) << node->GetName() << ": " << shown;
            EXPECT_EQ(shown, GenApi::CEnumEntryPtr(entry)->GetSymbolic().c_str()) << node->GetName();
        }
    }
    EXPECT_GE(enumerations, 4);
}

namespace {

class AssembledJourneyCamera : public AssembledJourney {
protected:
    AssembledJourneyCamera() : AssembledJourney(true) {}
    int64_t CameraInteger(const char* name)
    {
        GenApi::CNodeMapRef camera = Opened().GetRDevPort()->GetNodemap();
        camera._InvalidateNodes();
        return GenApi::CIntegerPtr(camera._GetNode(name))->GetValue();
    }
    void SetCameraInteger(const char* name, int64_t value)
    {
        GenApi::CIntegerPtr(Opened().GetRDevPort()->GetNodemap()._GetNode(name))->SetValue(value);
    }
};

} // namespace

// A configuration saved and loaded again brings the camera back to what it was.
TEST_F(AssembledJourneyCamera, ASavedConfigurationRestoresTheCamera)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    SetCameraInteger("Width", 512);
    SetCameraInteger("Height", 256);
    SetCameraInteger("Gain", 7);
    vhtest::ScopedTempDir dir{"kivo-journey"};
    const QString name = QString::fromStdString((dir.path() / "setup.zgcf").string());
    FileDialogAnswerer answer({name, name});
    ui->actionSaveConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    ASSERT_TRUE(fs::exists(dir.path() / "setup.zgcf"));

    SetCameraInteger("Width", 600);
    SetCameraInteger("Gain", 9);
    ui->actionLoadConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 2u);
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to load configuration file"));
    EXPECT_EQ(CameraInteger("Width"), 512);
    EXPECT_EQ(CameraInteger("Height"), 256);
    EXPECT_EQ(CameraInteger("Gain"), 7);
    GenApi::CNodeMapRef grabber = Opened().GetPort()->GetNodemap();
    EXPECT_EQ(GenApi::CIntegerPtr(grabber._GetNode("Width"))->GetValue(), 512);
}

// A saved configuration edited to hold a bit shift the board refuses only when it applies its settings:
// the console names that value with the board's reason, not the later write that met the refusal; the
// values after it are restored all the same; and loading the file as saved replaces the refused value,
// so that Live runs.
TEST_F(AssembledJourneyCamera, AValueTheBoardRefusesIsNamedInTheConsoleAndAGoodFileLoadsOverIt)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    SetCameraInteger("Gain", 7);
    vhtest::ScopedTempDir dir{"kivo-journey"};
    const std::string saved = (dir.path() / "setup.zgcf").string();
    const std::string edited = (dir.path() / "edited.zgcf").string();
    FileDialogAnswerer answer(
        {QString::fromStdString(saved), QString::fromStdString(edited), QString::fromStdString(saved)});
    ui->actionSaveConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    const std::string edit =
        "/usr/bin/python3 -c \"import sys, zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
        "    for n in src.namelist():\n"
        "        text = src.read(n)\n"
        "        if n.endswith('.dev.gcf'):\n"
        "            assert b'ZNX_BIT_SHIFT\\t0\\n' in text\n"
        "            text = text.replace(b'ZNX_BIT_SHIFT\\t0\\n', b'ZNX_BIT_SHIFT\\t99\\n')\n"
        "        out.writestr(n, text)\" '" +
        saved + "' '" + edited + "'";
    ASSERT_EQ(std::system(edit.c_str()), 0);

    // Settings the load must restore: the camera's, and the grabber's after the refused value.
    SetCameraInteger("Gain", 9);
    GenApi::CNodeMapRef grabber = Opened().GetPort()->GetNodemap();
    GenApi::CIntegerPtr(grabber._GetNode("ZNX_CAMTRIG_DIVIDER"))->SetValue(3);
    const size_t before = app.Messages().size();
    ui->actionLoadConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 2u);
    // The console shows the newest message first.
    const std::vector<std::string> all = app.Messages();
    const std::vector<std::string> shown(all.begin(), all.end() - static_cast<std::ptrdiff_t>(before));
    EXPECT_TRUE(Contains(shown, "Error attempting to load configuration file"));
    const std::string refused = "Feature 'ZNX_BIT_SHIFT' of the frame grabber (dev) could not be set to '99'";
    ASSERT_TRUE(Contains(shown, refused)) << Joined(shown);
    EXPECT_NE(ConsoleDetails(app.controller->GetConsole(), refused).find("bit shift value"),
              std::string::npos)
        << ConsoleDetails(app.controller->GetConsole(), refused);
    for (const std::string& message : shown)
        EXPECT_EQ(message.find("ZNX_ACQ_BUFFER_MEMSET_MODE"), std::string::npos) << message;
    EXPECT_EQ(CameraInteger("Gain"), 7);
    grabber._InvalidateNodes();
    EXPECT_EQ(GenApi::CIntegerPtr(grabber._GetNode("ZNX_CAMTRIG_DIVIDER"))->GetValue(), 1);
    EXPECT_EQ(GenApi::CIntegerPtr(grabber._GetNode("ZNX_BIT_SHIFT"))->GetValue(), 99) << "the board keeps it";

    const size_t reloaded = app.Messages().size();
    ui->actionLoadConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 3u);
    const std::vector<std::string> after = app.Messages();
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.end() - static_cast<std::ptrdiff_t>(reloaded)),
              std::vector<std::string>{"Configuration loaded"})
        << Joined(after);
    EXPECT_EQ(GenApi::CIntegerPtr(grabber._GetNode("ZNX_BIT_SHIFT"))->GetValue(), 0);
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    ui->actionLive->trigger();
}

// A saved configuration edited by hand as a user would: two values the board refuses only when it applies
// its settings, and no line whose write applies them. The load applies them all the same, and the console
// names both values with the board's reasons; a file that mends one of them names the other; the file as
// saved loads with "Configuration loaded", and Live runs.
TEST_F(AssembledJourneyCamera, EveryValueTheBoardRefusesIsNamedAtTheLoadAndNotAtTheNextLive)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    vhtest::ScopedTempDir dir{"kivo-journey"};
    const std::string saved = (dir.path() / "setup.zgcf").string();
    const std::string edited = (dir.path() / "edited.zgcf").string();
    const std::string mended = (dir.path() / "mended.zgcf").string();
    FileDialogAnswerer answer({QString::fromStdString(saved), QString::fromStdString(edited),
                               QString::fromStdString(mended), QString::fromStdString(saved)});
    ui->actionSaveConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    // The grabber's entry with the memset mode's line dropped and the given values replaced.
    const auto edit = [&](const std::string& to, const std::string& bitShift) {
        const std::string command =
            "/usr/bin/python3 -c \"import re, sys, zipfile\n"
            "src = zipfile.ZipFile(sys.argv[1])\n"
            "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
            "    for n in src.namelist():\n"
            "        text = src.read(n)\n"
            "        if n.endswith('.dev.gcf'):\n"
            "            text = re.sub(rb'ZNX_ACQ_BUFFER_MEMSET_MODE\\t[^\\n]*\\n', b'', text)\n"
            "            text = re.sub(rb'ZNX_BIT_SHIFT\\t[^\\n]*\\n', b'ZNX_BIT_SHIFT\\t' + "
            "sys.argv[3].encode() + b'\\n', text)\n"
            "            text = re.sub(rb'ZNX_CAMTRIG_FILTER_NS\\t[^\\n]*\\n', "
            "b'ZNX_CAMTRIG_FILTER_NS\\t16\\n', text)\n"
            "            assert b'ZNX_ACQ_BUFFER_MEMSET_MODE' not in text and b'FILTER_NS\\t16' in text\n"
            "        out.writestr(n, text)\" '" +
            saved + "' '" + to + "' " + bitShift;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    edit(edited, "99");
    ASSERT_FALSE(HasFatalFailure());
    edit(mended, "0");
    ASSERT_FALSE(HasFatalFailure());
    const std::string bitShift =
        "Feature 'ZNX_BIT_SHIFT' of the frame grabber (dev) could not be set to '99'";
    const std::string filter =
        "Feature 'ZNX_CAMTRIG_FILTER_NS' of the frame grabber (dev) could not be set to '16'";

    // The console shows the newest message first.
    const auto loadShowing = [&](size_t dialogs) {
        const size_t before = app.Messages().size();
        ui->actionLoadConfiguration->trigger();
        EXPECT_EQ(answer.seen.size(), dialogs);
        const std::vector<std::string> all = app.Messages();
        return std::vector<std::string>(all.begin(), all.end() - static_cast<std::ptrdiff_t>(before));
    };
    std::vector<std::string> shown = loadShowing(2);
    EXPECT_TRUE(Contains(shown, "Error attempting to load configuration file")) << Joined(shown);
    EXPECT_FALSE(Contains(shown, "Configuration loaded")) << Joined(shown);
    ASSERT_TRUE(Contains(shown, bitShift)) << Joined(shown);
    ASSERT_TRUE(Contains(shown, filter)) << Joined(shown);
    EXPECT_NE(ConsoleDetails(app.controller->GetConsole(), bitShift).find("bit shift value"),
              std::string::npos);
    EXPECT_NE(ConsoleDetails(app.controller->GetConsole(), filter).find("Too small Camera Trigger Filter"),
              std::string::npos);

    shown = loadShowing(3);
    EXPECT_TRUE(Contains(shown, "Error attempting to load configuration file")) << Joined(shown);
    EXPECT_FALSE(Contains(shown, bitShift)) << Joined(shown);
    EXPECT_TRUE(Contains(shown, filter)) << Joined(shown);

    shown = loadShowing(4);
    EXPECT_EQ(shown, std::vector<std::string>{"Configuration loaded"}) << Joined(shown);
    GoLive();
    ASSERT_FALSE(HasFatalFailure());
    ui->actionLive->trigger();
}

// The layout the user leaves is the one the next start shows: the docks' tabs in front and the left
// dock's width.
TEST_F(AssembledJourney, TheLayoutTheUserLeftIsTheOneTheNextStartShows)
{
    // The user's arrangement, with a stream connected meanwhile: the Feature Browser behind the
    // Device List, the Console in front of the other bottom tabs, the left docks wider.
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    kivocapture& window = app.Window();
    window.tabifyDockWidget(ui->leftMiddleDockWidget, ui->leftTopDockWidget);
    ui->leftTopDockWidget->raise();
    ui->bottomDockWidget->raise();
    ASSERT_TRUE(WaitUntil([&] { return ui->leftTopDockWidget->isVisible(); }));
    window.resizeDocks({ui->leftTopDockWidget}, {349}, Qt::Horizontal);
    ASSERT_TRUE(WaitUntil([&] { return ui->leftTopDockWidget->width() == 349; }))
        << ui->leftTopDockWidget->width();
    const std::vector<QString> front = InFront();
    ASSERT_NE(std::find(front.begin(), front.end(), "leftTopDockWidget"), front.end());
    ASSERT_NE(std::find(front.begin(), front.end(), "bottomDockWidget"), front.end());
    ASSERT_EQ(std::find(front.begin(), front.end(), "leftMiddleDockWidget"), front.end());

    app.Close();
    app.Start();
    ui = &app.Form();
    EXPECT_TRUE(WaitUntil([&] { return InFront() == front; }, 5)) << Joined(InFront());
    EXPECT_TRUE(WaitUntil([&] { return ui->leftTopDockWidget->width() == 349; }, 5))
        << ui->leftTopDockWidget->width();
}
