// Sends a BayerRG8 image through the capture application's pipeline as the application wires it
// (display, its conversion stage for the analysis tools, histogram model) and prints the histogram
// of each area of interest for the numpy checker:
// probe <file> <width> <height> <x> <y> <w> <h> [<x> <y> <w> <h> ...]
// Per area: "aoi x y w h", then per plane "plane <component name>" and "bins <counts>".
#include "CDisplay.h"
#include "ImageConversion.h"
#include "ToImagePtr.h"
#include "histogram/HistogramModel.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <QApplication>
#include <QRect>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

// Runs the event loop until the condition holds; false after the time-out.
template <class Condition> bool PumpUntil(Condition condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void PrintHistogram(CHistogramModel& model, const QRect& aoi)
{
    std::lock_guard<std::recursive_mutex> lock(model);
    std::printf("aoi %d %d %d %d\n", aoi.x(), aoi.y(), aoi.width(), aoi.height());
    for (int plane = 0; plane < model.GetPlaneCount(); ++plane) {
        std::printf("plane %s\n", model.GetInfo(uint8_t(plane)).name.c_str());
        std::printf("bins");
        for (uint32_t count : model.GetValues(uint8_t(plane)))
            std::printf(" %u", count);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 8 || (argc - 4) % 4 != 0) {
        std::fprintf(stderr, "usage: %s file w h x y w h [x y w h ...]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    auto arg = [&](int i) { return int(std::strtol(argv[i], nullptr, 10)); };
    const auto width = uint32_t(arg(2)), height = uint32_t(arg(3));
    std::vector<QRect> areas;
    for (int i = 4; i + 3 < argc; i += 4)
        areas.emplace_back(arg(i), arg(i + 1), arg(i + 2), arg(i + 3));

    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = std::make_shared<CImage>(width, height, KivoPixelFormat::BayerRG8);
    if (bytes.size() != image->GetByteCount()) {
        std::fprintf(stderr, "%zu bytes are no %ux%u BayerRG8 image\n", bytes.size(), width, height);
        return 2;
    }
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(image->GetData()));

    // Destroyed in reverse: the display's thread ends first, then the stage's, then the model goes.
    CHistogramModel model("Display 1");
    CImageConversion conversion("Display 1");
    CDisplay display("Display 1", 0);
    display.resize(320, 240);
    display.show();
    display.Attach(&conversion);
    conversion.Attach(&model);

    int ready = 0;
    bool refused = false;
    QObject::connect(&model, &CHistogramModel::HistoReady, [&] { ++ready; });
    QObject::connect(&model, &CHistogramModel::ImageNotSupported, [&](const CQualifiedError& error) {
        std::fprintf(stderr, "refused: %s\n", error.ToString().c_str());
        refused = true;
    });
    // The operator's area is set before the first image arrives and is kept for it.
    model.SetAoi(areas[0]);
    display.Update(ToImagePtr(image));
    if (!PumpUntil(
            [&] {
                model.OnCalculateHistogram();
                return ready > 0 || refused;
            },
            60) ||
        refused) {
        std::fprintf(stderr, "no histogram of the image\n");
        return 3;
    }
    PrintHistogram(model, areas[0]);
    for (size_t i = 1; i < areas.size(); ++i) {
        model.SetAoi(areas[i]);
        const int before = ready;
        model.OnCalculateHistogram();
        if (ready == before)
            return 3;
        PrintHistogram(model, areas[i]);
    }
    display.Detach(&conversion);
    conversion.Detach(&model);
    return 0;
}
