// Test helpers for the graphics stand-in: a message recorder, own windows on threads, outside tools.
#pragma once

#include "vhgfx/window.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gfxtest {

// Every message a recording procedure receives, for tests to wait on.
class Recorder {
public:
    static Recorder& instance()
    {
        static Recorder r;
        return r;
    }
    void add(const vhgfx::MSG& msg)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(msg);
        }
        cv_.notify_all();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.clear();
    }
    // Waits until a message of the window matches; returns it (message 0 when none came in time).
    vhgfx::MSG waitFor(vhgfx::HWND hwnd, vhgfx::UINT message, std::function<bool(const vhgfx::MSG&)> match = {},
                       int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        vhgfx::MSG found;
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (auto& m : log_)
                if (m.hwnd == hwnd && m.message == message && (!match || match(m))) {
                    found = m;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t count(vhgfx::HWND hwnd, vhgfx::UINT message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (auto& m : log_)
            n += m.hwnd == hwnd && m.message == message;
        return n;
    }
    std::vector<vhgfx::MSG> messages(vhgfx::HWND hwnd, vhgfx::UINT message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<vhgfx::MSG> out;
        for (auto& m : log_)
            if (m.hwnd == hwnd && m.message == message)
                out.push_back(m);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<vhgfx::MSG> log_;
};

inline vhgfx::LRESULT recordingProc(vhgfx::HWND hwnd, vhgfx::UINT message, vhgfx::WPARAM w, vhgfx::LPARAM l)
{
    Recorder::instance().add(vhgfx::MSG{hwnd, message, w, l});
    if (message == vhgfx::WM_DESTROY)
        vhgfx::PostQuitMessage(0); // as a window thread does: the loop ends with its window
    return vhgfx::DefWindowProc(hwnd, message, w, l);
}

// A module key of the tests' own.
inline uintptr_t testModule() { return reinterpret_cast<uintptr_t>(&testModule); }

// An own window made and run by a thread of its own, as a display's window thread does.
class OwnWindow {
public:
    explicit OwnWindow(int width = 320, int height = 240, uint32_t style = vhgfx::WS_OVERLAPPEDWINDOW | vhgfx::WS_VISIBLE,
                       vhgfx::WNDPROC proc = recordingProc)
    {
        static std::once_flag once;
        std::call_once(once, [] {
            vhgfx::WNDCLASS cls;
            cls.lpszClassName = "vhgfx_test_class";
            cls.lpfnWndProc = recordingProc;
            vhgfx::RegisterClass(cls, testModule());
        });
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        thread_ = std::thread([&, width, height, style, proc] {
            vhgfx::HWND h = vhgfx::CreateWindowEx(0, "vhgfx_test_class", "test window", style, 10, 10, width,
                                                  height, 0, testModule());
            if (h && proc != recordingProc)
                vhgfx::SetWindowProc(h, proc);
            {
                // Notified under the lock: the constructor cannot return, and free the condition,
                // while the notification is still running.
                std::lock_guard<std::mutex> lock(m);
                hwnd_ = h;
                ready = true;
                cv.notify_all();
            }
            if (!h)
                return;
            vhgfx::MSG msg;
            while (vhgfx::GetMessage(msg) > 0) {
                vhgfx::TranslateMessage(msg);
                vhgfx::DispatchMessage(msg);
            }
            if (vhgfx::IsWindow(h))
                vhgfx::DestroyWindow(h);
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready; });
    }
    ~OwnWindow()
    {
        // A destroyed window's WM_DESTROY ends the loop by itself.
        if (hwnd_)
            vhgfx::PostMessage(hwnd_, vhgfx::WM_QUIT, 0, 0);
        thread_.join();
    }
    vhgfx::HWND hwnd() const { return hwnd_; }
    std::string id() const { return std::to_string(hwnd_); }

private:
    std::thread thread_;
    vhgfx::HWND hwnd_ = 0;
};

// Runs a shell command; its exit status.
inline int run(const std::string& command) { return std::system(command.c_str()); }

// Runs a shell command; its standard output and error.
inline std::string output(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// Differing pixels between two images, as ImageMagick's compare counts them; -1 on failure.
inline long differingPixels(const std::string& a, const std::string& b)
{
    std::string out = output("compare -metric AE '" + a + "' '" + b + "' null:");
    try {
        return std::stol(out);
    } catch (...) {
        return -1;
    }
}

// The size of the X screen the tests run on, as xwininfo reports the root window; 0 x 0 when it
// cannot tell. Expected sizes and positions derive from it: a developer's desktop is any size.
struct ScreenSize {
    int width = 0;
    int height = 0;
};
inline ScreenSize screenSize()
{
    ScreenSize size;
    const std::string info = output("xwininfo -root");
    const size_t w = info.find("Width: ");
    const size_t h = info.find("Height: ");
    if (w != std::string::npos && h != std::string::npos) {
        size.width = std::atoi(info.c_str() + w + 7);
        size.height = std::atoi(info.c_str() + h + 8);
    }
    return size;
}

#define GFX_REQUIRE_DISPLAY()                                                                                    \
    do {                                                                                                         \
        if (!vhgfx::DisplayAvailable())                                                                          \
            GTEST_SKIP() << "no X display (the GUI tests run under xvfb-run)";                                   \
    } while (0)

} // namespace gfxtest
