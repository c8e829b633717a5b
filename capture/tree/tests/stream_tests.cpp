// The stream row's acquisition and the sequence rows over the system's producer on the virtual
// board: snaps become sequence rows of the camera's frames, a cancelled snap keeps what arrived, live
// acquisition takes the row away, a saved sequence is a folder of the frames, and closing a device
// or stream while an editor of its feature browser is open returns.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/GenTLModel.h"
#include "CoreApp/Model/IImageSequence.h"
#include "CoreApp/Model/ImageSequenceItem.h"
#include "CoreApp/Model/ModelItemType.h"
#include "CoreApp/Model/SequenceRecorderController.h"
#include "CoreApp/Model/StreamImageSequenceItem.h"
#include "controllers/FeatureBrowserController.h"
#include "controllers/GenICamFeatureBrowserController.h"
#include "editors/FeatureDelegate.h"
#include "views/FeatureBrowserView.h"

#include "AcqEngine.h"
#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "ImageObserver.h"
#include "ProducerGates.h"
#include "TL.h"
#include "reported_errors.h"
#include "stream_test_support.h"
#include "system_producer_test.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"

#include <KivoApi/IImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

using namespace streamtest;

namespace {

// The model over the system's producer with the first stream row connected at a small geometry; the
// camera sends back to back, and in blocking mode, so no frame is lost while the observers work.
class StreamRow : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        SystemProducerTest::SetUp();
        if (HasFatalFailure())
            return;
        vhkd::vboard::setFrameInterval(0, 0, 0);
        model = std::make_unique<CGenTLModel>();
        model->UpdateQtModel();
        stream = dynamic_cast<CGenTLItemStream*>(model->GetFirstSelectableItem());
        ASSERT_NE(stream, nullptr);
        model->SelectItem(stream);
        QSignalSpy opened(model.get(), &CGenTLModel::GenTLStreamOpened);
        model->OpenDevice();
        ASSERT_EQ(opened.count(), 1);
        ASSERT_TRUE(stream->IsOpen());
        CGenTLPort* port = Port();
        port->SetInt32("Width", kWidth);
        port->SetInt32("Height", kHeight);
        port->SetBoolean("ZNX_ACQ_BLOCKING", true);
    }
    void TearDown() override
    {
        model.reset();
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    CGenTLPort* Port() { return stream->GetDevice()->GetDevice()->GetDevice()->GetPort(); }

    // The camera sends one frame per software trigger from now on.
    void TriggeredCamera()
    {
        GenApi::CEnumerationPtr source = Port()->GetNodemap()._GetNode("ZNX_CAMTRIG_SRC");
        ASSERT_TRUE(GenApi::IsWritable(source));
        source->FromString("ZNX_CAMTRIG_SRC_SWTRIG_CHX");
    }

    // Snaps and waits for the sequence row; null when none came.
    CStreamImageSequenceItem* SnapAndWait()
    {
        QSignalSpy added(model.get(), &CGenTLModel::SequenceOpened);
        model->Snap();
        if (!WaitFor([&] { return added.count() > 0; }))
            return nullptr;
        EXPECT_EQ(added.count(), 1);
        EXPECT_EQ(added.at(0).at(1).value<CGenTLItemStream*>(), stream);
        return dynamic_cast<CStreamImageSequenceItem*>(added.at(0).at(0).value<CImageSequenceItem*>());
    }

    QStandardItem* SequencesBranch()
    {
        QStandardItem* root = model->invisibleRootItem();
        for (int row = 0; row < root->rowCount(); ++row)
            if (root->child(row)->text() == "Image Sequences")
                return root->child(row);
        return nullptr;
    }

    capturetest::ReportedErrors reports;
    std::unique_ptr<CGenTLModel> model;
    CGenTLItemStream* stream = nullptr;
};

// The stream row's set-up while open: italic text, a display, the recorder and the stream's feature
// browser over the modules' node maps; its close takes them away again.
TEST_F(StreamRow, OpensWithItsSetUpAndClosesWithItsDevice)
{
    EXPECT_TRUE(stream->font().italic());
    EXPECT_NE(stream->GetDisplay(), nullptr);
    EXPECT_EQ(model->GetSelectedDisplay(), stream->GetDisplay());
    EXPECT_NE(model->GetSelectedHistogramController(), nullptr);
    EXPECT_NE(stream->GetSequenceRecorderController(), nullptr);
    EXPECT_EQ(stream->GetBufferCount(), 3); // a new engine's
    ASSERT_NE(stream->GetFeatureBrowserController(), nullptr);
    // System, interface, device and stream: the virtual board's channel has no camera map here.
    EXPECT_EQ(stream->GetFeatureBrowserController()->BrowserCount(), 4u);
    EXPECT_NE(stream->GetFeatureBrowserWidget(), nullptr);
    // The event table as the producer's gate says; a producer that fails it is reported.
    const std::shared_ptr<CTL> tl = stream->GetDevice()->GetDevice()->GetTL();
    const bool events = IsEventHandlingCompatible(tl->GetTLVersion(), tl->GetTLVendor());
    EXPECT_EQ(stream->GetEventController() != nullptr, events) << tl->GetStringTLVersion();
    EXPECT_EQ(Reported(reports.records(), "Events Controller not available",
                       "v" + tl->GetStringTLVersion() +
                           " of the GenTL Producer is not compatible with KivoCapture's event handling. "
                           "Use v1.3.2.0 or higher."),
              !events);

    QSignalSpy closing(model.get(), &CGenTLModel::GenTLItemAboutToClose);
    model->CloseSelectedItem();
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_FALSE(stream->GetDevice()->IsOpen());
    EXPECT_FALSE(stream->font().italic());
    EXPECT_EQ(stream->GetDisplay(), nullptr);
    EXPECT_EQ(model->GetSelectedDisplay(), nullptr);
    EXPECT_EQ(closing.count(), 1);
    // Closing again does nothing.
    model->CloseSelectedItem();
    EXPECT_EQ(closing.count(), 1);

    // Opened again, the row is connected to the model once: one row per snap.
    QSignalSpy opened(model.get(), &CGenTLModel::GenTLStreamOpened);
    model->OpenDevice();
    ASSERT_TRUE(stream->IsOpen());
    Port()->SetInt32("Width", kWidth);
    Port()->SetInt32("Height", kHeight);
    model->SetBufferCount(2);
    QSignalSpy added(model.get(), &CGenTLModel::SequenceOpened);
    model->Snap();
    ASSERT_TRUE(WaitFor([&] { return added.count() > 0; }));
    WaitFor([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(added.count(), 1);
}

// A snap of N frames is a row "Sequence: device | stream" of N frames in the camera's order; a
// second snap replaces it, and live acquisition takes it away.
TEST_F(StreamRow, SnapBecomesASequenceRowOfTheCamerasFrames)
{
    constexpr int kFrames = 8;
    model->SetBufferCount(kFrames);
    EXPECT_EQ(stream->GetBufferCount(), kFrames);
    CStreamImageSequenceItem* first = SnapAndWait();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(stream->IsRecording());
    EXPECT_EQ(first->text().toStdString(),
              "Sequence: " + model->GetItemName(stream) + " | " + stream->GetDisplayName());
    EXPECT_EQ(first->type(), ModelItemTypeImageSequence);
    EXPECT_EQ(first->GetStream(), stream);
    EXPECT_EQ(stream->GetRelatedSequence(), first);
    ASSERT_NE(first->GetSequence(), nullptr);
    const std::vector<int> counters = Counters(*first->GetSequence());
    ASSERT_EQ(counters.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_GE(counters[i], 0) << "frame " << i << " is not the camera's pattern";
        if (i > 0) {
            EXPECT_EQ(counters[i], (counters[i - 1] + 1) & 0xFF) << "frame " << i;
        }
    }
    // The row sits in the "Image Sequences" branch after the hardware.
    QStandardItem* branch = SequencesBranch();
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->row(), model->invisibleRootItem()->rowCount() - 1);
    ASSERT_EQ(branch->rowCount(), 1);
    EXPECT_EQ(branch->child(0), first);
    // The display thread draws the first frame and says so through the event loop, not before the snap's
    // row is made.
    EXPECT_TRUE(WaitFor([&] { return stream->IsFirstImageSet(); }));

    // The second snap closes the first row before it starts.
    QSignalSpy closing(model.get(), &CGenTLModel::SequenceAboutToClose);
    model->SetBufferCount(3);
    CStreamImageSequenceItem* second = SnapAndWait();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(closing.count(), 1);
    EXPECT_EQ(closing.at(0).at(1).value<CGenTLItemStream*>(), stream);
    EXPECT_EQ(second->GetSequence()->GetFrameCount(), 3);
    EXPECT_EQ(SequencesBranch()->rowCount(), 1);

    // Selecting the row and then live on the stream: the row and its branch go.
    QSignalSpy selected(model.get(), &CGenTLModel::SequenceSelected);
    model->SelectItem(second);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(model->GetSelectedSequence(), second);
    EXPECT_NE(model->GetSelectedDisplay(), nullptr);
    model->SelectItem(stream);
    QSignalSpy live(model.get(), &CGenTLModel::GenTLStreamStartedLive);
    model->Live();
    EXPECT_EQ(live.count(), 1);
    EXPECT_EQ(closing.count(), 2);
    EXPECT_EQ(stream->GetRelatedSequence(), nullptr);
    EXPECT_EQ(SequencesBranch(), nullptr);
    EXPECT_TRUE(stream->IsLive());
    // Live records nothing and ends with Stop.
    EXPECT_FALSE(stream->IsRecording());
    QSignalSpy stopped(model.get(), &CGenTLModel::GenTLStreamStopped);
    model->Stop();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(stream->IsLive());
    EXPECT_EQ(stream->GetSequenceRecorderController()->GetSequence()->GetFrameCount(), 0);
}

// A start the engine refuses (the grabber's image has no size) keeps the snap's sequence row and its
// frames, for Live and Snap alike; the refusal reaches the caller.
TEST_F(StreamRow, ARefusedStartKeepsTheSequenceRow)
{
    model->SetBufferCount(3);
    CStreamImageSequenceItem* row = SnapAndWait();
    ASSERT_NE(row, nullptr);
    const std::vector<int> recorded = Counters(*row->GetSequence());
    ASSERT_EQ(recorded.size(), 3u);
    model->SelectItem(stream);
    Port()->SetInt32("Width", 0);
    QSignalSpy closing(model.get(), &CGenTLModel::SequenceAboutToClose);
    for (const char* start : {"Live", "Snap"}) {
        SCOPED_TRACE(start);
        EXPECT_ANY_THROW(std::string(start) == "Live" ? model->Live() : model->Snap());
        EXPECT_EQ(closing.count(), 0);
        EXPECT_EQ(stream->GetRelatedSequence(), row);
        ASSERT_NE(SequencesBranch(), nullptr);
        EXPECT_EQ(SequencesBranch()->rowCount(), 1);
        EXPECT_EQ(Counters(*row->GetSequence()), recorded);
    }
}

// Cancelling keeps what arrived: k frames give a row of k (none for 0) and the report of k.
TEST_F(StreamRow, CancellingASnapKeepsTheFramesReceived)
{
    TriggeredCamera();
    if (HasFatalFailure())
        return;
    for (int k : {3, 0}) {
        SCOPED_TRACE(k);
        reports.clear();
        model->SelectItem(stream);
        model->SetBufferCount(8);
        QSignalSpy added(model.get(), &CGenTLModel::SequenceOpened);
        QSignalSpy snapped(model.get(), &CGenTLModel::GenTLStreamStartedSnap);
        CountingObserver counter;
        stream->GetEngine()->Attach(&counter);
        model->Snap();
        EXPECT_EQ(snapped.count(), 1);
        EXPECT_TRUE(stream->IsRecording());
        for (int i = 0; i < k; ++i)
            Port()->Set("ZNX_SWTRIG");
        // The counter is the last observer: an image it saw has passed the recorder.
        ASSERT_TRUE(WaitFor([&] { return counter.count.load() >= k; }));
        // Nothing more is coming: the camera waits for its next trigger.
        WaitFor([] { return false; }, std::chrono::seconds(1));
        EXPECT_EQ(counter.count.load(), k);
        QSignalSpy stopped(model.get(), &CGenTLModel::GenTLStreamStopped);
        model->SnapStop();
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_FALSE(stream->IsRecording());
        EXPECT_TRUE(Reported(reports.records(), "Sequence acquisition was canceled",
                             "Frames received before canceling: " + std::to_string(k)));
        if (k == 0) {
            EXPECT_EQ(added.count(), 0);
            EXPECT_EQ(stream->GetRelatedSequence(), nullptr);
        } else {
            ASSERT_EQ(added.count(), 1);
            auto* row = added.at(0).at(0).value<CImageSequenceItem*>();
            EXPECT_EQ(row->GetSequence()->GetFrameCount(), k);
            for (int frame : Counters(*row->GetSequence()))
                EXPECT_GE(frame, 0);
        }
        stream->GetEngine()->Detach(&counter);
    }
}

// The saved sequence is a folder of one file per frame, each equal to its frame as ImageMagick
// compares them; loading a frame file of it gives a row of the same frames.
TEST_F(StreamRow, SavedSequenceIsAFolderOfTheFrames)
{
    model->SetBufferCount(4);
    CStreamImageSequenceItem* row = SnapAndWait();
    ASSERT_NE(row, nullptr);
    vhtest::ScopedTempDir dir("stream-save");
    const QString target = QString::fromStdString(dir.path().string()) + "/run.bmp";

    // Only a sequence row can be saved.
    try {
        model->SaveImageSequence(target);
        FAIL() << "saved without a sequence row";
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Unable to save image sequence");
        EXPECT_EQ(e.GetDetails(), "No sequence is currently selected.");
    }
    model->SelectItem(row);
    // The frame shown stays the sequence's current one: the save steps through every frame.
    row->GetSequence()->SetCurrentFrameIndex(1);
    model->SaveImageSequence(target);
    EXPECT_TRUE(Reported(reports.records(), "Sequence saved to disk.", dir.path().string() + "/run"));
    EXPECT_EQ(row->GetSequence()->GetCurrentFrameIndex(), 1);

    IImageSequence& frames = *row->GetSequence();
    for (int i = 0; i < frames.GetFrameCount(); ++i) {
        SCOPED_TRACE(i);
        const std::string file = dir.path().string() + "/run/run_" + std::to_string(i) + ".bmp";
        frames.SetCurrentFrameIndex(i);
        const Varnholt::KivoApi::CImagePtr frame = frames.GetCurrentFrame();
        const Varnholt::KivoApi::IImage& image = frame;
        // The frame as a plain PGM, the reference ImageMagick compares the saved file with.
        const std::string reference = dir.path().string() + "/frame_" + std::to_string(i) + ".pgm";
        {
            std::ofstream pgm(reference, std::ios::binary);
            pgm << "P5\n" << image.GetWidth() << " " << image.GetHeight() << "\n255\n";
            const auto* pixels = static_cast<const char*>(image.GetData());
            for (uint32_t y = 0; y < image.GetHeight(); ++y)
                pgm.write(pixels + y * image.GetStride(), image.GetWidth());
        }
        const std::string command = "compare -metric AE '" + file + "' '" + reference + "' null: 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256] = {};
        const size_t read = fread(buffer, 1, sizeof(buffer) - 1, pipe);
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << std::string(buffer, read);
        EXPECT_EQ(std::string(buffer, read), "0");
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir.path().string() + "/run/run_4.bmp")));

    // Loaded back from one of its files: a row of its own with the same frames, closed silently twice.
    QSignalSpy added(model.get(), &CGenTLModel::SequenceOpened);
    model->LoadImageSequence(QString::fromStdString(dir.path().string() + "/run/run_2.bmp"));
    ASSERT_EQ(added.count(), 1);
    auto* loaded = added.at(0).at(0).value<CImageSequenceItem*>();
    EXPECT_EQ(added.at(0).at(1).value<CGenTLItemStream*>(), nullptr);
    EXPECT_EQ(loaded->GetSequence()->GetFrameCount(), frames.GetFrameCount());
    EXPECT_EQ(Counters(*loaded->GetSequence()), Counters(frames));
    EXPECT_EQ(SequencesBranch()->rowCount(), 2);
    QSignalSpy closing(model.get(), &CGenTLModel::SequenceAboutToClose);
    model->CloseImageSequence(loaded, nullptr);
    model->CloseImageSequence(loaded, nullptr);
    EXPECT_EQ(closing.count(), 1);
    EXPECT_EQ(SequencesBranch()->rowCount(), 1);

    // The recorded row closed through the close command: its stream forgets it, the branch goes.
    model->SelectItem(row);
    model->CloseSelectedItem();
    EXPECT_EQ(stream->GetRelatedSequence(), nullptr);
    EXPECT_EQ(SequencesBranch(), nullptr);
    EXPECT_EQ(model->GetSelectedItem(), nullptr);
    EXPECT_TRUE(stream->IsOpen());
}

// Opens an editor of a feature in the browser's tree; true when one opened.
bool OpenEditor(CGenICamFeatureBrowserController& controller, size_t browserIndex)
{
    CFeatureBrowserController* browser = controller.GetBrowser(browserIndex);
    if (!browser || !browser->GetView())
        return false;
    controller.GetWidget()->show();
    QTreeView* tree = browser->GetView()->GetTreeView();
    tree->expandAll();
    std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        QAbstractItemModel* m = tree->model();
        for (int row = 0; row < m->rowCount(parent); ++row) {
            for (int column = 0; column < m->columnCount(parent); ++column) {
                const QModelIndex index = m->index(row, column, parent);
                tree->setCurrentIndex(index);
                tree->edit(index);
                if (tree->indexWidget(index))
                    return true;
            }
            if (walk(m->index(row, 0, parent)))
                return true;
        }
        return false;
    };
    // Features become editable once the browser's first refresh pass has read them; until then
    // every edit() is refused, so the walk is tried again while that pass runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        if (walk(QModelIndex()))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Closing a stream, or a device opened on its own, while an editor of its feature browser is open
// returns: the browser goes before the listeners stop and the ports close.
TEST_F(StreamRow, ClosingWithAnEditorOpenReturns)
{
    ASSERT_TRUE(OpenEditor(*stream->GetFeatureBrowserController(), 2));
    model->Live();
    model->CloseSelectedItem();
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_FALSE(stream->GetDevice()->IsOpen());

    CGenTLItemDevice* device = stream->GetDevice();
    model->SelectItem(device);
    QSignalSpy opened(model.get(), &CGenTLModel::GenTLDeviceOpened);
    model->OpenDevice();
    ASSERT_EQ(opened.count(), 1);
    ASSERT_NE(device->GetFeatureBrowserController(), nullptr);
    EXPECT_EQ(device->GetFeatureBrowserController()->BrowserCount(), 3u);
    EXPECT_NE(device->GetFeatureBrowserWidget(), nullptr);
    ASSERT_TRUE(OpenEditor(*device->GetFeatureBrowserController(), 2));
    model->CloseSelectedItem();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(device->GetFeatureBrowserController(), nullptr);
}

} // namespace
