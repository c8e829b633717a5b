// The frame-rate meter with a test clock and the image counter's reports.
#include "Framerate.h"
#include "ImageCounter.h"
#include "pipeline_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <gtest/gtest.h>

using namespace pipeline_test;

namespace {

// Runs the event loop for the time given.
void Spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns as soon as nothing is pending, often before its 5 ms are up, so the
    // loop repeats until the time has passed. Timers of the object under test fire in here.
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(Framerate, SixtyImagesInTwoSecondsReadThirty)
{
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
    // The clock captures now by reference, so moving now moves the meter's time without waiting.
    CFramerate meter([&now] { return now; });
    std::vector<double> rates;
    QObject::connect(&meter, &CFramerate::Framerate, [&](double rate) { rates.push_back(rate); });
    std::atomic<int> released{0};
    for (int i = 0; i < 60; ++i)
        meter.Update(CountedImage(released));
    EXPECT_EQ(released, 60) << "the meter keeps no image";
    now += std::chrono::milliseconds(2000);
    // A direct call by name runs the slot before returning, so the rate is already in the list: 60
    // images / 2 s = 30.
    ASSERT_TRUE(QMetaObject::invokeMethod(&meter, "OnTick", Qt::DirectConnection));
    // No images in the next period.
    now += std::chrono::milliseconds(2000);
    // Reads 0 only if the previous tick set the count back to zero.
    ASSERT_TRUE(QMetaObject::invokeMethod(&meter, "OnTick", Qt::DirectConnection));
    // 15 images over half a second.
    for (int i = 0; i < 15; ++i)
        meter.Update(CountedImage(released));
    now += std::chrono::milliseconds(500);
    ASSERT_TRUE(QMetaObject::invokeMethod(&meter, "OnTick", Qt::DirectConnection));
    // A clock that did not move.
    meter.Update(CountedImage(released));
    // One image over no elapsed time has to read 0.0, not the result of a division by zero.
    ASSERT_TRUE(QMetaObject::invokeMethod(&meter, "OnTick", Qt::DirectConnection));
    EXPECT_EQ(rates, (std::vector<double>{30.0, 0.0, 30.0, 0.0}));
}

TEST(Framerate, ImagesCountedFromSeveralThreadsAreAllCounted)
{
    auto now = std::chrono::steady_clock::time_point(std::chrono::seconds(1));
    CFramerate meter([&now] { return now; });
    double rate = -1;
    QObject::connect(&meter, &CFramerate::Framerate, [&](double r) { rate = r; });
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                meter.Update(CountedImage(released));
        });
    // All threads are joined before now moves and the tick is made, so every count is in and
    // nothing else is using the clock.
    for (auto& t : threads)
        t.join();
    now += std::chrono::seconds(10);
    QMetaObject::invokeMethod(&meter, "OnTick", Qt::DirectConnection);
    // 4 threads * 250 images = 1000, over 10 s gives 100. A single lost count would read 99.9.
    EXPECT_DOUBLE_EQ(rate, 100.0);
}

TEST(ImageCounter, ReportsStartAtTheFirstResetAndRestartFromZero)
{
    CImageCounter counter;
    std::vector<unsigned> reports;
    QObject::connect(&counter, &CImageCounter::ImageCount, [&](unsigned n) { reports.push_back(n); });
    std::atomic<int> released{0};
    counter.Update(CountedImage(released));
    Spin(250);
    EXPECT_TRUE(reports.empty()) << "no report before the first reset";

    counter.ResetCount();
    for (int i = 0; i < 5; ++i)
        counter.Update(CountedImage(released));
    Spin(250);
    // At least two reports are asked for, not an exact number, as the timing varies. The last must
    // be 5: the image sent before the reset is released but not counted.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), 5u);
    EXPECT_EQ(released, 6);

    // A reset while images arrive: the reports count up from 0 again.
    counter.ResetCount();
    // Cleared after the reset, so that front() is the first report delivered by the Spin that
    // follows.
    reports.clear();
    Spin(150);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0u);
    counter.Update(CountedImage(released));
    counter.Update(CountedImage(released));
    Spin(150);
    // 2 and not 7: the five images from before the second reset are gone from the count.
    EXPECT_EQ(reports.back(), 2u);
}
