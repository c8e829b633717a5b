// Helpers of the display library's tests: the library over a private registry, last errors,
// images over test memory, drawings counted by the draw callback and window captures.
#pragma once

#include <gfx_test_support.h>
#include <image_support.h>
#include <kdl.h>
#include <vh_registry.h>
#include <vh_testing.h>
#include <vhgfx/d3d9.h>
#include <vhgfx/window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kdltest {

// The calling thread's last error: status and text.
struct LastError {
    etKDLStat status = -1;
    std::string text;
};

inline LastError lastError()
{
    LastError e;
    uint64_t size = 0;
    if (KDL_GetLastError(&e.status, nullptr, &size) != KDL_OK)
        return e;
    std::string text(size, '\0');
    if (KDL_GetLastError(&e.status, text.data(), &size) != KDL_OK)
        return e;
    text.resize(size ? size - 1 : 0);
    e.text = text;
    return e;
}

// The message part of a composed last error (the text before its location part).
inline std::string message(const std::string& text)
{
    const size_t cut = text.find(" (function '");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

// The library initialised over a registry of the test's own; closed at the end.
class Library {
public:
    explicit Library(uint32_t choice = KDL_GRAPHICS_D3D9, std::function<void()> settings = {})
    {
        if (settings)
            settings();
        status_ = KDL_InitLib(choice);
    }
    ~Library() { KDL_CloseLib(); }
    etKDLStat status() const { return status_; }

private:
    vhtest::ScopedRegistry registry_;
    etKDLStat status_;
};

// An image handle over memory of the test.
class Image {
public:
    Image(uint32_t width, uint32_t height, uint32_t format, std::vector<uint8_t> pixels)
        : pixels_(std::move(pixels))
    {
        KDL_ImageCreate(&handle_);
        KDL_ImageParameterSet(handle_, KDL_IMAGE_ADDRESS, pixels_.data());
        KDL_ImageParameterSet(handle_, KDL_IMAGE_WIDTH, &width);
        KDL_ImageParameterSet(handle_, KDL_IMAGE_HEIGHT, &height);
        KDL_ImageParameterSet(handle_, KDL_IMAGE_PIXEL_FORMAT, &format);
    }
    ~Image() { KDL_ImageDestroy(&handle_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    KDL_IMAGE_HANDLE handle() const { return handle_; }
    std::vector<uint8_t>& pixels() { return pixels_; }

private:
    std::vector<uint8_t> pixels_;
    KDL_IMAGE_HANDLE handle_ = nullptr;
};

// What the draw callback was last given, and how often it ran.
struct Drawings {
    std::atomic<int> count{0};
    std::atomic<uint32_t> width{0}, height{0}, stride{0};
    std::atomic<int32_t> scale{0};
    // Drawn into each buffer before presentation, when set.
    std::function<void(uint8_t*, uint32_t, uint32_t, uint32_t)> draw;
};

inline uint32_t countDrawing(void* pixels, uint32_t width, uint32_t height, uint32_t stride, int32_t scale,
                             void* context)
{
    auto* d = static_cast<Drawings*>(context);
    d->width = width;
    d->height = height;
    d->stride = stride;
    d->scale = scale;
    if (d->draw)
        d->draw(static_cast<uint8_t*>(pixels), width, height, stride);
    ++d->count;
    return 0;
}

// Waits until the condition holds; false after the time-out.
// The default deadline is generous: a sanitized build on a loaded machine may take seconds for one drawing.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A display with its own window (or the given one), a draw counter and, optionally, parameters
// set before initialisation.
class Display {
public:
    explicit Display(uint64_t window = 0, const char* title = nullptr)
    {
        KDL_DisplayCreate(&handle_);
        if (window)
            KDL_DisplayParameterSet(handle_, KDL_DISPLAY_INIT_WINDOW, &window);
        if (title)
            KDL_DisplayParameterSet(handle_, KDL_DISPLAY_INIT_TITLE, const_cast<char*>(title));
        uint32_t vsync = 0;
        KDL_DisplayParameterSet(handle_, KDL_DISPLAY_INIT_VSYNC, &vsync);
        initStatus_ = KDL_DisplayInit(handle_);
        // An own window has one second to appear, which a loaded machine may miss; the limit
        // itself is judged by a row of its own, so the fixture tries again.
        for (int tries = 1; !window && initStatus_ == KDL_ERROR_INIT && tries < 10; ++tries)
            initStatus_ = KDL_DisplayInit(handle_);
        if (initStatus_ == KDL_OK) {
            KDL_DisplayParameterSet(handle_, KDL_DISPLAY_DRAW_CALLBACK,
                                    reinterpret_cast<void*>(&countDrawing));
            KDL_DisplayParameterSet(handle_, KDL_DISPLAY_DRAW_CALLBACK_CONTEXT, &drawings_);
        }
    }
    ~Display()
    {
        if (handle_)
            KDL_DisplayDestroy(&handle_);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    KDL_DISPLAY_HANDLE handle() const { return handle_; }
    etKDLStat initStatus() const { return initStatus_; }
    Drawings& drawings() { return drawings_; }
    uint64_t window() const
    {
        uint64_t w = 0;
        KDL_DisplayParameterGet(handle_, KDL_DISPLAY_INIT_WINDOW, &w);
        return w;
    }
    std::string title() const
    {
        const char* t = nullptr;
        KDL_DisplayParameterGet(handle_, KDL_DISPLAY_INIT_TITLE, &t);
        return t ? t : "";
    }
    template <typename T> etKDLStat set(uint32_t id, T value)
    {
        return KDL_DisplayParameterSet(handle_, id, &value);
    }
    template <typename T> T get(uint32_t id) const
    {
        T value{};
        KDL_DisplayParameterGet(handle_, id, &value);
        return value;
    }
    // Wakes the display (an empty pan) and waits for a drawing that began after the call.
    // A check that no drawing comes passes a shorter wait: it can only miss a late drawing, never fail.
    bool redraw(int milliseconds = 60000)
    {
        const int before = drawings_.count;
        int32_t pan[2] = {0, 0};
        KDL_DisplayParameterSet(handle_, KDL_DISPLAY_PAN, pan);
        return waitFor([&] { return drawings_.count > before; }, milliseconds);
    }
    // Two drawings in a row: the first one's presentation has ended once the second has begun.
    bool settle() { return redraw() && redraw(); }
    void release() { handle_ = nullptr; }

private:
    KDL_DISPLAY_HANDLE handle_ = nullptr;
    etKDLStat initStatus_ = -1;
    Drawings drawings_;
};

// The client area of a window: its size as the window layer reports it.
inline void clientSize(uint64_t window, int& width, int& height)
{
    vhgfx::RECT r;
    width = height = 0;
    if (vhgfx::GetClientRect(window, r)) {
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
}

// Gives a display's own window a client area of the size asked for (through the X server, as a
// user's resize) and waits until the window layer reports it. Tests whose expectations follow from
// the client's size set it, so that they hold on a screen of any size.
inline bool resizeClient(uint64_t window, int width, int height)
{
    if (gfxtest::run("xdotool windowsize --sync " + std::to_string(window) + " " + std::to_string(width) +
                     " " + std::to_string(height) + " >/dev/null 2>&1") != 0)
        return false;
    return waitFor([&] {
        int w = 0, h = 0;
        clientSize(window, w, h);
        return w == width && h == height;
    });
}

inline std::string windowProperty(uint64_t window, const std::string& property)
{
    return gfxtest::output("xprop -id " + std::to_string(window) + " " + property);
}

#define KDL_REQUIRE_DISPLAY()                                                                                \
    do {                                                                                                     \
        if (!vhgfx::DisplayAvailable())                                                                      \
            GTEST_SKIP() << "no X display (the GUI tests run under xvfb-run)";                               \
    } while (0)

} // namespace kdltest
