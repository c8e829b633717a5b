// The window layer's process-wide state: connection, classes, windows and the event thread.
#pragma once

#include "message_queue.h"
#include "scroll_bar.h"
#include "vhgfx/window.h"
#include "x_connection.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vhgfx {

struct ClassRecord {
    WNDCLASS cls;
    uintptr_t module = 0;
    int liveWindows = 0;
};

struct WindowRecord {
    HWND hwnd = 0;
    bool own = false; // made by the layer; otherwise adopted
    std::shared_ptr<XConnection> conn;
    std::shared_ptr<ClassRecord> cls;
    WNDPROC proc = nullptr;
    std::shared_ptr<MessageQueue> queue;
    std::map<std::string, uintptr_t> props;
    ScrollBar bars[2]; // SB_HORZ, SB_VERT
    int width = 0;     // the whole window
    int height = 0;
    bool minimised = false;
    bool paintPending = false;
    uint64_t exposures = 0;    // times the server lost part of the window's contents
    uint32_t lastExposure = 0; // the sequence number of the event that told of the latest loss
    bool destroyed = false;
    bool watching = true; // an adopted window whose procedure was not put back yet
    int inCall = 0;       // procedure calls running for this window

    int clientWidth() const;
    int clientHeight() const;
};

class WindowSystem {
public:
    static WindowSystem& instance();
    ~WindowSystem();

    // The live connection, connecting (again) when there is none; nullptr without a display.
    std::shared_ptr<XConnection> connection();

    // Everything below is guarded by mutex.
    std::mutex mutex;
    std::condition_variable idle; // a procedure call ended
    std::map<HWND, std::shared_ptr<WindowRecord>> windows;
    std::map<xcb_window_t, std::pair<HWND, int>> barWindows; // bar child -> owner and bar
    std::map<std::pair<uintptr_t, std::string>, std::shared_ptr<ClassRecord>> classes;

    std::shared_ptr<WindowRecord> find(HWND hwnd) const;
    // Makes the bar children of a window and places them.
    void createBars(WindowRecord& rec);
    void layoutBars(WindowRecord& rec);
    // Drops a window from the table with its bars.
    void forget(HWND hwnd);
    // A window of the queue that waits for a paint message (0: none).
    HWND findPaint(const MessageQueue* queue, HWND filter);
    // How often the window's contents were lost so far (exposed, resized, mapped); 0 for no window.
    uint64_t exposures(HWND hwnd);
    // Whether the window lost contents after the server carried out the request of sequence number
    // mark, given its exposures when that request was sent: the server may have exposed it before
    // (a window just shown), and the event thread may read of that only later. True for no window.
    bool exposedSince(HWND hwnd, uint64_t exposures, uint32_t mark);
    // Asks the window's thread for a paint: a window shown or resized must be drawn again at its new
    // size, and the server sends no expose event to a window that its children cover (a toolkit's
    // drawing widget over a display's canvas).
    void paintDue(WindowRecord& rec);
    // Posts WM_SIZE with the client size to the window's thread.
    void postSize(const WindowRecord& rec, WPARAM code);

    // Calls the window's procedure with the table unlocked; 0 when the window is gone.
    LRESULT call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // The queue of the thread that runs adopted windows' messages (started on first use).
    std::shared_ptr<MessageQueue> adoptedQueue();
    bool onAdoptedThread() const { return std::this_thread::get_id() == adoptedThread_.get_id(); }

private:
    WindowSystem() = default;
    void readEvents(std::shared_ptr<XConnection> conn);
    void handle(XConnection& conn, const xcb_generic_event_t* event, void* keySymbols);
    void scrollEvent(XConnection& conn, xcb_window_t bar, int kind, int along);
    void connectionLost(const XConnection* conn);

    std::shared_ptr<XConnection> conn_;
    std::mutex connMutex_;
    std::vector<std::thread> readers_;
    std::vector<std::shared_ptr<XConnection>> allConnections_;
    std::thread adoptedThread_;
    std::shared_ptr<MessageQueue> adoptedQueue_;
    std::atomic<bool> adoptedStopping_{false}; // only the end of the process ends the adopted thread
};

} // namespace vhgfx
