// The event table over the producer's data stream on the virtual board: frame-lost events raised on
// the board reach the table's count after its next refresh; enabling, disabling and resetting all.
#include "impl/Events/EventController.h"
#include "impl/Events/EventModel.h"

#include "producer_fixture.h"
#include "qt_app.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "Stream.h"

#include "vh_virtual_acquisition.h"
#include "znx_ids.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

using namespace GenTL;

namespace {

// Runs the GUI thread's events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

} // namespace

TEST(EventTableOnTheProducer, FrameLostEventsReachTheTableAfterItsRefresh)
{
    capturetest::App();
    capturetest::ProducerFixture producer;
    ASSERT_FALSE(producer.locations.empty());
    std::unique_ptr<CDeviceW> opened =
        CTLFactory::GetInstance()->OpenDevice(producer.locations.front(), DEVICE_ACCESS_CONTROL);
    CDevice& device = *opened->GetDevice();
    device.GetPort()->SetInt32("Width", 64);
    device.GetPort()->SetInt32("Height", 8);
    std::unique_ptr<CStream> stream = device.OpenStream(0);
    stream->EnableEvents();
    vhkd::vboard::setFrameInterval(0, 0, 60000000000ull); // the camera stays silent: no frame is lost
    GenApi::CNodeMapRef nodeMap = stream->GetNodemap();
    {
        CEventController controller;
        auto* model = static_cast<CEventModel*>(controller.GetModel());
        model->AddEventManagers(CreateEventManagers(nodeMap._Ptr, stream->GetPort()->GetEventNames()));
        ASSERT_EQ(model->rowCount(), 13);
        int frameLost = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 1).data().toString().remove(QLatin1Char(' ')).contains("FrameLost"))
                frameLost = r;
        ASSERT_GE(frameLost, 0);
        const QModelIndex count = model->index(frameLost, 3);
        const QModelIndex check = model->index(frameLost, 0);
        EXPECT_EQ(check.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

        std::vector<std::vector<uint8_t>> memory(2, std::vector<uint8_t>(stream->GetPayloadSize()));
        std::vector<BUFFER_HANDLE> buffers;
        for (auto& m : memory) {
            buffers.push_back(stream->AnnounceBuffer(m.data(), nullptr, m.size()));
            stream->QueueBuffer(buffers.back());
        }
        // Disabling and enabling all go to the stream's notification features (the virtual board
        // raises injected events whatever the interrupt enable says, so the count does not judge it).
        model->SetEnableAll(false);
        for (int r = 0; r < model->rowCount(); ++r)
            EXPECT_EQ(model->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << r;
        model->SetEnableAll(true);
        // (The producer's Test event reads back Off after On is written.)
        for (int r = 0; r < model->rowCount(); ++r) {
            if (!model->index(r, 1).data().toString().contains("Test")) {
                EXPECT_EQ(model->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << r;
            }
        }
        // The refresh runs by hand here, so that the notices can be counted without racing the timer.
        controller.findChild<QTimer*>()->stop();
        model->Refresh();
        stream->AcquisitionStart(GENTL_INFINITE);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(vhkd::vboard::raiseEvent(0, 0, ZNX_INTRPT_FRAME_LOST), 0u);
        EXPECT_TRUE(WaitFor([&] { return count.data().toULongLong() >= 5; }))
            << count.data().toULongLong() << " frame-lost events counted";
        WaitFor([] { return false; }, 300); // every queued arrival notice is in
        EXPECT_EQ(count.data().toULongLong(), 5u);
        // The arrivals only marked the table: one whole-table change notice on the next refresh.
        EXPECT_EQ(changes.count(), 0);
        model->Refresh();
        model->Refresh();
        EXPECT_EQ(changes.count(), 1);
        EXPECT_FALSE(model->index(frameLost, 2).data().toString().isEmpty());

        model->ResetAll();
        EXPECT_EQ(count.data().toULongLong(), 0u);
        EXPECT_TRUE(model->index(frameLost, 2).data().toString().isEmpty());

        stream->AcquisitionStop();
        stream->DisableEvents();
        stream->FlushBuffersToDiscardQueue();
        for (BUFFER_HANDLE b : buffers)
            stream->RevokeBuffer(b);
    }
}
