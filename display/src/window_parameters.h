// The window record of a display: the window drawn into, its thread, titles and parent.
#pragma once

#include <vhgfx/win_types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace Varnholt::KDL {

struct WindowParameters {
    // Read by the processing thread while the window thread clears it.
    std::atomic<vhgfx::HWND> window{0};
    std::thread windowThread;
    vhgfx::HWND parentWindow = 0;
    const void* parentContext = nullptr;

    // Titles are set by callers and key presses and read by callers.
    std::mutex titleMutex;
    std::string title = "Display window";
    std::string baseTitle = "Display window";
    // The copy handed to each thread that reads the title: valid until it reads again.
    std::map<std::thread::id, std::string> titleCopies;
};

} // namespace Varnholt::KDL
