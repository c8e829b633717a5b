// Prints every profile that the line profile model extracts on its ticks while a feeder thread hands
// it Mono12p images, for the numpy checker that knows the images:
// probe <file> <width> <height> <images> <rounds> <row 1 | column 0> <length> <x> <y>
// The file holds the packed images back to back; the feeder hands them over in order, round after
// round, while this thread ticks. Each tick's profile is one line "profile <samples>".
#include "lineprofile/LineProfileModel.h"

#include "app/ApplicationReporter.h"

#include <KivoApi/CImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <QPoint>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Varnholt::KivoApi;

namespace {

std::atomic<int> g_reports{0};

int CountReport(const char* text)
{
    std::fprintf(stderr, "report: %s\n", text);
    ++g_reports;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s file w h images rounds row length x y\n", argv[0]);
        return 2;
    }
    SetErrorTextHandler(&CountReport);
    auto arg = [&](int i) { return std::strtol(argv[i], nullptr, 10); };
    const auto width = uint32_t(arg(2)), height = uint32_t(arg(3)), count = uint32_t(arg(4));
    const int rounds = int(arg(5));
    const bool row = arg(6) != 0;

    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t imageBytes = size_t(width) * height * 3 / 2;
    if (width % 2 != 0 || bytes.size() != imageBytes * count) {
        std::fprintf(stderr, "%zu bytes do not hold %u packed %ux%u images\n", bytes.size(), count, width,
                     height);
        return 2;
    }
    std::vector<CImagePtr> images;
    for (uint32_t i = 0; i < count; ++i) {
        auto image = std::make_shared<CImage>(width, height, KivoPixelFormat::Mono12p);
        std::copy_n(bytes.begin() + std::ptrdiff_t(i * imageBytes), imageBytes,
                    static_cast<uint8_t*>(image->GetData()));
        images.push_back(CImagePtr(CImagePtrImpl(std::shared_ptr<IImage>(image))));
    }

    CLineProfileModel model("Display 1");
    model.SetRowMode(row);
    model.Update(images[0]);
    model.Calculate();
    model.setRoi(uint32_t(arg(7)), QPoint(int(arg(8)), int(arg(9))));

    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int round = 0; round < rounds; ++round)
            for (const CImagePtr& image : images)
                model.Update(image);
        done = true;
    });
    int ticks = 0;
    while (!done || ticks == 0) {
        model.RequestUpdate();
        model.Calculate();
        std::lock_guard<std::recursive_mutex> lock(model);
        const CLineProfile::Planes& profile = model.GetProfile();
        for (const auto& plane : profile) {
            std::printf("profile");
            for (uint16_t sample : plane)
                std::printf(" %u", sample);
            std::printf("\n");
        }
        ++ticks;
    }
    feeder.join();
    return g_reports == 0 ? 0 : 4;
}
