// Configuration files and image sizes of an open stream over the system's producer on the virtual
// board: while the stream acquires the producer refuses camera configuration files at their first
// step and nothing is loaded or saved; values saved from an open stream come back on load, as the
// producer's device port and the board's registers show; the image size of an open stream is its
// device module's, and a snap right after opening records the engine's three frames, counted in the
// row's status bar.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/GenTLModel.h"
#include "CoreApp/Model/IImageSequence.h"
#include "CoreApp/Model/ImageSequenceItem.h"
#include "CoreApp/Model/SequenceRecorderController.h"
#include "StatusBar/ItemStatusBarController.h"
#include "StatusBar/ItemStatusBarWidget.h"

#include "AcqEngine.h"
#include "CDisplay.h"
#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "reported_errors.h"
#include "stream_test_support.h"
#include "system_producer_test.h"
#include "vh_testing.h"
#include "vh_virtual_acquisition.h"
#include "vh_virtual_board.h"

#include <KivoApi/IImage.h>

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace streamtest;

namespace {

namespace fs = std::filesystem;

// Timer A1's period register on the board's DMA channel, in 8 ns clocks.
constexpr uint32_t kTimerA1PeriodRegister = 0x18004;

// The text of what a call threw, whichever family it came from; empty when nothing was thrown.
template <class Call> std::string ThrownText(Call call)
{
    try {
        call();
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
    return std::string();
}

// The model over the system's producer with the first stream row connected at a small geometry.
class OpenStreamFiles : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        SystemProducerTest::SetUp();
        if (HasFatalFailure())
            return;
        model = std::make_unique<CGenTLModel>();
        model->UpdateQtModel();
        stream = dynamic_cast<CGenTLItemStream*>(model->GetFirstSelectableItem());
        ASSERT_NE(stream, nullptr);
        model->SelectItem(stream);
        model->OpenDevice();
        ASSERT_TRUE(stream->IsOpen());
        Port()->SetInt32("Width", kWidth);
        Port()->SetInt32("Height", kHeight);
    }
    void TearDown() override { model.reset(); }

    CGenTLPort* Port() { return stream->GetDevice()->GetDevice()->GetDevice()->GetPort(); }

    GenApi::CIntegerPtr Integer(const char* name) { return Port()->GetNodemap()._GetNode(name); }
    int64_t Feature(const char* name)
    {
        GenApi::CIntegerPtr feature = Integer(name);
        return GenApi::IsReadable(feature) ? feature->GetValue() : -1;
    }
    std::string Text(const char* name)
    {
        std::string value;
        Port()->GetStdString(name, value);
        return value;
    }
    static uint32_t Register(uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_TRUE(vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, address, value));
        return value;
    }
    void SetTimerPeriod(int64_t nanoseconds) { Integer("ZNX_TIMERA1_PERIOD_NS")->SetValue(nanoseconds); }

    // The camera sends one frame per software trigger from now on.
    void TriggeredCamera()
    {
        GenApi::CEnumerationPtr source = Port()->GetNodemap()._GetNode("ZNX_CAMTRIG_SRC");
        ASSERT_TRUE(GenApi::IsWritable(source));
        source->FromString("ZNX_CAMTRIG_SRC_SWTRIG_CHX");
    }

    QString Path(const std::string& name) const { return QString::fromStdString((dir.path() / name).string()); }

    vhtest::ScopedTempDir dir{"openstream-files"};
    capturetest::ReportedErrors reports;
    std::unique_ptr<CGenTLModel> model;
    CGenTLItemStream* stream = nullptr;
};

// While the engine runs (live, or a snap still recording) the device module's parameters are locked:
// loading or saving a camera configuration file fails on the path's write, so the producer neither
// reads the file nor writes one, and the stream keeps acquiring. Stopped, the same load goes through.
TEST_F(OpenStreamFiles, CameraConfigurationFilesAreRefusedWhileTheStreamAcquires)
{
    SetTimerPeriod(40000);
    model->SaveConfigurationFile(Path("idle.zcf"));
    ASSERT_TRUE(fs::exists(dir.path() / "idle.zcf"));
    SetTimerPeriod(80000);

    struct Case {
        const char* name;
        bool live; // otherwise a snap that waits for triggers that never come
    };
    for (const Case& c : {Case{"live", true}, Case{"snap", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.live) {
            TriggeredCamera();
            model->SetBufferCount(8);
        }
        CountingObserver arrived;
        stream->GetEngine()->Attach(&arrived);
        c.live ? model->Live() : model->Snap();
        ASSERT_TRUE(c.live ? stream->IsLive() : stream->IsRecording());
        if (c.live) {
            ASSERT_TRUE(WaitFor([&] { return arrived.count.load() > 0; }));
        }
        EXPECT_EQ(Feature("TLParamsLocked"), 1);
        // The start committed the device's settings to the board.
        ASSERT_EQ(Register(kTimerA1PeriodRegister), 80000u / 8);

        // The refusal names the locked feature.
        const std::string load = ThrownText([&] { model->LoadConfigurationFile(Path("idle.zcf")); });
        EXPECT_NE(load.find("ZNX_CONFIG_FILE"), std::string::npos) << load;
        const std::string save = ThrownText([&] { model->SaveConfigurationFile(Path("busy.zcf")); });
        EXPECT_NE(save.find("ZNX_CONFIG_FILE"), std::string::npos) << save;
        EXPECT_EQ(Text("ZNX_CONFIG_FILE"), "") << "the path never reached the producer";
        EXPECT_FALSE(fs::exists(dir.path() / "busy.zcf"));
        EXPECT_EQ(Feature("ZNX_TIMERA1_PERIOD_NS"), 80000) << "nothing was loaded";
        EXPECT_EQ(Register(kTimerA1PeriodRegister), 80000u / 8);

        // The channel was not reopened under the running engine: images keep coming.
        if (c.live) {
            const int before = arrived.count.load();
            EXPECT_TRUE(WaitFor([&] { return arrived.count.load() > before + 2; }));
        } else {
            EXPECT_TRUE(stream->IsRecording());
            Port()->Set("ZNX_SWTRIG");
            EXPECT_TRUE(WaitFor([&] { return arrived.count.load() == 1; }));
        }
        model->Stop();
        stream->GetEngine()->Detach(&arrived);
        EXPECT_EQ(Feature("TLParamsLocked"), 0);
    }

    model->LoadConfigurationFile(Path("idle.zcf"));
    EXPECT_EQ(Feature("ZNX_TIMERA1_PERIOD_NS"), 40000);
    EXPECT_EQ(Text("ZNX_CONFIG_FILE"), "");
}

// A value saved from an open stream, changed and loaded again is back: on the producer's device port,
// and in the board's register once an acquisition commits it; the image size saved with it too, as
// the camera's frames show. Both kinds of file: the GenICam zip (the stream's own map in it as well)
// and the producer's camera configuration file, which reopens the board's channel under the open
// stream.
TEST_F(OpenStreamFiles, SavedValuesComeBackOnLoad)
{
    // Snaps two frames; their counters, -1 for a frame that is not the camera's pattern at the small
    // geometry.
    const auto snap = [&] {
        model->SetBufferCount(2);
        QSignalSpy added(model.get(), &CGenTLModel::SequenceOpened);
        model->Snap();
        if (!WaitFor([&] { return added.count() > 0; }))
            return std::vector<int>();
        return Counters(*added.at(0).at(0).value<CImageSequenceItem*>()->GetSequence());
    };
    for (const char* name : {"values.zgcf", "values.zcf", "VALUES.ZCF"}) {
        SCOPED_TRACE(name);
        SetTimerPeriod(24000);
        Port()->SetInt32("Width", kWidth);
        model->SaveConfigurationFile(Path(name));

        SetTimerPeriod(96000);
        Port()->SetInt32("Width", 2 * kWidth);
        ASSERT_EQ(snap().size(), 2u);
        ASSERT_EQ(Register(kTimerA1PeriodRegister), 96000u / 8) << "the changed value reached the board";

        model->LoadConfigurationFile(Path(name));
        EXPECT_EQ(Feature("ZNX_TIMERA1_PERIOD_NS"), 24000);
        EXPECT_EQ(Feature("Width"), kWidth);
        EXPECT_EQ(Text("ZNX_CONFIG_FILE"), "");
        int width = 0, height = 0;
        model->GetImageResolution(stream, &width, &height);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(int(kWidth), int(kHeight)));

        // The stream still delivers, the camera's frames at the size loaded, and the board runs the
        // loaded period.
        const std::vector<int> counters = snap();
        ASSERT_EQ(counters.size(), 2u);
        for (int counter : counters)
            EXPECT_GE(counter, 0);
        EXPECT_EQ(Register(kTimerA1PeriodRegister), 24000u / 8);
    }
}

// The size of an open stream is its device module's, as it changes; the images, the recorded
// sequence's row and the status bar agree. A snap right after opening records the new engine's three buffers, and the status bar counts
// them with its acquisition rate shown. Closed, the stream is back to the preset 640 x 480.
TEST_F(OpenStreamFiles, ImageSizeOfAnOpenStreamAndItsFirstSnap)
{
    int width = 0, height = 0;
    model->GetImageResolution(stream, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(int(kWidth), int(kHeight)));
    Port()->SetInt32("Width", 2 * kWidth);
    Port()->SetInt32("Height", 3 * kHeight);
    model->GetImageResolution(stream, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(int(2 * kWidth), int(3 * kHeight)));

    QSignalSpy added(model.get(), &CGenTLModel::SequenceOpened);
    model->Snap();
    ASSERT_TRUE(WaitFor([&] { return added.count() > 0; }));
    auto* row = added.at(0).at(0).value<CImageSequenceItem*>();
    EXPECT_EQ(row->GetSequence()->GetFrameCount(), 3);
    ASSERT_TRUE(WaitFor([&] { return stream->GetDisplay()->GetCurrentImage().IsValid(); }));
    const Varnholt::KivoApi::CImagePtr shown = stream->GetDisplay()->GetCurrentImage();
    EXPECT_EQ(shown->GetWidth(), uint32_t(width));
    EXPECT_EQ(shown->GetHeight(), uint32_t(height));
    // The row's own size agrees with the display's.
    int rowWidth = 0, rowHeight = 0;
    model->GetImageResolution(row, &rowWidth, &rowHeight);
    EXPECT_EQ(std::make_pair(rowWidth, rowHeight), std::make_pair(width, height));

    auto* bar = dynamic_cast<CItemStatusBarWidget*>(stream->GetStatusBarController()->GetView());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsFieldShown(CItemStatusBarWidget::AcquisitionRate));
    EXPECT_TRUE(WaitFor([&] { return bar->Label(CItemStatusBarWidget::AcquiredFrames)->text().trimmed() == "3"; }))
        << bar->Label(CItemStatusBarWidget::AcquiredFrames)->text().toStdString();
    EXPECT_TRUE(WaitFor([&] {
        return bar->Label(CItemStatusBarWidget::Resolution)->text().trimmed() ==
               QStringLiteral("%1x%2").arg(width).arg(height);
    })) << bar->Label(CItemStatusBarWidget::Resolution)->text().toStdString();

    model->SelectItem(stream);
    model->CloseSelectedItem();
    ASSERT_FALSE(stream->IsOpen());
    model->GetImageResolution(stream, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480));
}

} // namespace
