// The display library's drawing time and live rate, each beside an anchor that does the same work
// with OpenCV and Qt:
//  - Image2048/*: a 2048 x 2048 Mono8 image in a 1000 x 1000 client, from KDL_DisplayImageSet to
//    the end of its presentation: whole-image mode (scale -4) on Direct3D, and whole image stretched
//    on Direct3D and GDI (GDI's straight grey path has no draw callback: it is timed from the
//    display lock taken to its release, so the wait for the drawing to begin is left out). Anchor: cv::resize
//    (INTER_NEAREST) to the shown size, cvtColor into BGRA, drawn as a QImage into a QWidget.
//  - Live/*: 2048 x 2048 Mono8 frames of the virtual camera through the core library and the board
//    library, each handed to a display (whole image, vertical sync off), drawings counted by the
//    draw callback; the anchor shows the newest frame the same way whenever it is ready.
// Prints the ratios. Needs an X display: without one it runs itself again under xvfb-run.
#include "sxn_dma.h"
#include "vh_bench_reporter.h"
#include "vh_bench_run.h"
#include "vh_bench_window.h"
#include "vh_bench_xvfb.h"
#include "znx.h"

#include <kdl.h>
#include <vhgfx/window.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vhgfx;

namespace {

constexpr uint32_t kSide = 2048, kClient = 1000;
constexpr uint32_t kMono8 = 0xC0022601u;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> randomGrey(size_t n)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(3);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

std::atomic<int> g_drawings{0};
uint32_t countDrawing(void*, uint32_t, uint32_t, uint32_t, int32_t, void*)
{
    ++g_drawings;
    return 0;
}

// The library with one display in the bench window, showing a 2048 x 2048 grey image.
class BenchDisplay {
public:
    BenchDisplay(uint32_t backEnd, bool stretch, const uint8_t* pixels)
    {
        ok_ = KDL_InitLib(backEnd) == KDL_OK && KDL_DisplayCreate(&display_) == KDL_OK;
        uint64_t w = window_.hwnd();
        uint32_t off = 0, on = 1, side = kSide, format = kMono8;
        ok_ = ok_ && KDL_DisplayParameterSet(display_, KDL_DISPLAY_INIT_WINDOW, &w) == KDL_OK &&
              KDL_DisplayParameterSet(display_, KDL_DISPLAY_INIT_VSYNC, &off) == KDL_OK &&
              KDL_DisplayInit(display_) == KDL_OK &&
              KDL_DisplayParameterSet(display_, KDL_DISPLAY_DRAW_CALLBACK,
                                      reinterpret_cast<void*>(&countDrawing)) == KDL_OK &&
              KDL_DisplayParameterSet(display_, KDL_DISPLAY_WHOLE_IMAGE, &on) == KDL_OK &&
              KDL_DisplayParameterSet(display_, KDL_DISPLAY_STRETCH, stretch ? &on : &off) == KDL_OK &&
              KDL_ImageCreate(&image_) == KDL_OK;
        ok_ = ok_ &&
              KDL_ImageParameterSet(image_, KDL_IMAGE_ADDRESS, const_cast<uint8_t*>(pixels)) == KDL_OK &&
              KDL_ImageParameterSet(image_, KDL_IMAGE_WIDTH, &side) == KDL_OK &&
              KDL_ImageParameterSet(image_, KDL_IMAGE_HEIGHT, &side) == KDL_OK &&
              KDL_ImageParameterSet(image_, KDL_IMAGE_PIXEL_FORMAT, &format) == KDL_OK;
    }
    ~BenchDisplay()
    {
        if (display_) {
            KDL_DisplayImageSet(display_, nullptr, nullptr);
            KDL_DisplayDestroy(&display_);
        }
        if (image_)
            KDL_ImageDestroy(&image_);
        KDL_CloseLib();
    }
    bool ok() const { return ok_; }
    KDL_DISPLAY_HANDLE display() const { return display_; }
    KDL_IMAGE_HANDLE image() const { return image_; }
    void setAddress(const void* pixels)
    {
        KDL_ImageParameterSet(image_, KDL_IMAGE_ADDRESS, const_cast<void*>(pixels));
    }

    // Hands the image over and returns once the drawing it caused has been presented: the draw
    // callback counts the drawing, and the processing thread holds the display lock from reading
    // the image to the end of presentation.
    void showAndWait()
    {
        const int before = g_drawings;
        KDL_DisplayImageSet(display_, image_, nullptr);
        while (g_drawings == before)
            std::this_thread::yield();
        waitUntilUnlocked();
    }

    // GDI's straight grey path calls no draw callback: its drawing shows only as the display lock
    // held. Hands the image over and answers how long the lock was seen held, so that the wait for
    // the drawing to begin is not counted; a drawing the probes missed (this thread was not running
    // while it lasted) is handed over again. Negative when no drawing was seen at all.
    double drawingSeconds()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            KDL_DisplayImageSet(display_, image_, nullptr);
            const auto deadline = Clock::now() + std::chrono::milliseconds(200);
            while (Clock::now() < deadline) {
                uint32_t locked = 0;
                KDL_TryLock(display_, &locked);
                if (!locked) {
                    const auto began = Clock::now();
                    waitUntilUnlocked();
                    return std::chrono::duration<double>(Clock::now() - began).count();
                }
                uint32_t released;
                KDL_Unlock(display_, &released);
                // Gives the processing thread, which may wait for the lock just released, its turn.
                std::this_thread::yield();
            }
        }
        return -1;
    }

private:
    void waitUntilUnlocked()
    {
        uint32_t locked = 0;
        for (;;) {
            KDL_TryLock(display_, &locked);
            if (locked)
                break;
            std::this_thread::yield();
        }
        uint32_t released;
        KDL_Unlock(display_, &released);
    }

    vhbench::BenchWindow window_{"kdl_bench", 2, kClient, kClient};
    KDL_DISPLAY_HANDLE display_ = nullptr;
    KDL_IMAGE_HANDLE image_ = nullptr;
    bool ok_ = false;
};

const std::vector<uint8_t>& bigImage()
{
    static const std::vector<uint8_t> pixels = randomGrey(size_t(kSide) * kSide);
    return pixels;
}

void displayImage(benchmark::State& state, uint32_t backEnd, bool stretch)
{
    BenchDisplay d(backEnd, stretch, bigImage().data());
    if (!d.ok()) {
        state.SkipWithError("the display did not start");
        return;
    }
    d.showAndWait();
    d.showAndWait();
    for (auto _ : state)
        d.showAndWait();
}

// GDI's straight grey drawing of the whole image, stretched: timed by hand (see drawingSeconds).
void displayImageGdi(benchmark::State& state)
{
    BenchDisplay d(KDL_GRAPHICS_GDI, true, bigImage().data());
    if (!d.ok() || d.drawingSeconds() < 0) {
        state.SkipWithError("the display did not start");
        return;
    }
    for (auto _ : state) {
        const double seconds = d.drawingSeconds();
        if (seconds < 0) {
            state.SkipWithError("no drawing was seen");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The anchor's widget: draws its QImage at the top left.
class ImageWidget : public QWidget {
public:
    ImageWidget()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(kClient, kClient);
        show();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }
    void present(const uint8_t* grey, int side)
    {
        cv::Mat source(kSide, kSide, CV_8UC1, const_cast<uint8_t*>(grey));
        cv::resize(source, small_, cv::Size(side, side), 0, 0, cv::INTER_NEAREST);
        cv::cvtColor(small_, bgra_, cv::COLOR_GRAY2BGRA);
        image_ =
            QImage(bgra_.data, bgra_.cols, bgra_.rows, static_cast<int>(bgra_.step), QImage::Format_RGB32);
        repaint(); // paints into the backing store and flushes it to the window at once
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, image_);
    }

private:
    cv::Mat small_, bgra_;
    QImage image_;
};

void anchorImage(benchmark::State& state, int side)
{
    cv::setNumThreads(1);
    ImageWidget widget;
    for (auto _ : state)
        widget.present(bigImage().data(), side);
}

// Frames of the virtual board: the newest one filled, and how many arrived.
struct Camera {
    ZnxHandle handle = 0;
    std::mutex mutex;
    const uint8_t* newest = nullptr;
    std::atomic<uint64_t> frames{0};
    std::function<void(const uint8_t*)> onFrame;

    static Camera& instance()
    {
        static Camera c;
        return c;
    }
    static void onEvent(uint32_t, uint32_t bits, void*)
    {
        Camera& c = instance();
        if (!(bits & ZNX_INTRPT_BUFFER_READY))
            return;
        ZHC_Buffer* buffer = nullptr;
        if (ZNX_StreamRead(c.handle, ZNX_BUFFER_OBJECT_GET, &buffer) != 0 || buffer == nullptr)
            return;
        const auto* pixels = static_cast<const uint8_t*>(buffer->apsData[0]->psDvaMem->pvAligned);
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.newest = pixels;
            if (c.onFrame)
                c.onFrame(pixels);
        }
        ++c.frames;
        ZNX_StreamRead(c.handle, ZNX_BUFFER_RELEASE, buffer);
    }
    bool open()
    {
        static char dir[] = "/tmp/vhbench-kdl-XXXXXX";
        if (!mkdtemp(dir))
            return false;
        setenv("VARNHOLT_REGISTRY_DIR", dir, 1);
        if (ZNX_Create(&handle, nullptr) != 0 || ZNX_Open(handle) != 0)
            return false;
        const uint32_t values[][2] = {{ZNX_CAM_ACTIVE_XLENGTH, kSide}, {ZNX_CAM_ACTIVE_YLENGTH, kSide},
                                      {ZNX_ROI_XLENGTH, kSide},        {ZNX_ROI_YLENGTH, kSide},
                                      {ZNX_ACQ_NUM_BUFFERS, 4},        {ZNX_ACQ_BLOCKING, 1}};
        for (const auto& v : values) {
            uint64_t value = v[1];
            if (ZNX_ParameterSet(handle, v[0], &value) != 0)
                return false;
        }
        return ZNX_ParameterSet(handle, ZNX_DUMMY_PARAM | ZNX_PARAM_FLAG_COMMIT, nullptr) == 0;
    }
    bool start() { return ZNX_StreamRead(handle, ZNX_START, reinterpret_cast<void*>(&Camera::onEvent)) == 0; }
    void stop() { ZNX_StreamRead(handle, ZNX_STOP, nullptr); }
};

constexpr auto kLiveTime = std::chrono::seconds(3);

// Frames shown per second by a display fed from the board's callback.
void liveDisplay(benchmark::State& state)
{
    Camera& camera = Camera::instance();
    BenchDisplay d(KDL_GRAPHICS_D3D9, false, bigImage().data());
    if (!d.ok() || !camera.start()) {
        state.SkipWithError("the display or the acquisition did not start");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(camera.mutex);
        camera.onFrame = [&](const uint8_t* pixels) {
            // The image description changes only under the display lock.
            uint32_t locked = 0;
            KDL_TryLock(d.display(), &locked);
            if (locked) {
                d.setAddress(pixels);
                KDL_DisplayImageSet(d.display(), d.image(), nullptr);
                uint32_t released;
                KDL_Unlock(d.display(), &released);
            }
        };
    }
    double fps = 0;
    for (auto _ : state) {
        const int before = g_drawings;
        const uint64_t framesBefore = camera.frames;
        const auto start = Clock::now();
        std::this_thread::sleep_for(kLiveTime);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fps = (g_drawings - before) / seconds;
        state.counters["camera_fps"] = double(camera.frames - framesBefore) / seconds;
    }
    {
        std::lock_guard<std::mutex> lock(camera.mutex);
        camera.onFrame = nullptr;
    }
    camera.stop();
    state.counters["fps"] = fps;
}

void liveAnchor(benchmark::State& state)
{
    cv::setNumThreads(1);
    Camera& camera = Camera::instance();
    ImageWidget widget;
    if (!camera.start()) {
        state.SkipWithError("the acquisition did not start");
        return;
    }
    double fps = 0;
    for (auto _ : state) {
        int shown = 0;
        uint64_t seen = camera.frames;
        const auto start = Clock::now();
        while (Clock::now() - start < kLiveTime) {
            if (camera.frames == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = camera.frames;
            const uint8_t* pixels;
            {
                std::lock_guard<std::mutex> lock(camera.mutex);
                pixels = camera.newest;
            }
            widget.present(pixels, kSide / 4);
            ++shown;
        }
        fps = shown / std::chrono::duration<double>(Clock::now() - start).count();
    }
    camera.stop();
    state.counters["fps"] = fps;
}

double g_liveDisplayFps = 0, g_liveAnchorFps = 0;

class Reporter : public vhbench::TimeReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            auto it = run.counters.find("fps");
            if (it == run.counters.end())
                continue;
            if (run.benchmark_name().rfind("Live/display", 0) == 0)
                g_liveDisplayFps = it->second;
            else if (run.benchmark_name().rfind("Live/anchor", 0) == 0)
                g_liveAnchorFps = it->second;
        }
        TimeReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    vhbench::RequireDisplay(argc, argv);
    QApplication app(argc, argv);
    if (!Camera::instance().open()) {
        std::fprintf(stderr, "the virtual board's channel did not open\n");
        return 1;
    }
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("Image2048/whole_d3d", displayImage, KDL_GRAPHICS_D3D9, false)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Image2048/whole_anchor", anchorImage, int(kSide / 4))->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Image2048/stretch_d3d", displayImage, KDL_GRAPHICS_D3D9, true)
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Image2048/stretch_gdi", displayImageGdi)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Image2048/stretch_anchor", anchorImage, int(kClient))->Unit(benchmark::kMillisecond);
    RegisterBenchmark("Live/display", liveDisplay)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    RegisterBenchmark("Live/anchor", liveAnchor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    const bool measured = vhbench::RunBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* anchor) {
        const double a = reporter.time(ours), b = reporter.time(anchor);
        std::printf("%-24s %8.3f ms   %-24s %8.3f ms   ratio %.2f (goal <= 2)\n", ours, a, anchor, b,
                    b > 0 ? a / b : 0.0);
    };
    std::printf("\n");
    ratio("Image2048/whole_d3d", "Image2048/whole_anchor");
    ratio("Image2048/stretch_d3d", "Image2048/stretch_anchor");
    ratio("Image2048/stretch_gdi/manual_time", "Image2048/stretch_anchor");
    if (g_liveAnchorFps > 0)
        std::printf("live 2048x2048 Mono8: display %.1f fps, anchor %.1f fps, ratio %.2f (goal >= 0.7)\n",
                    g_liveDisplayFps, g_liveAnchorFps, g_liveDisplayFps / g_liveAnchorFps);
    ZnxHandle h = Camera::instance().handle;
    ZNX_Close(&h);
    ZNX_Destroy(&h);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
