// The stream row on its own over the system's producer on the virtual board: what a closed row
// refuses, and a snap recorded on the engine's thread completing on the GUI thread with the camera's
// frames (also run under ThreadSanitizer: no model, so no enumeration thread).
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/SequenceRecorderController.h"
#include "StatusBar/ItemStatusBarController.h"
#include "StatusBar/ItemStatusBarWidget.h"
#include "stream_test_support.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"
#include "TLFactory.h"
#include "VHLExceptions.h"
#include "reported_errors.h"
#include "system_producer_test.h"

#include <QLabel>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace streamtest;

namespace {

class StreamRowAlone : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        SystemProducerTest::SetUp();
        if (HasFatalFailure())
            return;
        vhkd::vboard::setFrameInterval(0, 0, 0);
        device = std::make_unique<CGenTLItemDevice>(locations.front());
        row = std::make_unique<CGenTLItemStream>(0, device.get());
    }
    void TearDown() override
    {
        row.reset();
        device.reset();
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    // Opens the device and its first stream and hands the stream to the row.
    void Open()
    {
        device->SetDevice(
            CTLFactory::GetInstance()->OpenDevice(locations.front(), GenTL::DEVICE_ACCESS_CONTROL));
        CGenTLPort* port = device->GetDevice()->GetDevice()->GetPort();
        port->SetInt32("Width", kWidth);
        port->SetInt32("Height", kHeight);
        port->SetBoolean("ZNX_ACQ_BLOCKING", true);
        row->Open(std::shared_ptr<CStream>(device->GetDevice()->GetDevice()->OpenStream(0)),
                  device->GetDevice()->GetDevice(), 0);
    }

    capturetest::ReportedErrors reports;
    std::unique_ptr<CGenTLItemDevice> device;
    std::unique_ptr<CGenTLItemStream> row;
};

template <class Call> std::string RuntimeText(Call call)
{
    try {
        call();
    } catch (const Varnholt::RuntimeException& e) {
        return e.GetDescription();
    }
    return "nothing thrown";
}

TEST_F(StreamRowAlone, AClosedRowRefusesAcquisitionAndAnEmptyStream)
{
    EXPECT_EQ(RuntimeText([&] { row->Live(); }), "Null pointer for acquisition engine.");
    EXPECT_EQ(RuntimeText([&] { row->Snap(); }), "Null pointer for acquisition engine.");
    EXPECT_EQ(RuntimeText([&] { row->Open(nullptr, nullptr, 0); }), "Null pointer for DataStream.");
    EXPECT_FALSE(row->IsOpen());
    row->Stop();
    EXPECT_FALSE(row->IsLive());
    row->SetBufferCount(7);
    EXPECT_EQ(row->GetBufferCount(), 0);
    EXPECT_EQ(row->GetDisplay(), nullptr);
    EXPECT_EQ(row->GetFeatureBrowserWidget(), nullptr);
    EXPECT_EQ(row->GetCommandLineView(), nullptr);
    QSignalSpy closing(row.get(), &CGenTLItem::ItemAboutToBeClosed);
    row->Close();
    EXPECT_EQ(closing.count(), 0);
}

// The recorder fills on the engine's thread; its completion reaches the row on the GUI thread, with
// exactly the buffer count's frames in the camera's order. Live then records nothing.
TEST_F(StreamRowAlone, SnapCompletesOnTheGuiThreadWithTheCamerasFrames)
{
    Open();
    ASSERT_TRUE(row->IsOpen());
    QThread* completedOn = nullptr;
    QObject::connect(row.get(), &CGenTLItemStream::RecordComplete,
                     [&](CGenTLItemStream*) { completedOn = QThread::currentThread(); });
    QSignalSpy complete(row.get(), &CGenTLItemStream::RecordComplete);
    QSignalSpy firstImage(row.get(), &CGenTLItemStream::FirstImageSet);
    row->SetBufferCount(5);
    row->Snap();
    EXPECT_TRUE(row->IsRecording());
    EXPECT_FALSE(row->IsLive());
    ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }));
    row->Stop();
    EXPECT_EQ(completedOn, QThread::currentThread());
    EXPECT_EQ(complete.at(0).at(0).value<CGenTLItemStream*>(), row.get());
    EXPECT_TRUE(WaitFor([&] { return firstImage.count() > 0; }));
    EXPECT_TRUE(row->IsFirstImageSet());

    std::shared_ptr<IImageSequence> sequence = row->GetSequenceRecorderController()->GetSequence();
    const std::vector<int> counters = Counters(*sequence);
    ASSERT_EQ(counters.size(), 5u);
    for (size_t i = 0; i < counters.size(); ++i) {
        ASSERT_GE(counters[i], 0) << i;
        if (i > 0) {
            EXPECT_EQ(counters[i], (counters[i - 1] + 1) & 0xFF) << i;
        }
    }

    row->Live();
    EXPECT_TRUE(row->IsLive());
    EXPECT_FALSE(row->IsRecording());
    WaitFor([] { return false; }, std::chrono::seconds(1));
    row->Stop();
    EXPECT_FALSE(row->IsLive());
    EXPECT_EQ(sequence->GetFrameCount(), 0);
    EXPECT_EQ(complete.count(), 1);

    // Closed, the row is upright again and holds nothing; the device row closes after it.
    row->Close();
    EXPECT_FALSE(row->IsOpen());
    EXPECT_FALSE(row->font().italic());
    EXPECT_EQ(row->GetSequenceRecorderController(), nullptr);
    device->Close();
}

// A start the engine refuses (here the grabber's image has no size, so no payload) changes nothing the
// user had: the recorded frames and the acquired-frame count stay as they were, for Live and Snap.
TEST_F(StreamRowAlone, ARefusedStartKeepsTheRecordedFramesAndTheCount)
{
    Open();
    ASSERT_TRUE(row->IsOpen());
    QSignalSpy complete(row.get(), &CGenTLItemStream::RecordComplete);
    row->SetBufferCount(4);
    row->Snap();
    ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }));
    row->Stop();
    std::shared_ptr<IImageSequence> sequence = row->GetSequenceRecorderController()->GetSequence();
    const std::vector<int> recorded = Counters(*sequence);
    ASSERT_EQ(recorded.size(), 4u);
    QLabel* acquired = static_cast<CItemStatusBarWidget*>(row->GetStatusBarController()->GetView())
                           ->Label(CItemStatusBarWidget::AcquiredFrames);
    ASSERT_TRUE(WaitFor([&] { return acquired->text().toUInt() >= 4; }));
    const std::string count = acquired->text().toStdString();

    device->GetDevice()->GetDevice()->GetPort()->SetInt32("Width", 0);
    for (const char* start : {"Live", "Snap"}) {
        SCOPED_TRACE(start);
        EXPECT_THROW(std::string(start) == "Live" ? row->Live() : row->Snap(), std::exception);
        EXPECT_FALSE(row->IsLive());
        EXPECT_FALSE(row->IsRecording());
        // Long enough for the counter to have shown a reset (it reports every tenth of a second).
        WaitFor([] { return false; }, std::chrono::seconds(1));
        EXPECT_EQ(Counters(*sequence), recorded);
        EXPECT_EQ(acquired->text().toStdString(), count);
    }

    // Once the start succeeds, the old frames go as before.
    device->GetDevice()->GetDevice()->GetPort()->SetInt32("Width", kWidth);
    row->Live();
    EXPECT_TRUE(row->IsLive());
    row->Stop();
    EXPECT_EQ(sequence->GetFrameCount(), 0);
    row->Close();
    device->Close();
}

} // namespace
