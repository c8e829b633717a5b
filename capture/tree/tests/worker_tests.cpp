// The enumeration worker over copies of the consumer's tree fixture, and the enumeration-in-progress
// row's animation.
#include "CoreApp/Model/GenTLWorker.h"
#include "CoreApp/Model/ModelItemType.h"
#include "CoreApp/Model/RefreshItem.h"
#include "CoreApp/Model/RowIcons.h"
#include "tree_test_support.h"

#include <QImage>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using consumer_test::MakeDevice;
using consumer_test::MakeInterface;
using consumer_test::Reports;

const char* const kRefreshFailed = "Error attempting to refresh list of available Devices.";

class WorkerTest : public consumer_test::TreeTest {
protected:
    consumer_test::FixtureCopy& Producer(const std::string& folder)
    {
        consumer_test::FixtureCopy& copy = AddProducer(folder);
        copy.Script([](fixture::Tree& t) { t.interfaces = {MakeInterface("IF0", {MakeDevice("D0")})}; });
        return copy;
    }

    // Records the worker's signals as they reach this (the GUI) thread.
    void Watch(CGenTLWorker& worker)
    {
        QObject::connect(&worker, &CGenTLWorker::Working, &receiver, [this] {
            EXPECT_EQ(QThread::currentThread(), receiver.thread());
            log.push_back("Working");
        });
        QObject::connect(&worker, &CGenTLWorker::Done, &receiver, [this] { log.push_back("Done"); });
    }

    QObject receiver;
    std::vector<std::string> log;
};

TEST_F(WorkerTest, TwoQuickRefreshesGiveTwoPairsInOrder)
{
    Producer("p");
    CGenTLWorker worker;
    Watch(worker);
    QMetaObject::invokeMethod(&worker, "Start", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&worker, "Start", Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(log.size(), size_t(4), 10000);
    EXPECT_EQ(log, (std::vector<std::string>{"Working", "Done", "Working", "Done"}));
    EXPECT_EQ(CTLFactory::GetInstance()->GetNumDevices(), 1u);
    EXPECT_EQ(CSlowOperation::GetInstance()->m_operationCount.load(), 0);
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

// A device whose stream count cannot be read is reported by the walk and left out: the worker's
// refresh still ends with Done, and the report is the walk's, not a failed refresh.
TEST_F(WorkerTest, AFailingDeviceIsReportedAndTheWalkStillDone)
{
    consumer_test::FixtureCopy& copy = Producer("p");
    copy.control->SetStatus("DevGetNumDataStreams", GenTL::GC_ERR_ERROR);
    Reports::Instance().Take();
    {
        CGenTLWorker worker;
        Watch(worker);
        QMetaObject::invokeMethod(&worker, "Start", Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), size_t(2), 60000);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"Working", "Done"}));
    const std::vector<CQualifiedError> reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), "Error opening Device and enumerating its Data Streams.");
    EXPECT_NE(reports[0].GetMessage(), kRefreshFailed);
    EXPECT_EQ(CTLFactory::GetInstance()->GetNumDevices(), 0u);
    EXPECT_EQ(CSlowOperation::GetInstance()->m_operationCount.load(), 0);
}

// The worker's destructor waits for the enumeration it runs: the walk is held inside the producer
// until the destructor has been entered.
TEST_F(WorkerTest, DestroyingWaitsForTheRunningEnumeration)
{
    Producer("p");
    std::atomic<bool> release{false};
    std::atomic<bool> inWalk{false};
    auto worker = std::make_unique<CGenTLWorker>();
    Watch(*worker);
    // Holds the worker's thread inside its slot, between Working and the walk.
    QObject::connect(
        worker.get(), &CGenTLWorker::Working, worker.get(),
        [&] {
            inWalk = true;
            while (!release)
                QThread::msleep(1);
        },
        Qt::DirectConnection);
    QMetaObject::invokeMethod(worker.get(), "Start", Qt::QueuedConnection);
    while (!inWalk)
        QThread::msleep(1);
    std::thread releaser([&] {
        QThread::msleep(50);
        release = true;
    });
    worker.reset();
    EXPECT_TRUE(release.load());
    releaser.join();
    EXPECT_EQ(CSlowOperation::GetInstance()->m_operationCount.load(), 0);
    EXPECT_EQ(CTLFactory::GetInstance()->GetNumDevices(), 1u);
}

QImage Picture(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

TEST(RefreshItem, CyclesItsEightFramesAndKeepsItsText)
{
    QStandardItemModel model;
    auto* item = new CRefreshItem("Enumerating...", 5);
    model.appendRow(item);
    EXPECT_EQ(item->type(), ModelItemTypeRefresh);
    EXPECT_EQ(item->text(), "Enumerating...");
    EXPECT_FALSE(item->IsRunning());

    std::vector<QImage> shown;
    QObject::connect(&model, &QStandardItemModel::itemChanged, [&](QStandardItem* changed) {
        if (changed == item && shown.size() < 10)
            shown.push_back(Picture(changed->icon()));
    });
    item->Start();
    EXPECT_TRUE(item->IsRunning());
    EXPECT_TRUE(item->icon().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 10, 10000);
    item->Stop();
    EXPECT_FALSE(item->IsRunning());

    std::vector<QImage> frames;
    for (int frame = 1; frame <= 8; ++frame)
        frames.push_back(
            Picture(RowIcon(QString("refreshing/refreshing_%1").arg(frame).toLatin1().constData())));
    ASSERT_FALSE(frames[0].isNull());
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], frames[i % 8]) << "change " << i;
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_EQ(item->text(), "Enumerating...");

    // Stopping keeps the icon; the next start begins with the first frame.
    const QImage last = Picture(item->icon());
    QTest::qWait(20);
    EXPECT_EQ(Picture(item->icon()), last);
    shown.clear();
    item->Start();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.empty(), 10000);
    item->Stop();
    EXPECT_EQ(shown.front(), frames[0]);
}

} // namespace
