// The board's camera as a machine set up for it shows it, through the assembled controller over the
// system's producer on the virtual board: a connect and a Live log only what happened, the camera's
// lock brackets the acquisition, its enumeration entries show their own names, and an enumeration's
// information text is one table row per entry. Also what the operator meets around it: the image
// dialogs' start folder and the image-file windows after a disconnect.
#include "assembled_fixture.h"
#include "model_support.h"

#include "CoreApp/Model/FileItem.h"
#include "controllers/FeatureBrowserController.h"
#include "controllers/GenICamFeatureBrowserController.h"
#include "model/FeatureBrowserModel.h"
#include "model/FeatureItemTypes.h"
#include "views/FeatureBrowserView.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "vh_virtual_acquisition.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdlib>
#include <filesystem>

using namespace capturetest;
namespace fs = std::filesystem;

namespace {

// What the console shows, at the start of its messages, that a connect and a Live of a
// well-described camera must never show.
const char* const kNoiseOfAnIncompleteCamera[] = {
    "Failed to lock the Remote Device",
    "Failed locking nodemap.",
    "Failed unlocking nodemap.",
    "Glue logic couldn't be initialised for feature",
};

class AssembledCamera : public AssembledWithStream {
protected:
    AssembledCamera() : AssembledWithStream(true) {}
    CDevice& Opened() { return *stream->GetDevice()->GetDevice()->GetDevice(); }
    // The camera's integer as the camera itself holds it: every cache of its node map dropped first.
    int64_t CameraInteger(const char* name)
    {
        GenApi::CNodeMapRef camera = Opened().GetRDevPort()->GetNodemap();
        camera._InvalidateNodes();
        return GenApi::CIntegerPtr(camera._GetNode(name))->GetValue();
    }
    // The browser of the stream's "Camera" tab.
    CFeatureBrowserController* CameraBrowser()
    {
        QTabWidget* tabs = stream->GetFeatureBrowserWidget();
        CGenICamFeatureBrowserController* browsers = stream->GetFeatureBrowserController();
        if (!tabs || !browsers)
            return nullptr;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            if (tabs->tabText(tab) != "Camera")
                continue;
            for (size_t b = 0; b < browsers->BrowserCount(); ++b)
                if (browsers->GetBrowser(b)->GetView() == tabs->widget(tab))
                    return browsers->GetBrowser(b);
        }
        return nullptr;
    }
    std::vector<std::string> Noise()
    {
        std::vector<std::string> found;
        for (const std::string& message : app.Messages())
            for (const char* noise : kNoiseOfAnIncompleteCamera)
                if (message.rfind(noise, 0) == 0)
                    found.push_back(message);
        return found;
    }
};

} // namespace

TEST_F(AssembledCamera, AConnectAndALiveLogOnlyWhatHappenedAndTheCameraIsLockedMeanwhile)
{
    const std::string name = app.Model().GetItemName(device);
    EXPECT_NE(name.find("VCL-1"), std::string::npos) << "the tree names the camera: " << name;
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Contains(app.Messages(), "Connected to " + app.Model().GetItemName(stream)));
    // The camera's scan type reached the frame grabber.
    GenApi::CNodeMapRef grabber = Opened().GetPort()->GetNodemap();
    EXPECT_EQ(GenApi::CEnumerationPtr(grabber._GetNode("DeviceScanType"))->ToString(), "Areascan");

    GenApi::CNodeMapRef camera = Opened().GetRDevPort()->GetNodemap();
    GenApi::CIntegerPtr width(camera._GetNode("Width"));
    ASSERT_TRUE(width);
    EXPECT_EQ(CameraInteger("TLParamsLocked"), 0);
    EXPECT_TRUE(GenApi::IsWritable(width));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        app.Form().actionLive->trigger();
        ASSERT_TRUE(stream->IsLive());
        ASSERT_TRUE(WaitUntil([&] { return stream->IsFirstImageSet(); })) << "no image arrived";
        EXPECT_EQ(CameraInteger("TLParamsLocked"), 1) << "the camera is locked while it streams";
        EXPECT_FALSE(GenApi::IsWritable(width)) << "the payload's shape is locked with it";
        app.Form().actionLive->trigger();
        ASSERT_FALSE(stream->IsLive());
        EXPECT_EQ(CameraInteger("TLParamsLocked"), 0);
        EXPECT_TRUE(GenApi::IsWritable(width));
    }
    EXPECT_TRUE(Noise().empty()) << Noise().front();
}

TEST_F(AssembledCamera, TheCameraTabShowsItsEntriesByTheirNamesInOneRowEach)
{
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    CFeatureBrowserController* browser = CameraBrowser();
    ASSERT_NE(browser, nullptr) << "the stream's browser has a Camera tab";
    CFeatureBrowserModelItem* format = featuretest::ItemOf(*browser->GetModel(), "PixelFormat");
    ASSERT_NE(format, nullptr);
    // As the grabber's tab shows it: "Mono8", not the entry node's name.
    EXPECT_TRUE(WaitUntil([&] { return format->data(Qt::DisplayRole).toString() == "Mono8"; }))
        << format->data(Qt::DisplayRole).toString().toStdString();

    // The information pane lays the entries out as a table: a header row, then one row per entry
    // with its display name and symbolic name, and no table inside another.
    QTextDocument information;
    information.setHtml(format->data(FeatureRole_Information).toString());
    std::vector<QTextTable*> tables;
    for (QTextFrame* frame : information.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            tables.push_back(table);
            EXPECT_TRUE(table->childFrames().isEmpty()) << "a table nested in the entries' table";
        }
    ASSERT_EQ(tables.size(), 1u) << format->data(FeatureRole_Information).toString().toStdString();
    QTextTable& table = *tables[0];
    const QStringList entries = {"Mono8", "Mono10", "Mono12", "Mono16"};
    ASSERT_EQ(table.rows(), 1 + entries.size());
    ASSERT_EQ(table.columns(), 2);
    auto cell = [&](int row, int column) {
        QTextCursor first = table.cellAt(row, column).firstCursorPosition();
        first.setPosition(table.cellAt(row, column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return first.selectedText().trimmed();
    };
    EXPECT_EQ(cell(0, 0), "Name");
    EXPECT_EQ(cell(0, 1), "Symbolic");
    for (int row = 1; row <= entries.size(); ++row) {
        EXPECT_EQ(cell(row, 0), entries[row - 1]);
        EXPECT_EQ(cell(row, 1), entries[row - 1]);
    }
}

TEST_F(AssembledCamera, ADisconnectLeavesTheImageFileWindowsMaximizedAsWhenTheyCame)
{
    vhtest::ScopedTempDir dir{"kivo-files"};
    const std::string bmp = (dir.path() / "grey.bmp").string();
    ASSERT_EQ(std::system(("convert -size 64x48 gradient:black-white '" + bmp + "'").c_str()), 0);
    for (int i = 0; i < 2; ++i) {
        FileDialogAnswerer answer({QString::fromStdString(bmp)});
        app.Form().actionOpenFile->trigger();
    }
    QMdiArea* area = app.Form().mdiArea;
    ASSERT_EQ(area->subWindowList().size(), 2);
    ConnectStream();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(area->subWindowList().size(), 3);

    app.Model().SelectItem(stream);
    app.Form().actionConnect->trigger();
    ASSERT_FALSE(stream->IsOpen());
    const QList<QMdiSubWindow*> left = area->subWindowList();
    ASSERT_EQ(left.size(), 2);
    // The one in front is the last one the operator had active; the stream stays selected.
    QMdiSubWindow* front = area->subWindowList(QMdiArea::ActivationHistoryOrder).last();
    EXPECT_TRUE(front->isMaximized());
    EXPECT_TRUE(area->viewport()->rect().contains(front->geometry())) << "the front window lies in the area";
    EXPECT_EQ(app.Model().GetSelectedStream(), stream);
}

TEST_F(Assembled, TheImageDialogsStartInAFolderThatExistsWithAnEmptyName)
{
    // A home without a Pictures folder, as on a fresh machine.
    vhtest::ScopedTempDir home{"kivo-home"};
    vhtest::ScopedEnv homeVariable{"HOME", home.str()};
    const std::string bmp = (home.path() / "grey.bmp").string();
    ASSERT_EQ(std::system(("convert -size 64x48 gradient:black-white '" + bmp + "'").c_str()), 0);
    app.Start();
    auto expectStartInHome = [&](const FileDialogAnswerer::Seen& seen) {
        EXPECT_EQ(fs::canonical(seen.directory.toStdString()), fs::canonical(home.path()));
        EXPECT_EQ(seen.name, "") << "the name field";
    };
    {
        FileDialogAnswerer answer({QString::fromStdString(bmp)});
        app.Form().actionOpenFile->trigger();
        ASSERT_EQ(answer.seen.size(), 1u);
        expectStartInHome(answer.seen[0]);
    }
    ASSERT_NE(app.Model().GetSelectedFile(), nullptr);
    for (const std::string& remembered : {std::string(), home.str() + "/gone/deeper"}) {
        SCOPED_TRACE(remembered);
        QSettings settings;
        if (remembered.empty())
            settings.remove("file/last_dir_image");
        else
            settings.setValue("file/last_dir_image", QString::fromStdString(remembered));
        settings.sync();
        FileDialogAnswerer cancel({QString()});
        app.Form().actionSaveImage->trigger();
        ASSERT_EQ(cancel.seen.size(), 1u);
        EXPECT_EQ(cancel.seen[0].caption, "Save Image To ...");
        expectStartInHome(cancel.seen[0]);
    }
}
