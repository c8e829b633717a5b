// Helpers of the display tests: the Qt event loop run for a while, what was reported through
// g_reportError, and a canvas captured from the X server beside the picture it should show.
#pragma once

#include <ReportError.h>
#include <gfx_test_support.h>
#include <image_support.h>
#include <vh_testing.h>

#include <QApplication>
#include <QWidget>

#include <fstream>
#include <string>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace displaytest {

inline void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// Collects the reports of its lifetime, from any thread.
class Reports {
public:
    Reports()
    {
        std::lock_guard<std::mutex> lock(mutex());
        list().clear();
        previous_ = g_reportError;
        g_reportError = &Reports::Report;
    }
    ~Reports() { g_reportError = previous_; }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    std::vector<CQualifiedError> get() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return list();
    }

private:
    static void Report(const CQualifiedError& error)
    {
        std::lock_guard<std::mutex> lock(mutex());
        list().push_back(error);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<CQualifiedError>& list()
    {
        static std::vector<CQualifiedError> l;
        return l;
    }
    ReportErrorFunction previous_;
};

// Differing pixels between the canvas as the X server shows it and the picture its renderer should
// give for the image (raw bytes of format "Mono8" or "RGBA8", w x h at 1:1): the display library's
// reference for Direct3D 9, the Qt renderer's own otherwise. -2: no reference; -3: no capture.
// Renderers draw on threads of their own (and the Qt renderer paints on this one): the capture is
// taken again for a while, as a busy machine may show the picture late, never a different one.
inline long canvasDifferences(bool qtRenderer, QWidget* canvas, const std::vector<uint8_t>& raw,
                              const std::string& format, int w, int h, const std::string& dir)
{
    const int cw = canvas->width(), ch = canvas->height();
    const std::string rawPath = dir + "/image.raw", ref = dir + "/ref.ppm", shot = dir + "/shot.png";
    std::ofstream(rawPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    std::string command;
    if (qtRenderer)
        command = std::string("/usr/bin/python3 ") + VH_PIPELINE_TESTS "/display_reference.py qt " + rawPath +
                  " " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(cw) + " " +
                  std::to_string(ch) + " " + ref + " --format " + format;
    else
        command = "/usr/bin/python3 " + (vhtest::sourceDir() / "display/tests/kdl_reference.py").string() +
                  " " + rawPath + " " + ref + " --format " + format + " --size " + std::to_string(w) + "x" +
                  std::to_string(h) + " --client " + std::to_string(cw) + "x" + std::to_string(ch);
    if (gfxtest::run(command) != 0)
        return -2;
    long differing = -3;
    for (int attempt = 0; attempt < 20 && differing != 0; ++attempt) {
        if (attempt)
            pump(250);
        if (gfxtest::capture(canvas->winId(), shot))
            differing = gfxtest::differingPixels(shot, ref);
    }
    return differing;
}

} // namespace displaytest
