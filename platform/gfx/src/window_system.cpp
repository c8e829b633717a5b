// The window layer's process-wide state: connection, classes, windows and the event thread.
#include "window_system.h"

#include "key_codes.h"

#include <xcb/xcb_keysyms.h>

#include <csignal>
#include <cstdlib>

namespace vhgfx {

// Turns X events into window messages and keeps the table of windows they go to. Each opened
// connection has a reader thread that passes events to handle(), which updates the window's record
// and posts to its queue or marks a paint. call() runs a window's procedure with the table
// unlocked. mutex guards the table, connMutex_ the current connection and the adopted queue. The
// helpers that take a WindowRecord, find() and forget() lock nothing themselves and need mutex
// held by the caller.
int WindowRecord::clientWidth() const
{
    return std::max(0, width - (bars[SB_VERT].shown ? kScrollBarSize : 0));
}

int WindowRecord::clientHeight() const
{
    return std::max(0, height - (bars[SB_HORZ].shown ? kScrollBarSize : 0));
}

WindowSystem& WindowSystem::instance()
{
    static WindowSystem system;
    return system;
}

// Replaced connections stay in allConnections_, so the reader of an old one is woken and joined
// too; destroying a joinable std::thread would end the program.
WindowSystem::~WindowSystem()
{
    if (adoptedQueue_) {
        // Set before the quit is posted: the adopted loop ignores a quit while this is false and
        // would go back to waiting, and the join below would hang.
        adoptedStopping_ = true;
        adoptedQueue_->postQuit(0);
        if (adoptedThread_.joinable())
            adoptedThread_.join();
    }
    for (auto& c : allConnections_)
        c->shutdown();
    for (auto& t : readers_)
        if (t.joinable())
            t.join();
}

std::shared_ptr<XConnection> WindowSystem::connection()
{
    std::lock_guard<std::mutex> lock(connMutex_);
    if (conn_ && !conn_->broken())
        return conn_;
    // A connection the server dropped (its client killed, the server gone) fails the calls on its
    // windows; a write on its socket must not end the program with SIGPIPE. Left alone where the
    // program has a disposition of its own.
    static std::once_flag pipeSignal;
    std::call_once(pipeSignal, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
    conn_ = XConnection::open();
    if (conn_) {
        allConnections_.push_back(conn_);
        // The reader holds its own reference, so replacing conn_ later cannot close the connection
        // under it.
        readers_.emplace_back([this, c = conn_] { readEvents(c); });
    }
    return conn_;
}

std::shared_ptr<WindowRecord> WindowSystem::find(HWND hwnd) const
{
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second;
}

void WindowSystem::createBars(WindowRecord& rec)
{
    auto* c = rec.conn->get();
    for (int b = 0; b < 2; ++b) {
        ScrollBar& bar = rec.bars[b];
        bar.vertical = b == SB_VERT;
        bar.window = xcb_generate_id(c);
        const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
        const uint32_t values[] = {0xD8D8D8, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                 XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION};
        // Created at 1 by 1, since X refuses a window of zero size, and left unmapped until
        // layoutBars() places it. Its events carry the bar's own id and are led back to the owner
        // through barWindows.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, bar.window, static_cast<xcb_window_t>(rec.hwnd), 0, 0, 1, 1,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
        barWindows[bar.window] = {rec.hwnd, b};
    }
    layoutBars(rec);
}

// The bars leave the corner free. For 420 by 240 with both 17 pixel bars shown, the vertical one
// lies at x 403 with height 223 and the horizontal one at y 223 with width 403.
void WindowSystem::layoutBars(WindowRecord& rec)
{
    auto* c = rec.conn->get();
    for (int b = 0; b < 2; ++b) {
        ScrollBar& bar = rec.bars[b];
        if (!bar.window)
            continue;
        int x, y, w, h;
        if (bar.vertical) {
            x = rec.width - kScrollBarSize;
            y = 0;
            w = kScrollBarSize;
            h = rec.clientHeight();
        } else {
            x = 0;
            y = rec.height - kScrollBarSize;
            w = rec.clientWidth();
            h = kScrollBarSize;
        }
        bar.length = bar.vertical ? h : w;
        // X rejects a width or height of 0, so a bar without room is unmapped like a hidden one.
        if (bar.shown && w > 0 && h > 0) {
            const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                                       static_cast<uint32_t>(h)};
            xcb_configure_window(c, bar.window,
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            xcb_map_window(c, bar.window);
            bar.draw(*rec.conn);
        } else {
            xcb_unmap_window(c, bar.window);
        }
    }
    xcb_flush(c);
}

void WindowSystem::forget(HWND hwnd)
{
    auto rec = find(hwnd);
    if (!rec)
        return;
    for (auto& bar : rec->bars) {
        if (!bar.window)
            continue;
        barWindows.erase(bar.window);
        // X destroys child windows with their parent, so a destroyed window's bars are gone
        // already; an adopted window that lives on must lose them here, or they would stay on it.
        if (!rec->own && !rec->destroyed)
            xcb_destroy_window(rec->conn->get(), bar.window);
    }
    if (rec->cls)
        --rec->cls->liveWindows;
    windows.erase(hwnd);
    xcb_flush(rec->conn->get());
}

// Leaves paintPending set, so the same window is found again until the flag is reset. A minimised
// window keeps its flag but is passed over.
HWND WindowSystem::findPaint(const MessageQueue* queue, HWND filter)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [hwnd, rec] : windows)
        if (rec->queue.get() == queue && rec->paintPending && !rec->destroyed && rec->watching &&
            !rec->minimised && (filter == 0 || filter == hwnd))
            return hwnd;
    return 0;
}

uint64_t WindowSystem::exposures(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto rec = find(hwnd);
    return rec ? rec->exposures : 0;
}

// The count alone is not enough, since an old exposure may be read late. With mark 100, a latest
// loss at 105 counts (5) and one at 90 does not (-10). Across the wrap, mark 0xFFFFFFFE and loss 3
// give 5.
bool WindowSystem::exposedSince(HWND hwnd, uint64_t exposures, uint32_t mark)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto rec = find(hwnd);
    if (!rec)
        return true;
    // Events come in order: when the latest loss was told before the mark, so were all since then.
    // Sequence numbers wrap: a later one lies less than half the number range ahead.
    return rec->exposures != exposures && static_cast<int32_t>(rec->lastExposure - mark) >= 0;
}

void WindowSystem::postSize(const WindowRecord& rec, WPARAM code)
{
    const LPARAM size = code == SIZE_MINIMIZED ? 0 : MAKELPARAM(rec.clientWidth(), rec.clientHeight());
    rec.queue->post(MSG{rec.hwnd, WM_SIZE, code, size});
}

// No message is queued: the flag is what findPaint() looks for, so several requests before the
// next paint merge into one wake.
void WindowSystem::paintDue(WindowRecord& rec)
{
    if (!rec.paintPending) {
        rec.paintPending = true;
        rec.queue->wake();
    }
}

// The procedure runs without mutex because it may call functions that lock it, and a std::mutex
// locked twice by one thread deadlocks. rec keeps the record alive through a forget() made during
// the call.
LRESULT WindowSystem::call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WindowRecord> rec;
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        rec = find(hwnd);
        if (!rec || !rec->watching)
            return 0;
        proc = rec->proc;
        // Counted under the same lock that checked watching, so a thread that clears watching
        // under mutex and then waits for inCall to reach 0 cannot miss a call about to start.
        ++rec->inCall;
    }
    LRESULT result = proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
    {
        std::lock_guard<std::mutex> lock(mutex);
        --rec->inCall;
    }
    idle.notify_all();
    return result;
}

std::shared_ptr<MessageQueue> WindowSystem::adoptedQueue()
{
    std::lock_guard<std::mutex> lock(connMutex_);
    if (!adoptedQueue_) {
        adoptedQueue_ = std::make_shared<MessageQueue>();
        adoptedThread_ = std::thread([this, q = adoptedQueue_] {
            MessageQueue::setCurrent(q);
            MSG msg;
            // The thread serves every adopted window of the process: a procedure that quits the loop
            // with its window (PostQuitMessage on WM_DESTROY) must not leave the next ones unserved.
            for (;;) {
                if (GetMessage(msg) > 0)
                    DispatchMessage(msg);
                else if (adoptedStopping_)
                    break;
            }
        });
    }
    return adoptedQueue_;
}

// Runs until xcb_wait_for_event returns null, on a connection error or after shutdown(). The key
// table may be null; handle() then drops key presses.
void WindowSystem::readEvents(std::shared_ptr<XConnection> conn)
{
    xcb_key_symbols_t* keys = xcb_key_symbols_alloc(conn->get());
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn->get())) {
        // Every event and error tells how far the server has got (a presentation's completion too).
        conn->noteServerProgress(event->full_sequence);
        handle(*conn, event, keys);
        std::free(event);
    }
    if (keys)
        xcb_key_symbols_free(keys);
    connectionLost(conn.get());
}

// A dead connection brings no more DestroyNotify events, so its remaining windows get their
// WM_DESTROY from here. The destroyed flag keeps a window from being told twice.
void WindowSystem::connectionLost(const XConnection* conn)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [hwnd, rec] : windows) {
        if (rec->conn.get() != conn || rec->destroyed)
            continue;
        rec->destroyed = true;
        rec->queue->post(MSG{hwnd, WM_DESTROY, 0, 0});
    }
}

// A press on the thumb starts a drag and posts nothing; elsewhere it posts its scroll code at
// once. along is measured on the bar's long side, within the bar's own window.
void WindowSystem::scrollEvent(XConnection& conn, xcb_window_t barWindow, int kind, int along)
{
    auto it = barWindows.find(barWindow);
    if (it == barWindows.end())
        return;
    auto rec = find(it->second.first);
    if (!rec || rec->destroyed)
        return;
    ScrollBar& bar = rec->bars[it->second.second];
    const UINT message = bar.vertical ? WM_VSCROLL : WM_HSCROLL;
    auto post = [&](uint32_t code, int32_t pos) {
        rec->queue->post(MSG{rec->hwnd, message, MAKEWPARAM(code, static_cast<uint32_t>(pos)), 0});
    };
    if (kind == XCB_BUTTON_PRESS) {
        const uint32_t code = bar.hit(along);
        if (code == SB_THUMBTRACK) {
            int start, size;
            bar.thumb(bar.pos, start, size);
            bar.dragging = true;
            // Where on the thumb the pointer took hold: a press at 40 on a thumb starting at 30
            // stores 10.
            bar.grabOffset = along - start;
            bar.trackPos = bar.pos;
        } else if (code != SB_ENDSCROLL) {
            post(code, 0);
        }
    } else if (kind == XCB_MOTION_NOTIFY) {
        if (!bar.dragging)
            return;
        const int32_t track = bar.trackAt(along);
        if (track != bar.trackPos) {
            bar.trackPos = track;
            post(SB_THUMBTRACK, track);
            bar.draw(conn);
        }
    } else if (kind == XCB_BUTTON_RELEASE) {
        if (bar.dragging) {
            bar.dragging = false;
            post(SB_THUMBPOSITION, bar.trackPos);
        }
        post(SB_ENDSCROLL, 0);
    }
}

void WindowSystem::handle(XConnection& conn, const xcb_generic_event_t* event, void* keySymbols)
{
    std::lock_guard<std::mutex> lock(mutex);
    // The top bit marks an event sent by another client. A client message from the window manager
    // arrives as 161, which is 33 (XCB_CLIENT_MESSAGE) after the mask. An error has type 0 and
    // ends in default.
    switch (event->response_type & 0x7F) {
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (auto bar = barWindows.find(e->window); bar != barWindows.end()) {
            if (auto rec = find(bar->second.first))
                rec->bars[bar->second.second].draw(conn);
        } else if (auto rec = find(e->window); rec && !rec->destroyed) {
            ++rec->exposures;
            rec->lastExposure = event->full_sequence;
            rec->paintPending = true;
            rec->queue->wake();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        auto rec = find(e->window);
        // The same change can also be reported through a parent that selected substructure events;
        // only the report to the window itself is taken.
        if (!rec || rec->destroyed || e->event != e->window)
            break;
        // A plain move also arrives here and needs nothing. The new size is stored before
        // layoutBars() and postSize(), which both read it.
        if (e->width != rec->width || e->height != rec->height) {
            ++rec->exposures;
            rec->lastExposure = event->full_sequence;
            rec->width = e->width;
            rec->height = e->height;
            layoutBars(*rec);
            postSize(*rec, SIZE_RESTORED);
            paintDue(*rec);
        }
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        auto rec = find(e->window);
        if (rec && rec->own && !rec->destroyed && e->event == e->window && !rec->minimised) {
            rec->minimised = true;
            postSize(*rec, SIZE_MINIMIZED);
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        auto rec = find(e->window);
        if (rec && !rec->destroyed && e->event == e->window) {
            ++rec->exposures;
            rec->lastExposure = event->full_sequence;
            paintDue(*rec);
        }
        // Only a window marked minimised gets SIZE_RESTORED, so a first map posts no WM_SIZE.
        // Clearing the flag lets findPaint() report the paint requested above.
        if (rec && rec->own && !rec->destroyed && e->event == e->window && rec->minimised) {
            rec->minimised = false;
            postSize(*rec, SIZE_RESTORED);
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        auto rec = find(e->window);
        if (rec && !rec->destroyed) {
            rec->destroyed = true;
            rec->queue->post(MSG{rec->hwnd, WM_DESTROY, 0, 0});
        }
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        auto rec = find(e->window);
        if (rec && !rec->destroyed && e->type == conn.wmProtocols && e->format == 32 &&
            e->data.data32[0] == conn.wmDeleteWindow)
            rec->queue->post(MSG{rec->hwnd, WM_CLOSE, 0, 0});
        break;
    }
    case XCB_KEY_PRESS: {
        auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        auto rec = find(e->event);
        if (!rec || rec->destroyed || !keySymbols)
            break;
        auto* keys = static_cast<xcb_key_symbols_t*>(keySymbols);
        // Column 0 is the key without modifiers, so a and Shift+a give the same code. In lParam,
        // keycode 38 gives 1 | 38 << 16 = 2490369: repeat count 1 with the X keycode above it.
        const uint32_t vk = virtualKey(xcb_key_symbols_get_keysym(keys, e->detail, 0));
        if (vk)
            rec->queue->post(MSG{rec->hwnd, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(e->detail) << 16)});
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
        // Only the first button scrolls; wheel steps, which X reports as buttons 4 and 5, are
        // passed over.
        if (e->detail != 1)
            break;
        auto bar = barWindows.find(e->event);
        if (bar != barWindows.end())
            scrollEvent(conn, e->event, event->response_type & 0x7F, bar->second.second == SB_VERT ? e->event_y
                                                                                                     : e->event_x);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        auto bar = barWindows.find(e->event);
        if (bar != barWindows.end())
            scrollEvent(conn, e->event, XCB_MOTION_NOTIFY,
                        bar->second.second == SB_VERT ? e->event_y : e->event_x);
        break;
    }
    default:
        break; // errors of unchecked requests land here and end nothing
    }
}

} // namespace vhgfx
