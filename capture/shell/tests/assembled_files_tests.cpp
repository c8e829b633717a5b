// Image files and configuration files through the assembled controller, as the operator uses them:
// the file dialogs, the RAW dialog, the display sub-window with its hidden analysis docks, the
// histogram and zoom commands on a file's display, saving the displayed image (judged by ImageMagick
// and libtiff), closing by command and by the sub-window, and configuration files of a connected
// device (zipped, as Python's zipfile reads them).
#include "assembled_fixture.h"
#include "image_files_test_support.h"

#include "CDisplay.h"
#include "CoreApp/Model/DisplayableItem.h"
#include "CoreApp/Model/FileItem.h"
#include "RawFileView.h"
#include "histogram/HistogramController.h"
#include "lineprofile/LineProfileController.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace capturetest;
namespace fs = std::filesystem;

namespace {

// A grey ramp of w x h bytes.
std::string Ramp(uint32_t width, uint32_t height)
{
    std::string bytes(size_t(width) * height, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 3 + i / width) & 0xFF);
    return bytes;
}

// Answers the next RAW dialog: records what it shows, then sets the width (when given) and accepts,
// or cancels.
struct RawAnswer {
    int width = -1, height = -1;
    PixelFormat format = 0;
    bool shown = false;
};
RawAnswer AnswerRawDialog(const std::function<void()>& show, bool accept, int setWidth = -1)
{
    RawAnswer seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CRawFileView*>(QApplication::activeModalWidget());
        if (!dialog || seen.shown)
            return;
        seen = {dialog->GetWidth(), dialog->GetHeight(), dialog->GetPixelFormat(), true};
        if (setWidth >= 0)
            dialog->SetWidth(setWidth);
        accept ? dialog->accept() : dialog->reject();
    });
    timer.start(20);
    show();
    return seen;
}

class AssembledFiles : public Assembled {
protected:
    void SetUp() override
    {
        filestest::WritePnm(File("ramp.pgm"), 64, 48, 1, Ramp(64, 48));
        ASSERT_EQ(std::system(("convert '" + File("ramp.pgm").string() + "' '" + File("ramp.bmp").string() +
                               "' && convert '" + File("ramp.pgm").string() + "' '" +
                               File("ramp.tif").string() + "'")
                                  .c_str()),
                  0);
        app.Start();
    }
    fs::path File(const std::string& name) const { return dir.path() / name; }
    QString Name(const std::string& name) const { return QString::fromStdString(File(name).string()); }
    QList<QMdiSubWindow*> SubWindows() { return app.Form().mdiArea->subWindowList(); }
    CFileItem* OpenByDialog(const std::string& name)
    {
        FileDialogAnswerer answer({Name(name)});
        app.Form().actionOpenFile->trigger();
        return app.Model().GetSelectedFile();
    }
    // Connects the first device (keeping its firmware) and selects its first data stream.
    void ConnectFirstStream()
    {
        app.Model().SelectItem(FirstDevice());
        BoxAnswerer keepFirmware(QMessageBox::No);
        app.Form().actionConnect->trigger();
        ASSERT_TRUE(WaitUntil([&] { return FirstDevice()->IsOpen(); }));
        app.Model().SelectItem(FirstStream());
    }
    CDisplay* DisplayOf(CFileItem* file) { return file->GetDisplayableItem()->GetDisplay(); }
    bool Drawn(CFileItem* file)
    {
        return WaitUntil([&] { return DisplayOf(file)->GetCurrentImage().IsValid(); }, 10);
    }

    vhtest::ScopedTempDir dir{"kivo-files"};
};

} // namespace

TEST_F(AssembledFiles, AnImageFileOpensIntoASubWindowWithHiddenAnalysisDocks)
{
    Ui_kivocaptureClass& f = app.Form();
    FileDialogAnswerer answer({Name("ramp.bmp"), Name("ramp.tif")});
    f.actionOpenFile->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].caption, "Open Image");
    CFileItem* bmp = app.Model().GetSelectedFile();
    ASSERT_NE(bmp, nullptr);
    ASSERT_EQ(SubWindows().size(), 1);
    EXPECT_EQ(SubWindows()[0]->windowTitle(), bmp->text());
    EXPECT_EQ(app.Form().mdiArea->activeSubWindow(), SubWindows()[0]);
    ASSERT_EQ(Docks(" - Histogram").size(), 1u);
    ASSERT_EQ(Docks(" - 1D Profile").size(), 1u);
    EXPECT_FALSE(Docks(" - Histogram")[0]->isVisible());
    EXPECT_FALSE(Docks(" - 1D Profile")[0]->isVisible());
    // The image-file row's actions.
    EXPECT_TRUE(f.actionCloseFile->isEnabled());
    EXPECT_TRUE(f.actionSaveImage->isEnabled());
    EXPECT_TRUE(f.actionHistogram->isEnabled());
    EXPECT_FALSE(f.actionLive->isEnabled());
    EXPECT_FALSE(f.actionConnect->isEnabled());
    EXPECT_TRUE(f.actionZoomIn->isEnabled());

    // The second dialog starts where the first file was.
    f.actionOpenFile->trigger();
    ASSERT_EQ(answer.seen.size(), 2u);
    EXPECT_EQ(fs::canonical(answer.seen[1].directory.toStdString()), fs::canonical(dir.path()));
    CFileItem* tif = app.Model().GetSelectedFile();
    ASSERT_NE(tif, nullptr);
    EXPECT_NE(tif, bmp);
    EXPECT_EQ(SubWindows().size(), 2);
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to open image"));
    EXPECT_FALSE(Contains(app.Messages(), "Error opening file"));

    // Activating the first sub-window selects its row.
    app.Window().SelectDisplay(DisplayOf(bmp));
    EXPECT_EQ(app.Model().GetSelectedFile(), bmp);
}

TEST_F(AssembledFiles, TheHistogramFollowsItsActionAndItsDocksClose)
{
    Ui_kivocaptureClass& f = app.Form();
    CFileItem* file = OpenByDialog("ramp.bmp");
    ASSERT_NE(file, nullptr);
    CHistogramController* histogram = file->GetDisplayableItem()->GetHistogramController();
    QDockWidget* dock = Docks(" - Histogram").at(0);
    f.actionHistogram->trigger();
    EXPECT_TRUE(f.actionHistogram->isChecked());
    EXPECT_TRUE(histogram->IsEnabled());
    EXPECT_TRUE(dock->isVisible());
    // The operator closes the dock: the histogram stops and its action is unchecked.
    dock->close();
    EXPECT_FALSE(f.actionHistogram->isChecked());
    EXPECT_FALSE(histogram->IsEnabled());
    EXPECT_FALSE(dock->isVisible());
    // The same for the line profile.
    f.actionLineProfile->trigger();
    QDockWidget* profileDock = Docks(" - 1D Profile").at(0);
    EXPECT_TRUE(profileDock->isVisible());
    profileDock->close();
    EXPECT_FALSE(f.actionLineProfile->isChecked());
    EXPECT_FALSE(file->GetDisplayableItem()->GetLineProfileController()->IsEnabled());
}

TEST_F(AssembledFiles, ZoomStepsAroundOneHundredPercentAndLeavesFitToDisplay)
{
    Ui_kivocaptureClass& f = app.Form();
    CFileItem* file = OpenByDialog("ramp.bmp");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Drawn(file));
    CDisplay* display = DisplayOf(file);
    CKivoCaptureController& c = *app.controller;
    display->SetZoom(1);
    const struct {
        void (CKivoCaptureController::*command)();
        int zoom;
    } steps[] = {{&CKivoCaptureController::OnZoomIn, 2},   {&CKivoCaptureController::OnZoomOut, 1},
                 {&CKivoCaptureController::OnZoomOut, -2}, {&CKivoCaptureController::OnZoomReset, 1},
                 {&CKivoCaptureController::OnZoomIn, 2},   {&CKivoCaptureController::OnZoomIn, 4}};
    for (const auto& step : steps) {
        (c.*step.command)();
        EXPECT_EQ(display->GetZoom(), step.zoom);
    }
    // Zooming while the image fits the display ends fitting.
    f.actionFitToDisplay->trigger();
    EXPECT_TRUE(display->IsFitToDisplay());
    EXPECT_TRUE(f.actionFitToDisplay->isChecked());
    f.actionZoomIn->trigger();
    EXPECT_FALSE(f.actionFitToDisplay->isChecked());
    EXPECT_FALSE(display->IsFitToDisplay());
    // Display disable goes to the display.
    f.actionDisplayDisable->trigger();
    EXPECT_TRUE(display->IsDisplayDisabled());
    f.actionDisplayDisable->trigger();
    EXPECT_FALSE(display->IsDisplayDisabled());
    EXPECT_FALSE(Contains(app.Messages(), "Failed increasing zoom"));
}

TEST_F(AssembledFiles, RawFilesAskForTheirGeometryPrefilledFromTheName)
{
    const std::string raw = Ramp(64, 48);
    filestest::WriteFile(File("ramp-w_64-h_48-f_Mono8.raw"), raw);
    filestest::WriteFile(File("plain.raw"), raw);
    filestest::WriteFile(File("weird.dat"), raw);
    Ui_kivocaptureClass& f = app.Form();
    {
        FileDialogAnswerer answer({Name("ramp-w_64-h_48-f_Mono8.raw")});
        const RawAnswer seen = AnswerRawDialog([&] { f.actionOpenFile->trigger(); }, true);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.width, 64);
        EXPECT_EQ(seen.height, 48);
        EXPECT_EQ(seen.format, 0x01080001u);
        ASSERT_NE(app.Model().GetSelectedFile(), nullptr);
        EXPECT_EQ(SubWindows().size(), 1);
    }
    {
        // No geometry in the name: 0 x 0 Mono8, and a width of 0 is refused.
        FileDialogAnswerer answer({Name("plain.raw")});
        const RawAnswer seen = AnswerRawDialog([&] { f.actionOpenFile->trigger(); }, true);
        EXPECT_EQ(seen.width, 0);
        EXPECT_EQ(seen.height, 0);
        EXPECT_EQ(seen.format, 0x01080001u);
        EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Error attempting to open image"),
                  "Image width and height cannot be null.");
        EXPECT_EQ(SubWindows().size(), 1);
    }
    {
        // An extension no format has asks too; cancelling opens nothing.
        FileDialogAnswerer answer({Name("weird.dat")});
        const RawAnswer seen = AnswerRawDialog([&] { f.actionOpenFile->trigger(); }, false);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(SubWindows().size(), 1);
    }
    {
        // A cancelled file dialog asks nothing more.
        FileDialogAnswerer answer({QString()});
        const RawAnswer seen = AnswerRawDialog([&] { f.actionOpenFile->trigger(); }, true);
        EXPECT_FALSE(seen.shown);
        EXPECT_EQ(answer.seen.size(), 1u);
    }
}

TEST_F(AssembledFiles, TheSavedImageEqualsItsSourceAndItsFormatComesFirstNextTime)
{
    CFileItem* file = OpenByDialog("ramp.bmp");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Drawn(file));
    vhtest::ScopedTempDir out("kivo-saved");
    const fs::path saved = out.path() / "saved.tiff";
    FileDialogAnswerer answer({QString::fromStdString(saved.string()), QString()});
    app.Form().actionSaveImage->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].caption, "Save Image To ...");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(out.path() / "saved.tif") || fs::exists(saved); }, 10));
    const fs::path written = fs::exists(saved) ? saved : out.path() / "saved.tif";
    EXPECT_EQ(filestest::DifferingPixels(File("ramp.pgm"), written), 0);
    EXPECT_EQ(std::system(("tiffinfo '" + written.string() + "' > /dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(Contains(app.Messages(), "Image saved to disk."));

    // The next image dialog starts in that folder, TIFF first.
    app.Form().actionOpenFile->trigger();
    ASSERT_EQ(answer.seen.size(), 2u);
    EXPECT_EQ(fs::canonical(answer.seen[1].directory.toStdString()), fs::canonical(out.path()));
    ASSERT_GE(answer.seen[1].filters.size(), 2);
    EXPECT_TRUE(answer.seen[1].filters[0].startsWith("All files (*.tif"))
        << answer.seen[1].filters[0].toStdString();
    EXPECT_TRUE(answer.seen[1].filters[1].startsWith("TIFF")) << answer.seen[1].filters[1].toStdString();
}

TEST_F(AssembledFiles, ClosingByCommandOrBySubWindowTakesTheWindowsOut)
{
    Ui_kivocaptureClass& f = app.Form();
    QStandardItem* first = app.Model().GetFirstSelectableItem();
    ASSERT_NE(OpenByDialog("ramp.bmp"), nullptr);
    ASSERT_NE(OpenByDialog("ramp.tif"), nullptr);
    ASSERT_EQ(SubWindows().size(), 2);
    f.actionCloseFile->trigger();
    EXPECT_EQ(SubWindows().size(), 1);
    // The docks go with the next turn of the event loop.
    EXPECT_TRUE(WaitUntil(
        [&] { return Docks(" - Histogram").size() == 1 && Docks(" - 1D Profile").size() == 1; }, 5));
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to close current image file"));

    // The operator closes the remaining sub-window: its file closes, the first row is selected.
    CFileItem* remaining = nullptr;
    for (int row = 0; row < app.Model().invisibleRootItem()->rowCount(); ++row)
        if (QStandardItem* branch = app.Model().invisibleRootItem()->child(row))
            for (int r = 0; r < branch->rowCount(); ++r)
                if (auto* file = dynamic_cast<CFileItem*>(branch->child(r)))
                    remaining = file;
    ASSERT_NE(remaining, nullptr);
    SubWindows()[0]->close();
    EXPECT_TRUE(WaitUntil([&] { return SubWindows().isEmpty(); }, 5));
    EXPECT_EQ(app.Model().GetSelectedFile(), nullptr);
    EXPECT_EQ(app.Model().GetSelectedItem(), app.Model().GetFirstSelectableItem());
    EXPECT_EQ(app.Model().GetFirstSelectableItem(), first);
    EXPECT_TRUE(WaitUntil([&] { return Docks(" - Histogram").empty(); }, 5));
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to close image source"));
}

TEST_F(AssembledFiles, ConfigurationFilesOfTheConnectedDeviceAreSavedZippedAndLoaded)
{
    Ui_kivocaptureClass& f = app.Form();
    ASSERT_NO_FATAL_FAILURE(ConnectFirstStream());

    const QString name = Name("camera.zgcf");
    FileDialogAnswerer answer({name, name});
    f.actionSaveConfiguration->setEnabled(true);
    f.actionSaveConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].caption, "Save Configuration File");
    EXPECT_EQ(answer.seen[0].filters,
              (QStringList{"GenICam Configuration Files (*.zgcf)", "Varnholt Configuration Files (*.zcf)"}));
    EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Configuration saved"), name.toStdString());
    ASSERT_TRUE(fs::exists(File("camera.zgcf")));
    // Python's zipfile reads the file.
    EXPECT_EQ(std::system(("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                           "sys.exit(0 if z.testzip() is None and z.namelist() else 1)\" '" +
                           File("camera.zgcf").string() + "'")
                              .c_str()),
              0);
    EXPECT_EQ(QSettings().value("file/last_dir_config").toString(), name);

    f.actionLoadConfiguration->setEnabled(true);
    f.actionLoadConfiguration->trigger();
    ASSERT_EQ(answer.seen.size(), 2u);
    EXPECT_EQ(answer.seen[1].caption, "Open Configuration File");
    EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Configuration loaded"), name.toStdString());
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to load configuration file"));

    // The software trigger goes to the same device.
    f.actionSoftware_Trigger->setEnabled(true);
    f.actionSoftware_Trigger->trigger();
    EXPECT_FALSE(Contains(app.Messages(), "Error attempting to send software trigger"));
}

// The message of a configuration save names the file written, whatever extension the name typed has: a
// GenICam configuration file's name ends with ".zgcf" (a ".zgcf" of another case is no such ending), a
// camera configuration file keeps its name.
TEST_F(AssembledFiles, TheConfigurationSaveMessageNamesTheFileWritten)
{
    Ui_kivocaptureClass& f = app.Form();
    ASSERT_NO_FATAL_FAILURE(ConnectFirstStream());
    fs::create_directories(File("cfg"));

    const std::pair<const char*, const char*> kForms[] = {
        {"cfg/default", "cfg/default.zgcf"},       {"cfg/named.zgcf", "cfg/named.zgcf"},
        {"cfg/upper.ZGCF", "cfg/upper.ZGCF.zgcf"}, {"cfg/other.gcf", "cfg/other.gcf.zgcf"},
        {"cfg/camera.zcf", "cfg/camera.zcf"},
    };
    for (const auto& [typed, written] : kForms) {
        SCOPED_TRACE(typed);
        FileDialogAnswerer answer({Name(typed)});
        f.actionSaveConfiguration->setEnabled(true);
        f.actionSaveConfiguration->trigger();
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_TRUE(fs::exists(File(written)));
        EXPECT_EQ(ConsoleDetails(app.controller->GetConsole(), "Configuration saved"),
                  File(written).string());
        EXPECT_FALSE(Contains(app.Messages(), "Error attempting to save configuration file"));
    }
}

// A configuration save into a folder that cannot be written (a file stands in its place) reports no save,
// and its failure: each names the file and the system's reason (a camera configuration file's adds the
// producer's text).
TEST_F(AssembledFiles, AConfigurationSaveThatCannotWriteSaysSoAndReportsNoSave)
{
    Ui_kivocaptureClass& f = app.Form();
    ASSERT_NO_FATAL_FAILURE(ConnectFirstStream());
    // Absolute names: the application resolves a relative one against a folder of its own.
    const fs::path cfg = fs::absolute(File("cfg"));
    fs::create_directories(cfg);
    std::ofstream(cfg / "blocker") << "a file, no folder";
    ASSERT_TRUE(fs::is_regular_file(cfg / "blocker"));

    // The dialog may complete a name under a file otherwise than typed: the message names the file as
    // the dialog gave it, with the system's reason.
    const std::pair<fs::path, std::string> kSaves[] = {
        {cfg / "blocker" / "default", "blocker/default.zgcf': "},
        {cfg / "blocker" / "camera.zcf", "blocker/camera.zcf': "},
    };
    for (const auto& [typed, failure] : kSaves) {
        SCOPED_TRACE(typed.string());
        app.controller->GetConsole().ClearContent();
        FileDialogAnswerer answer({QString::fromStdString(typed.string())});
        f.actionSaveConfiguration->setEnabled(true);
        f.actionSaveConfiguration->trigger();
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_FALSE(Contains(app.Messages(), "Configuration saved"));
        const std::string details =
            ConsoleDetails(app.controller->GetConsole(), "Error attempting to save configuration file");
        const size_t at = details.find(failure);
        ASSERT_NE(at, std::string::npos) << details;
        EXPECT_GT(details.size(), at + failure.size()) << "no reason: " << details;
    }
}
