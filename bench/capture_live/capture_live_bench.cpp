// Live display of the capture application beside the device factory, on the same stream: 2048 x 2048
// Mono8 frames of the virtual board's camera with no frame gap and three buffers each.
//  - Live/factory (the anchor): the device factory acquiring without a display, every image taken
//    with GetNextImage and let go at once. It runs in a child process of this program: the factory
//    and the capture application each bring the producer up, and a producer is initialised once per
//    process.
//  - Live/display: the tree model's stream row live, its display window shown; frames per second
//    the display draws (its observers see each drawn frame), frames the engine delivered, and the
//    frames the display did not show (a newer frame replaced them before the display took them).
// Prints both rates, their ratio and the frames not shown. Needs an X display: without one it runs
// itself again under xvfb-run.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/GenTLModel.h"

#include "AcqEngine.h"
#include "CDisplay.h"
#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "ImageObserver.h"
#include "TLFactory.h"

#include "vh_bench_memory.h"
#include "vh_bench_registry.h"
#include "vh_bench_run.h"
#include "vh_bench_xvfb.h"
#include "vh_virtual_acquisition.h"

#include <KivoApi/KivoDeviceFactory.h>
#include <KivoApi/KivoPixelFormat.h>

#include <GenTL.h>
#include <QApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kSide = 2048;
constexpr int kBuffers = 3; // a new acquisition engine's count
constexpr auto kWarmUp = std::chrono::seconds(1);
constexpr auto kMeasured = std::chrono::seconds(5);
const char* const kAnchorFlag = "--vh-factory-anchor";

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// ---- The anchor: the device factory alone (child process) ----

// Prints "<frames> <seconds> <wrong>" of the measured span; returns the process status.
int RunFactoryAnchor()
{
    using namespace Varnholt::KivoApi;
    KivoDeviceFactory_SetErrorHandler([](const char* text) { std::fprintf(stderr, "%s\n", text); });
    try {
        IKivoDeviceFactory* factory = nullptr;
        KivoDeviceFactory_Get(&factory);
        factory->UpdateDeviceList();
        if (factory->GetNumDevices() == 0) {
            std::fprintf(stderr, "the factory lists no device\n");
            return 1;
        }
        CKivoDevicePtr device(factory->CreateDevice(0));
        device->Open(GenTL::DEVICE_ACCESS_CONTROL, 0);
        GenApi::CNodeMapRef local = device->GetDeviceNodemap();
        GenApi::CIntegerPtr(local._GetNode("Width"))->SetValue(kSide);
        GenApi::CIntegerPtr(local._GetNode("Height"))->SetValue(kSide);
        for (int i = 0; i < kBuffers; ++i)
            device->AllocAndAnnounceBuffer(device->GetPayloadSize(), nullptr);
        vhkd::vboard::setFrameInterval(0, 0, 0);
        device->AcquisitionStart(GENTL_INFINITE);
        uint64_t frames = 0, wrong = 0;
        const auto take = [&] {
            CImagePtr image = device->GetNextImage(5000);
            if (!image)
                return false;
            wrong += image->GetWidth() != kSide || image->GetHeight() != kSide || image->GetPixelFormat() != Mono8;
            return true;
        };
        for (const auto warm = Clock::now() + kWarmUp; Clock::now() < warm;)
            if (!take())
                return 1;
        const auto start = Clock::now();
        while (Clock::now() - start < kMeasured) {
            if (!take())
                return 1;
            ++frames;
        }
        const double seconds = Seconds(Clock::now() - start);
        device->AcquisitionStop();
        device->RevokeBuffers();
        device->Close();
        std::printf("%llu %.6f %llu\n", static_cast<unsigned long long>(frames), seconds,
                    static_cast<unsigned long long>(wrong));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const GenICam::GenericException& e) {
        std::fprintf(stderr, "%s\n", e.GetDescription());
    }
    return 1;
}

double g_factoryFps = 0, g_displayFps = 0, g_deliveredFps = 0;
uint64_t g_notShown = 0, g_delivered = 0;

void Factory(benchmark::State& state)
{
    for (auto _ : state) {
        // This program again (not "/proc/self/exe" in the command: the shell would name itself).
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
            state.SkipWithError("this program's path is unknown");
            return;
        }
        const std::string command = "'" + std::string(self) + "' " + kAnchorFlag;
        FILE* child = popen(command.c_str(), "r");
        if (!child) {
            state.SkipWithError("the anchor's process did not start");
            return;
        }
        unsigned long long frames = 0, wrong = 0;
        double seconds = 0;
        const int read = std::fscanf(child, "%llu %lf %llu", &frames, &seconds, &wrong);
        if (pclose(child) != 0 || read != 3 || seconds <= 0) {
            state.SkipWithError("the anchor's process failed");
            return;
        }
        g_factoryFps = double(frames) / seconds;
        state.counters["fps"] = g_factoryFps;
        state.counters["wrong_images"] = double(wrong);
    }
}

// ---- The measured path: the capture application's stream row with its display ----

// Counts the images it is handed, on the thread that hands them.
struct Counter : IImageObserver {
    void Update(Varnholt::KivoApi::CImagePtr image) override
    {
        if (image && (image->GetWidth() != kSide || image->GetHeight() != kSide ||
                      image->GetPixelFormat() != Varnholt::KivoApi::Mono8))
            ++wrong;
        ++count;
    }
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> wrong{0};
};

// Runs the GUI thread's events for the span given.
void Spin(Clock::duration span)
{
    for (const auto end = Clock::now() + span; Clock::now() < end;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Display(benchmark::State& state)
{
    for (auto _ : state) {
        // The walk the application's refresh makes, then the tree over it.
        CTLFactory::GetInstance()->UpdateDeviceList();
        CGenTLModel model;
        model.UpdateQtModel();
        auto* stream = dynamic_cast<CGenTLItemStream*>(model.GetFirstSelectableItem());
        if (!stream) {
            state.SkipWithError("the tree holds no stream");
            return;
        }
        model.SelectItem(stream);
        model.OpenDevice();
        if (!stream->IsOpen()) {
            state.SkipWithError("the stream did not open");
            return;
        }
        CGenTLPort* port = stream->GetDevice()->GetDevice()->GetDevice()->GetPort();
        port->SetInt32("Width", kSide);
        port->SetInt32("Height", kSide);
        model.SetBufferCount(kBuffers);
        vhkd::vboard::setFrameInterval(0, 0, 0);

        CDisplay* display = stream->GetDisplay();
        display->resize(1024, 1024);
        display->show();
        Counter drawn, delivered;
        display->Attach(&drawn);
        stream->GetEngine()->Attach(&delivered);
        model.Live();
        Spin(kWarmUp);

        const uint64_t drawnBefore = drawn.count, deliveredBefore = delivered.count;
        const long residentBefore = vhbench::ResidentKiB();
        const auto start = Clock::now();
        Spin(kMeasured);
        const uint64_t drawnCount = drawn.count - drawnBefore, deliveredCount = delivered.count - deliveredBefore;
        const double seconds = Seconds(Clock::now() - start);
        const long residentAfter = vhbench::ResidentKiB();
        model.Stop();
        stream->GetEngine()->Detach(&delivered);
        display->Detach(&drawn);

        g_displayFps = double(drawnCount) / seconds;
        g_deliveredFps = double(deliveredCount) / seconds;
        g_delivered = deliveredCount;
        // The display holds at most one waiting frame: every other one it did not draw was replaced.
        g_notShown = deliveredCount > drawnCount ? deliveredCount - drawnCount : 0;
        state.counters["fps"] = g_displayFps;
        state.counters["delivered_fps"] = g_deliveredFps;
        state.counters["not_shown"] = double(g_notShown);
        state.counters["wrong_images"] = double(drawn.wrong + delivered.wrong);
        state.counters["rss_growth_KiB"] = double(residentAfter - residentBefore);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kAnchorFlag) == 0)
        return RunFactoryAnchor(); // the parent's registry and producer folder are inherited
    vhbench::RequireDisplay(argc, argv);
    // A private registry for the virtual board; the producer from the build's program folder.
    if (!vhbench::UsePrivateRegistry("capture-live"))
        return 1;
    setenv("GENICAM_GENTL64_PATH", PRODUCER_DIR, 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("Live/factory", Factory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Live/display", Display)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    const bool measured = vhbench::RunBenchmarks();
    if (g_factoryFps > 0 && g_displayFps > 0)
        std::printf("\nlive 2048x2048 Mono8: display %.1f fps, device factory %.1f fps, ratio %.2f (goal >= 0.90); "
                    "frames not shown %llu of %llu delivered (%.1f fps)\n",
                    g_displayFps, g_factoryFps, g_displayFps / g_factoryFps,
                    static_cast<unsigned long long>(g_notShown), static_cast<unsigned long long>(g_delivered),
                    g_deliveredFps);
    benchmark::Shutdown();
    return measured ? 0 : 1;
}
