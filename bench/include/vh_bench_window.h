// A window for the graphics benchmarks: an own window of a given client size whose messages a
// thread of its own runs, so the drawing measured never waits for the benchmark's thread.
#pragma once

#include <vhgfx/window.h>

#include <chrono>
#include <future>
#include <thread>

namespace vhbench {

using namespace vhgfx;

class BenchWindow {
public:
    // `className` is registered for this process under `module` (one name per benchmark program).
    BenchWindow(const char* className, int module, int width, int height)
    {
        WNDCLASS cls;
        cls.lpszClassName = className;
        cls.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
        RegisterClass(cls, module);
        std::promise<HWND> made;
        auto future = made.get_future();
        thread_ = std::thread([&made, className, module, width, height] {
            HWND hwnd = CreateWindowEx(0, className, "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width,
                                       height, 0, module);
            made.set_value(hwnd);
            MSG msg;
            while (GetMessage(msg) > 0)
                DispatchMessage(msg);
            DestroyWindow(hwnd);
        });
        hwnd_ = future.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the window map
    }
    ~BenchWindow()
    {
        PostMessage(hwnd_, WM_QUIT, 0, 0);
        thread_.join();
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    std::thread thread_;
    HWND hwnd_ = 0;
};

} // namespace vhbench
