// The capture application's Qt renderer, from Unlock of a 2048 x 2048 back buffer to the frame
// painted on the GUI thread (presentation, the queued update with its red/blue-swapped copy, the
// paint with the texture brush), beside QImage::rgbSwapped of the same frame and QPainter::drawImage
// into a widget of the same size.
#include "CQtGraphicsDevice.h"
#include "QtGraphicsBackEnd.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_bench_xvfb.h"

#include <graphics_factory.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstring>

using namespace Varnholt::KDL;

namespace {

// An int, as Qt's geometry calls take; byte counts widen it to size_t before multiplying.
constexpr int kSide = 2048;

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // Goes up when a paint event reaches the filter, which is before the widget handles that
    // event.
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on to the widget; true would swallow the paint that is being
        // timed.
        return false;
    }
};

// Runs the event loop until the widget has been painted once more.
void untilPainted(PaintCounter& counter)
{
    // The count is read on entry, so the caller must have a paint still pending: one delivered
    // earlier is not seen, and the loop waits for another.
    const int before = counter.count;
    while (counter.count == before)
        QApplication::processEvents(QEventLoop::AllEvents);
}

// Shows the widget as a frameless native window and runs the event loop 20 times, so that start-up
// events are handled before timing begins.
void makeHost(QWidget& host)
{
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.setAttribute(Qt::WA_NativeWindow);
    host.setGeometry(0, 0, kSide, kSide);
    host.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

void QtRenderer(benchmark::State& state)
{
    // Declared first and so destroyed last, after the device, buffer and texture made for its
    // window.
    QWidget host;
    makeHost(host);
    RegisterQtGraphicsBackEnd();
    auto context = CreateGraphicsContext(kGraphicsTypeQt);
    auto device = CreateGraphicsDevice(context, host.winId(), false, kSide, kSide, &host);
    auto buffer = CreateGraphicsBackBuffer(device, kSide, kSide);
    auto texture = CreateGraphicsTexture(device, kSide, kSide);
    uint8_t* pixels = buffer->Lock();
    // Four bytes per pixel, 16 777 216 in all. The cast keeps the low byte: i = 37 gives 259,
    // stored as 3. The anchor fills its frame with the same pattern.
    for (size_t i = 0; i < size_t(kSide) * kSide * 4; ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    buffer->Unlock();
    PaintCounter counter;
    // The cast is unchecked and holds only because the context was created with kGraphicsTypeQt.
    QWidget* widget = static_cast<CQtGraphicsDevice*>(device.get())->Widget();
    widget->installEventFilter(&counter);
    for (auto _ : state) {
        // Nothing is written between Lock and Unlock, so each iteration presents the same pixels
        // and the cost of filling them stays out.
        buffer->Lock();
        buffer->Unlock();
        device->Render(buffer.get(), texture.get(), RenderParameters{});
        untilPainted(counter);
    }
    widget->removeEventFilter(&counter);
}

class AnchorWidget : public QWidget {
public:
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    }
};

void Anchor(benchmark::State& state)
{
    AnchorWidget widget;
    makeHost(widget);
    std::vector<uint8_t> storage(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < storage.size(); ++i)
        storage[i] = static_cast<uint8_t>(i * 7);
    // The QImage uses storage in place, with lines of 2048 * 4 = 8192 bytes, so storage must
    // outlive it.
    const QImage frame(storage.data(), kSide, kSide, kSide * 4, QImage::Format_RGBX8888);
    PaintCounter counter;
    widget.installEventFilter(&counter);
    for (auto _ : state) {
        // frame stays as it is; rgbSwapped returns a new image, so each iteration pays for one
        // full swapped copy.
        widget.image = frame.rgbSwapped();
        // update() only queues the paint; untilPainted then runs the event loop that delivers it.
        widget.update();
        untilPainted(counter);
    }
    widget.removeEventFilter(&counter);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which cannot start without a display; this call may replace
    // the whole process.
    vhbench::RequireDisplay(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("QtRenderer/painted", QtRenderer)
        ->UseRealTime()
        ->MinTime(3.0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QtRenderer/anchor", Anchor)
        ->UseRealTime()
        ->MinTime(3.0)
        ->Unit(benchmark::kMillisecond);
    vhbench::TimeReporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    // The library appends "/min_time:3.000" and "/real_time" to the registered names because of
    // MinTime(3.0) and UseRealTime. Change those settings and these strings must change too.
    vhbench::PrintRatio("QtRenderer/painted", reporter.time("QtRenderer/painted/min_time:3.000/real_time"),
                        "QtRenderer/anchor", reporter.time("QtRenderer/anchor/min_time:3.000/real_time"),
                        "<= 1.2");
    return measured ? 0 : 1;
}
