// Helpers of the stream tests: waiting with events, and the virtual camera's frame counters read
// back from recorded images.
#pragma once

#include "CoreApp/Model/IImageSequence.h"
#include "ImageObserver.h"
#include "QualifiedError.h"

#include "vh_virtual_acquisition.h"

#include <KivoApi/IImage.h>
#include <KivoApi/KivoPixelFormat.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace streamtest {

constexpr uint32_t kWidth = 64, kHeight = 16;

// Processes events until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline bool Reported(const std::vector<CQualifiedError>& records, const std::string& message,
                     const std::string& details)
{
    for (const CQualifiedError& r : records)
        if (r.GetMessage() == message && r.GetDetails() == details)
            return true;
    return false;
}

// The frame counter an image carries (its first pixel), or -1 when the image is not the camera's
// pattern at the geometry set.
inline int FrameCounter(const Varnholt::KivoApi::CImagePtr& image)
{
    if (!image)
        return -1;
    const Varnholt::KivoApi::IImage& i = image;
    if (i.GetWidth() != kWidth || i.GetHeight() != kHeight || i.GetPixelFormat() != Varnholt::KivoApi::Mono8)
        return -1;
    const auto* pixels = static_cast<const uint8_t*>(i.GetData());
    const uint32_t frame = pixels[0];
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (pixels[y * i.GetStride() + x] != vhkd::vboard::cameraSample(x, y, frame, 8))
                return -1;
    return static_cast<int>(frame);
}

// Counts the images it is handed, on the engine's thread.
struct CountingObserver : IImageObserver {
    void Update(Varnholt::KivoApi::CImagePtr) override { ++count; }
    std::atomic<int> count{0};
};

// The counters of a sequence's frames, in order.
inline std::vector<int> Counters(IImageSequence& sequence)
{
    std::vector<int> counters;
    for (int i = 0; i < sequence.GetFrameCount(); ++i) {
        sequence.SetCurrentFrameIndex(i);
        counters.push_back(FrameCounter(sequence.GetCurrentFrame()));
    }
    sequence.SetCurrentFrameIndex(0);
    return counters;
}

} // namespace streamtest
