// Image sequences through the assembled controller, over the system's producer on the virtual board:
// a snap's recorded row with its sub-window, hidden analysis docks and movie player, the sequence's
// selection state, saving it (each file judged by ImageMagick against its frame) and loading it back
// through the file dialogs, closing and replacing rows without leaving windows behind, and the
// cancelled and refused commands.
#include "assembled_fixture.h"
#include "image_files_test_support.h"
#include "stream_test_support.h"

#include "CDisplay.h"
#include "CoreApp/Model/DisplayableItem.h"
#include "CoreApp/Model/FileItem.h"
#include "CoreApp/Model/IImageSequence.h"
#include "CoreApp/Model/ImageSequenceItem.h"
#include "CoreApp/Model/StreamImageSequenceItem.h"
#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "histogram/HistogramController.h"
#include "movie/MovieController.h"
#include "movie/MoviePlayerView.h"
#include "window/DisplayView.h"
#include "window/DockWidget.h"

#include <KivoApi/IImage.h>

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>

#include <filesystem>

using namespace capturetest;
namespace fs = std::filesystem;

namespace {

class AssembledSequences : public Assembled {
protected:
    void SetUp() override
    {
        // Back to back, and in blocking mode below: no frame is lost while the display draws.
        vhkd::vboard::setFrameInterval(0, 0, 0);
        app.Start();
    }
    void TearDown() override
    {
        app.Close();
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    // Connects the first stream through the window's command, at the small test geometry.
    CGenTLItemStream* ConnectStream()
    {
        CGenTLItemStream* stream = FirstStream();
        if (!stream)
            return nullptr;
        app.Model().SelectItem(stream);
        {
            BoxAnswerer keepFirmware(QMessageBox::No);
            app.Form().actionConnect->trigger();
            if (!WaitUntil([&] { return stream->IsOpen(); }))
                return nullptr;
        }
        CGenTLPort* port = stream->GetDevice()->GetDevice()->GetDevice()->GetPort();
        port->SetInt32("Width", streamtest::kWidth);
        port->SetInt32("Height", streamtest::kHeight);
        port->SetBoolean("ZNX_ACQ_BLOCKING", true);
        return stream;
    }
    // A snap of `frames` on the stream through the model; the recorded row, or null when none came.
    CStreamImageSequenceItem* Snap(CGenTLItemStream* stream, int frames)
    {
        app.Model().SelectItem(stream);
        app.Model().SetBufferCount(frames);
        QSignalSpy added(&app.Model(), &CGenTLModel::SequenceOpened);
        app.Model().Snap();
        if (!WaitUntil([&] { return added.count() > 0; }, 60))
            return nullptr;
        return dynamic_cast<CStreamImageSequenceItem*>(added.at(0).at(0).value<CImageSequenceItem*>());
    }

    CDisplay* DisplayOf(CImageSequenceItem* row) { return row->GetDisplayableItem()->GetDisplay(); }
    QWidget* PlayerOf(CImageSequenceItem* row) { return row->GetPlayer()->GetView(); }
    QStackedWidget* BrowserPane() { return app.Form().featureBrowserStackedWidget; }
    // The sub-windows showing the display (a stale one would still show a deleted display's address).
    int SubWindowsShowing(const QWidget* display)
    {
        int count = 0;
        for (QMdiSubWindow* sub : app.Form().mdiArea->subWindowList())
            if (auto* view = dynamic_cast<CDisplayView*>(sub->widget()); view && view->GetDisplay() == display)
                ++count;
        return count;
    }
    QMdiSubWindow* SubWindowOf(const QWidget* display)
    {
        for (QMdiSubWindow* sub : app.Form().mdiArea->subWindowList())
            if (auto* view = dynamic_cast<CDisplayView*>(sub->widget()); view && view->GetDisplay() == display)
                return sub;
        return nullptr;
    }
    // The analysis docks titled after a row.
    std::vector<QDockWidget*> Docks(const QString& title)
    {
        std::vector<QDockWidget*> docks;
        for (QDockWidget* dock : app.Window().findChildren<QDockWidget*>())
            if (dock->windowTitle() == title + " - Histogram" || dock->windowTitle() == title + " - 1D Profile")
                docks.push_back(dock);
        return docks;
    }
    // No window of the row's is left in the main window (the docks go with the event loop's next turn).
    bool WindowsGone(const QWidget* display, QWidget* player, const QString& title)
    {
        return WaitUntil(
            [&] {
                return SubWindowsShowing(display) == 0 && BrowserPane()->indexOf(player) < 0 && Docks(title).empty();
            },
            10);
    }
    QString Name(const fs::path& path) const { return QString::fromStdString(path.string()); }

    vhtest::ScopedTempDir dir{"kivo-sequences"};
};

} // namespace

// The recorded row's windows: a maximised sub-window titled with the row, two hidden analysis docks
// and the movie player in the feature-browser pane; the stream stays selected for the next snap.
// Selecting the row shows its player under its title and the sequence's action states.
TEST_F(AssembledSequences, ARecordedRowOpensItsWindowsAndShowsItsStateWhenSelected)
{
    Ui_kivocaptureClass& f = app.Form();
    CGenTLItemStream* stream = ConnectStream();
    ASSERT_NE(stream, nullptr);
    CStreamImageSequenceItem* row = Snap(stream, 4);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->GetSequence()->GetFrameCount(), 4);
    EXPECT_TRUE(row->text().startsWith("Sequence: ")) << row->text().toStdString();

    EXPECT_EQ(app.Model().GetSelectedStream(), stream);
    ASSERT_EQ(SubWindowsShowing(DisplayOf(row)), 1);
    QMdiSubWindow* sub = SubWindowOf(DisplayOf(row));
    EXPECT_EQ(sub->windowTitle(), row->text());
    const std::vector<QDockWidget*> docks = Docks(row->text());
    ASSERT_EQ(docks.size(), 2u);
    for (QDockWidget* dock : docks)
        EXPECT_FALSE(dock->isVisible()) << dock->windowTitle().toStdString();
    EXPECT_GE(BrowserPane()->indexOf(PlayerOf(row)), 0);
    EXPECT_FALSE(Contains(app.Messages(), "Error opening sequence"));

    // The operator activates the sequence's sub-window.
    app.Window().SelectDisplay(DisplayOf(row));
    ASSERT_TRUE(WaitUntil([&] { return app.Model().GetSelectedSequence() == row; }, 10));
    EXPECT_EQ(BrowserPane()->currentWidget(), PlayerOf(row));
    EXPECT_EQ(f.leftMiddleDockWidget->windowTitle(), row->text());
    EXPECT_EQ(f.mdiArea->activeSubWindow(), sub);
    EXPECT_TRUE(f.actionSaveImageSequence->isEnabled());
    EXPECT_FALSE(f.actionSaveImage->isEnabled());
    EXPECT_FALSE(f.actionCloseFile->isEnabled());
    for (QAction* acquisition : {f.actionLive, f.actionSnap, f.actionConnect}) {
        EXPECT_FALSE(acquisition->isEnabled()) << acquisition->text().toStdString();
        EXPECT_FALSE(acquisition->isChecked()) << acquisition->text().toStdString();
    }
    EXPECT_FALSE(f.actionSoftware_Trigger->isEnabled());
    EXPECT_FALSE(f.actionLoadConfiguration->isEnabled());
    EXPECT_FALSE(app.Window().GetBufferCountSpinBox()->isEnabled());
    EXPECT_TRUE(f.actionHistogram->isEnabled());
    EXPECT_TRUE(f.actionLineProfile->isEnabled());
    EXPECT_TRUE(f.actionZoomIn->isEnabled());
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to select image sequence"));

    // The histogram of the sequence follows its action, and its checked state the selection.
    f.actionHistogram->trigger();
    EXPECT_TRUE(row->GetDisplayableItem()->GetHistogramController()->IsEnabled());
    EXPECT_TRUE(f.actionHistogram->isChecked());
    app.Model().SelectItem(stream);
    EXPECT_NE(BrowserPane()->currentWidget(), PlayerOf(row));
    app.Model().SelectItem(row);
    EXPECT_TRUE(f.actionHistogram->isChecked());
    EXPECT_FALSE(f.actionLineProfile->isChecked());

    // The display's menu offers saving the sequence; the player's menu, raised by the player, too.
    QWidget anyDisplay;
    anyDisplay.show();
    const std::vector<QString> menu =
        ReadMenu([&] { app.controller->OnShowDisplayContextMenu(&anyDisplay, QPoint(2, 2)); });
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[0], f.actionSaveImageSequence->text());
    EXPECT_EQ(menu[1], "|");
    EXPECT_EQ(ReadMenu([&] { emit row->GetPlayer()->RequestMediaPlayerCustomContextMenu(QPoint(1, 1)); }),
              Texts({f.actionSaveImageSequence}));
}

// Saved through the window's command, the sequence is a folder of one file per frame, each equal to
// its frame as ImageMagick compares them; loaded back from one of those files through the dialog, it
// is a row of its own with the same frames, selected and showing its own player.
TEST_F(AssembledSequences, TheSavedSequenceEqualsItsFramesAndLoadsBackAsARow)
{
    Ui_kivocaptureClass& f = app.Form();
    CGenTLItemStream* stream = ConnectStream();
    ASSERT_NE(stream, nullptr);
    CStreamImageSequenceItem* recorded = Snap(stream, 4);
    ASSERT_NE(recorded, nullptr);
    app.Model().SelectItem(recorded);

    FileDialogAnswerer answer({Name(dir.path() / "run.bmp"), Name(dir.path() / "run" / "run_2.bmp")});
    f.actionSaveImageSequence->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].caption, "Save Image Sequence To ...");
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to save image sequence"));
    EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Sequence saved to disk."),
              (dir.path() / "run").string());
    IImageSequence& frames = *recorded->GetSequence();
    EXPECT_EQ(filestest::Listing(dir.path() / "run"),
              (std::set<std::string>{"run_0.bmp", "run_1.bmp", "run_2.bmp", "run_3.bmp"}));
    for (int i = 0; i < frames.GetFrameCount(); ++i) {
        SCOPED_TRACE(i);
        frames.SetCurrentFrameIndex(i);
        const Varnholt::KivoApi::CImagePtr frame = frames.GetCurrentFrame();
        const Varnholt::KivoApi::IImage& image = frame;
        ASSERT_EQ(image.GetWidth(), streamtest::kWidth);
        std::string bytes;
        for (uint32_t y = 0; y < image.GetHeight(); ++y)
            bytes.append(static_cast<const char*>(image.GetData()) + y * image.GetStride(), image.GetWidth());
        const fs::path reference = dir.path() / ("frame_" + std::to_string(i) + ".pgm");
        filestest::WritePnm(reference, image.GetWidth(), image.GetHeight(), 1, bytes);
        EXPECT_EQ(filestest::DifferingPixels(dir.path() / "run" / ("run_" + std::to_string(i) + ".bmp"), reference),
                  0);
    }
    frames.SetCurrentFrameIndex(0);

    f.actionLoadImageSequence->trigger();
    ASSERT_EQ(answer.seen.size(), 2u);
    EXPECT_EQ(answer.seen[1].caption, "Load Image Sequence From ...");
    // The dialog starts in the folder last chosen.
    EXPECT_EQ(fs::canonical(answer.seen[1].directory.toStdString()), fs::canonical(dir.path()));
    CImageSequenceItem* loaded = app.Model().GetSelectedSequence();
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded, recorded);
    EXPECT_EQ(loaded->GetSequence()->GetFrameCount(), 4);
    const std::vector<int> counters = streamtest::Counters(frames);
    EXPECT_EQ(streamtest::Counters(*loaded->GetSequence()), counters);
    for (int counter : counters)
        EXPECT_GE(counter, 0);
    EXPECT_EQ(SubWindowsShowing(DisplayOf(loaded)), 1);
    EXPECT_EQ(SubWindowsShowing(DisplayOf(recorded)), 1);
    EXPECT_EQ(BrowserPane()->currentWidget(), PlayerOf(loaded));
    EXPECT_EQ(f.leftMiddleDockWidget->windowTitle(), loaded->text());
    EXPECT_TRUE(f.actionSaveImageSequence->isEnabled());
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to load image sequence"));
    EXPECT_FALSE(Contains(app.Messages(), "Error opening sequence"));
}

// Closing a sequence, by the operator's sub-window close or by a new snap or live acquisition that
// replaces the recorded row, leaves no sub-window, dock or player page of it behind; a pane that was
// showing the closed row's player no longer shows it under its title.
TEST_F(AssembledSequences, ClosedAndReplacedRowsLeaveNoWindowsBehind)
{
    Ui_kivocaptureClass& f = app.Form();
    CGenTLItemStream* stream = ConnectStream();
    ASSERT_NE(stream, nullptr);
    CStreamImageSequenceItem* first = Snap(stream, 3);
    ASSERT_NE(first, nullptr);
    const QString title = first->text();
    const QWidget* firstDisplay = DisplayOf(first);
    QWidget* firstPlayer = PlayerOf(first);

    // A second snap replaces the recorded row: one sub-window of the new row, none of the old.
    CStreamImageSequenceItem* second = Snap(stream, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), title);
    EXPECT_EQ(second->GetSequence()->GetFrameCount(), 2);
    const QWidget* secondDisplay = DisplayOf(second);
    QWidget* secondPlayer = PlayerOf(second);
    if (secondDisplay != firstDisplay) {
        EXPECT_EQ(SubWindowsShowing(firstDisplay), 0);
    }
    EXPECT_EQ(SubWindowsShowing(secondDisplay), 1);
    EXPECT_TRUE(WaitUntil([&] { return Docks(title).size() == 2; }, 10));
    if (secondPlayer != firstPlayer) {
        EXPECT_LT(BrowserPane()->indexOf(firstPlayer), 0);
    }
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);

    // Shown in the pane, then closed by the close command: the pane no longer shows it under its
    // title (blank, or the page of the row whose sub-window became active).
    app.Model().SelectItem(second);
    ASSERT_EQ(BrowserPane()->currentWidget(), secondPlayer);
    app.controller->CloseImageSource();
    EXPECT_TRUE(WindowsGone(secondDisplay, secondPlayer, title));
    EXPECT_EQ(stream->GetRelatedSequence(), nullptr);
    EXPECT_NE(f.leftMiddleDockWidget->windowTitle(), title);
    if (!app.Model().GetSelectedItem()) {
        EXPECT_EQ(BrowserPane()->currentWidget(), app.Window().GetFeatureBrowserPlaceholder());
    }

    // Closed by its sub-window's close button: the first selectable row is selected afterwards.
    CStreamImageSequenceItem* next = Snap(stream, 2);
    ASSERT_NE(next, nullptr);
    const QWidget* nextDisplay = DisplayOf(next);
    QWidget* nextPlayer = PlayerOf(next);
    app.Model().SelectItem(next);
    QMdiSubWindow* sub = SubWindowOf(nextDisplay);
    ASSERT_NE(sub, nullptr);
    sub->close();
    EXPECT_TRUE(WindowsGone(nextDisplay, nextPlayer, title));
    EXPECT_EQ(stream->GetRelatedSequence(), nullptr);
    EXPECT_EQ(app.Model().GetSelectedItem(), app.Model().GetFirstSelectableItem());
    EXPECT_NE(f.leftMiddleDockWidget->windowTitle(), title);
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to close image source"));
    EXPECT_FALSE(Contains(app.Messages(), "Error closing file"));

    // Live acquisition takes a recorded row away with its windows.
    CStreamImageSequenceItem* third = Snap(stream, 2);
    ASSERT_NE(third, nullptr);
    const QWidget* thirdDisplay = DisplayOf(third);
    QWidget* thirdPlayer = PlayerOf(third);
    app.Model().SelectItem(stream);
    app.Model().Live();
    EXPECT_TRUE(WindowsGone(thirdDisplay, thirdPlayer, title));
    app.Model().Stop();
    EXPECT_TRUE(WaitUntil([&] { return !stream->IsLive(); }, 20));
}

// Cancelled dialogs do nothing; saving with no sequence selected reports the model's own record
// unchanged; a file that holds no sequence is reported and adds no row.
TEST_F(AssembledSequences, CancelledAndRefusedCommandsLeaveTheWindowAsItWas)
{
    Ui_kivocaptureClass& f = app.Form();
    const size_t records = app.Messages().size();
    const int pages = BrowserPane()->count();
    {
        FileDialogAnswerer answer({QString(), QString()});
        f.actionLoadImageSequence->trigger();
        f.actionSaveImageSequence->trigger();
        EXPECT_EQ(answer.seen.size(), 2u);
    }
    EXPECT_EQ(app.Messages().size(), records);
    EXPECT_TRUE(f.mdiArea->subWindowList().isEmpty());

    app.Model().SelectItem(FirstStream());
    {
        FileDialogAnswerer answer({Name(dir.path() / "nothing.bmp")});
        f.actionSaveImageSequence->trigger();
        ASSERT_EQ(answer.seen.size(), 1u);
    }
    EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Unable to save image sequence"),
              "No sequence is currently selected.");
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to save image sequence"));
    EXPECT_FALSE(fs::exists(dir.path() / "nothing"));

    // A frame file that is no image.
    filestest::WriteFile(dir.path() / "broken_0.bmp", "not a bitmap");
    const size_t before = app.Messages().size();
    {
        FileDialogAnswerer answer({Name(dir.path() / "broken_0.bmp")});
        f.actionLoadImageSequence->trigger();
        ASSERT_EQ(answer.seen.size(), 1u);
    }
    EXPECT_GT(app.Messages().size(), before);
    EXPECT_EQ(app.Model().GetSelectedSequence(), nullptr);
    EXPECT_TRUE(f.mdiArea->subWindowList().isEmpty());
    EXPECT_EQ(BrowserPane()->count(), pages);
}

// A file row closed while another row is selected: taking its sub-window out activates it, which
// selects the closing row again; the model must not keep the deleted row as its current one.
TEST_F(AssembledSequences, ARowClosedWhileAnotherIsSelectedDoesNotStayCurrent)
{
    const fs::path pgm = dir.path() / "grey.pgm";
    filestest::WritePnm(pgm, 8, 4, 1, std::string(32, '\x40'));
    ASSERT_EQ(std::system(("convert '" + pgm.string() + "' '" + (dir.path() / "grey.bmp").string() + "'").c_str()),
              0);
    app.Model().OpenFile(Name(dir.path() / "grey.bmp"));
    CFileItem* file = app.Model().GetSelectedFile();
    ASSERT_NE(file, nullptr);
    app.Model().SelectItem(FirstStream());
    ASSERT_EQ(app.Model().GetSelectedFile(), nullptr);
    app.Model().CloseFile(file);
    EXPECT_TRUE(app.Form().mdiArea->subWindowList().isEmpty());
    EXPECT_NE(static_cast<void*>(app.Model().GetSelectedItem()), static_cast<void*>(file));
    // A rebuild selects the current row again.
    app.Model().UpdateQtModel();
    EXPECT_FALSE(Contains(app.Messages(), "Error closing file"));
}
