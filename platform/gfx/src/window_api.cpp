// The window calls: classes, own and adopted windows, messages, properties, text and metrics.
#include "window_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vhgfx {

namespace {

WindowSystem& sys()
{
    return WindowSystem::instance();
}

// Atomic because one thread may set it while another is inside CreateWindowEx. Zero skips the
// sleep.
std::atomic<uint32_t> creationDelayMs{0};

// The procedure handed back for an adopted window: its toolkit handles its own events.
LRESULT foreignProcedure(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Stores the same bytes twice, in WM_NAME typed as STRING and in the EWMH name typed as UTF-8, so
// window managers that read either one find a title.
void setTextProperties(XConnection& conn, xcb_window_t w, const std::string& text)
{
    auto* c = conn.get();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(text.size()), text.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, conn.netWmName, conn.utf8String, 8,
                        static_cast<uint32_t>(text.size()), text.data());
    xcb_flush(c);
}

// Reads a text property; false when the window has none.
bool readText(XConnection& conn, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::string& text)
{
    auto* c = conn.get();
    // The limit counts 32-bit units, so at most 16384 bytes come back and a longer text is cut
    // there.
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr);
    bool found = reply && reply->type != XCB_ATOM_NONE && reply->format == 8;
    if (found)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return found;
}

bool windowExists(XConnection& conn, HWND hwnd)
{
    // An HWND is wider than an X id. Without the upper bound the cast would drop the high bits,
    // and 0x100000005 would be looked up as window 5.
    if (hwnd == 0 || hwnd > UINT32_MAX)
        return false;
    auto* c = conn.get();
    // A round trip to the server: an error reply for an unknown id arrives here as a null pointer.
    auto* reply = xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(hwnd)), nullptr);
    const bool exists = reply != nullptr;
    std::free(reply);
    return exists;
}

// Reads the window's size from the server; false when it is gone.
bool querySize(XConnection& conn, HWND hwnd, int& width, int& height)
{
    auto* c = conn.get();
    // Waits for the server's answer, so callers here ask without holding the layer's mutex. Width
    // and height stay unset when this fails.
    auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_window_t>(hwnd)), nullptr);
    if (!reply)
        return false;
    width = reply->width;
    height = reply->height;
    std::free(reply);
    return true;
}

} // namespace

bool DisplayAvailable()
{
    return sys().connection() != nullptr;
}

// Classes are keyed by module and name together: two modules can each register the same name,
// while a second registration under the same pair is refused and the first one stays.
bool RegisterClass(const WNDCLASS& cls, uintptr_t module)
{
    if (cls.lpszClassName.empty() || !cls.lpfnWndProc)
        return false;
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto key = std::make_pair(module, cls.lpszClassName);
    if (sys().classes.count(key))
        return false;
    auto rec = std::make_shared<ClassRecord>();
    rec->cls = cls;
    rec->module = module;
    sys().classes[key] = rec;
    return true;
}

bool UnregisterClass(const std::string& className, uintptr_t module)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto it = sys().classes.find(std::make_pair(module, className));
    // CreateWindowEx raises liveWindows for each window it makes, so a class in use cannot be
    // removed.
    if (it == sys().classes.end() || it->second->liveWindows > 0)
        return false;
    sys().classes.erase(it);
    return true;
}

// Creates the X window first and its record second, all under one hold of the mutex. A thread that
// looks the window up therefore finds either nothing or a complete record, and the class cannot be
// unregistered in between. Returns 0 without a display, for an unknown class or when the server
// refuses.
HWND CreateWindowEx(uint32_t, const std::string& className, const std::string& title, uint32_t style,
                    int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t module)
{
    // Sleeps before the mutex is taken, so window calls on other threads go on during the delay.
    if (const uint32_t delay = creationDelayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    auto conn = sys().connection();
    if (!conn)
        return 0;
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto cls = sys().classes.find(std::make_pair(module, className));
    if (cls == sys().classes.end())
        return 0;
    // One default coordinate resets both: x = CW_USEDEFAULT with y = 50 gives 0, 0.
    if (x == CW_USEDEFAULT || y == CW_USEDEFAULT)
        x = y = 0;
    // The size is replaced as a pair too: a width of 300 with a default height gives 640 x 480,
    // not 300 x 480. This has to come before the clamp, which would turn the marker value into an
    // ordinary size.
    if (width == CW_USEDEFAULT || height == CW_USEDEFAULT) {
        width = 640;
        height = 480;
    }
    // X refuses a zero size and carries sizes in 16 bits. A request for 0 x 40000 becomes 1 x
    // 32767.
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);

    auto* c = conn->get();
    const xcb_window_t w = xcb_generate_id(c);
    // No background: the server never erases, the client area is drawn by its owner.
    const uint32_t values[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_KEY_PRESS};
    // The checked form costs a round trip, but a refusal is known here, before the class count or
    // the window table has been touched.
    auto cookie = xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, w, conn->root(), static_cast<int16_t>(x),
                                            static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                            static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                            conn->visual(), XCB_CW_EVENT_MASK, values);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return 0;
    }
    // Tells the window manager that this window understands the delete message. Without it,
    // closing the window may cut the client's connection instead.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, conn->wmProtocols, XCB_ATOM_ATOM, 32, 1,
                        &conn->wmDeleteWindow);
    // WM_CLASS is two null-terminated strings in a row, instance then class. sizeof counts both
    // terminators, giving 12 bytes; strlen would stop after the first name.
    static const char wmClass[] = "vhgfx\0Vhgfx";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass),
                        wmClass);
    // The window is a child of the root whatever parent is given. The parent only becomes a
    // transient-for hint for the window manager.
    if (parent != 0 && parent <= UINT32_MAX) {
        const xcb_window_t p = static_cast<xcb_window_t>(parent);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &p);
    }
    setTextProperties(*conn, w, title);
    if (const auto& icon = cls->second->cls.hIcon; !icon.empty())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, conn->netWmIcon, XCB_ATOM_CARDINAL, 32,
                            static_cast<uint32_t>(icon.size()), icon.data());

    auto rec = std::make_shared<WindowRecord>();
    rec->hwnd = w;
    rec->own = true;
    rec->conn = conn;
    rec->cls = cls->second;
    rec->proc = cls->second->cls.lpfnWndProc;
    // Messages for the window go to the queue of the thread that creates it, so that thread has to
    // run the message loop.
    rec->queue = MessageQueue::current();
    rec->width = width;
    rec->height = height;
    rec->bars[SB_HORZ].shown = (style & WS_HSCROLL) != 0;
    rec->bars[SB_VERT].shown = (style & WS_VSCROLL) != 0;
    ++cls->second->liveWindows;
    sys().windows[w] = rec;
    sys().createBars(*rec);
    // Mapped last, when title, icon and protocols are set, so that the window manager finds them
    // ready when it first handles the window.
    if (style & WS_VISIBLE)
        xcb_map_window(c, w);
    xcb_flush(c);
    return w;
}

void SetWindowCreationDelayForTesting(uint32_t milliseconds)
{
    creationDelayMs = milliseconds;
}

// Destroys own windows only. On the owning thread WM_DESTROY runs before this returns and the
// record is dropped here; from another thread it is posted, and DispatchMessage drops the record
// after the procedure has run.
bool DestroyWindow(HWND hwnd)
{
    std::shared_ptr<WindowRecord> rec;
    {
        std::lock_guard<std::mutex> lock(sys().mutex);
        rec = sys().find(hwnd);
        if (!rec || !rec->own || rec->destroyed)
            return false;
        // Set under the mutex before WM_DESTROY goes out, so a second DestroyWindow, even one made
        // from the WM_DESTROY handler, returns false.
        rec->destroyed = true;
        xcb_destroy_window(rec->conn->get(), static_cast<xcb_window_t>(hwnd));
        xcb_flush(rec->conn->get());
        if (rec->queue != MessageQueue::current()) {
            // Another thread's window: its own loop runs WM_DESTROY, nobody waits for it.
            rec->queue->post(MSG{hwnd, WM_DESTROY, 0, 0});
            return true;
        }
    }
    // Called with the mutex released, because the procedure may use window calls that lock it and
    // std::mutex is not recursive. The record is still in the table, so GetProp and RemoveProp
    // work in the handler.
    sys().call(hwnd, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> lock(sys().mutex);
    sys().forget(hwnd);
    return true;
}

// The table decides for windows that have a record, so a destroyed one is gone at once. Other ids
// are asked of the server, which makes windows of other clients count as well.
bool IsWindow(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> lock(sys().mutex);
        if (auto rec = sys().find(hwnd))
            return !rec->destroyed;
    }
    auto conn = sys().connection();
    return conn && windowExists(*conn, hwnd);
}

int GetMessage(MSG& msg, HWND hwnd)
{
    auto queue = MessageQueue::current();
    // The callback lets the wait look for windows of this queue that are due a paint. It holds a
    // plain pointer, which stays valid because the local queue outlives the wait.
    queue->wait(msg, hwnd, [q = queue.get()](HWND filter) { return sys().findPaint(q, filter); });
    return msg.message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(MSG& msg, HWND hwnd, bool remove)
{
    return MessageQueue::current()->peek(msg, hwnd, remove);
}

bool TranslateMessage(const MSG&)
{
    return false;
}

LRESULT DispatchMessage(const MSG& msg)
{
    if (msg.hwnd == 0)
        return 0;
    const LRESULT result = sys().call(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    // Finishes a DestroyWindow that came from another thread. The destroyed test keeps the record
    // of a live window to which someone merely posted WM_DESTROY.
    if (msg.message == WM_DESTROY) {
        std::lock_guard<std::mutex> lock(sys().mutex);
        if (auto rec = sys().find(msg.hwnd); rec && rec->destroyed)
            sys().forget(msg.hwnd);
    }
    return result;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE: {
        bool own;
        {
            // The lock covers only the lookup: DestroyWindow takes the same mutex and would
            // deadlock if it were still held.
            std::lock_guard<std::mutex> lock(sys().mutex);
            auto rec = sys().find(hwnd);
            own = rec && rec->own;
        }
        if (own)
            DestroyWindow(hwnd);
        return 0;
    }
    case WM_PAINT:
        // Clears the pending mark, so a procedure that passes WM_PAINT on does not leave the paint
        // due.
        BeginPaint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    default:
        return 0;
    }
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || rec->destroyed)
        return false;
    // An own window's message goes to its creator's queue, an adopted window's to the adopted
    // queue, whichever thread posts it.
    rec->queue->post(MSG{hwnd, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode)
{
    MessageQueue::current()->postQuit(exitCode);
}

namespace {

// Claimed windows, under the layer's mutex but apart from the window records: a claim outlives an
// adopted window's record and is taken before the record exists. Each holds the procedure its
// window had before the display took it over (nullptr while it is only claimed).
std::unordered_map<HWND, WNDPROC>& claims()
{
    // An entry passes through three states: ClaimWindowProc adds it with nullptr, TakeWindowProc
    // fills in the replaced procedure, and GiveBackWindowProc or ReleaseWindowProc erases it.
    static std::unordered_map<HWND, WNDPROC> claimed;
    return claimed;
}

// What TakeWindowProc sets in the same step as the procedure.
struct Takeover {
    // Only a reference, so a Takeover must not outlive the call that was given the name.
    const std::string& name;
    uintptr_t value;
};

// With the layer's mutex held: whether the takeover (if any) may go ahead.
bool mayTakeOver(HWND hwnd, const Takeover* takeover)
{
    if (!takeover)
        return true;
    auto claim = claims().find(hwnd);
    // An entry that already holds a procedure refuses a second takeover, which would otherwise
    // overwrite the procedure to be put back.
    return claim != claims().end() && claim->second == nullptr;
}

// With the layer's mutex held, in the step that replaces the procedure: the new procedure's first
// call already finds its value and the procedure it hands on to.
void completeTakeover(WindowRecord& rec, WNDPROC replaced, const Takeover* takeover)
{
    if (!takeover)
        return;
    rec.props[takeover->name] = takeover->value;
    claims()[rec.hwnd] = replaced;
}

// Installs proc and returns the procedure to hand on to, or nullptr on failure. An own window
// swaps its procedure, a watched adopted one is given the new one, and a window without a usable
// record is adopted.
WNDPROC replaceWindowProc(HWND hwnd, WNDPROC proc, const Takeover* takeover)
{
    if (!proc)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(sys().mutex);
        if (!mayTakeOver(hwnd, takeover))
            return nullptr;
        if (auto rec = sys().find(hwnd)) {
            if (rec->destroyed)
                return nullptr;
            if (rec->own) {
                WNDPROC old = rec->proc;
                rec->proc = proc;
                completeTakeover(*rec, old, takeover);
                return old;
            }
            if (rec->watching) {
                // The caller gets foreignProcedure here, not the procedure that was set before.
                rec->proc = proc;
                completeTakeover(*rec, foreignProcedure, takeover);
                return foreignProcedure;
            }
            sys().forget(hwnd); // adopted before and put back: adopt afresh
        }
    }
    // From here the mutex is free, so the round trip for the size does not hold up other window
    // calls.
    auto conn = sys().connection();
    int width, height;
    if (!conn || hwnd == 0 || hwnd > UINT32_MAX || !querySize(*conn, hwnd, width, height))
        return nullptr;
    auto queue = sys().adoptedQueue();
    std::lock_guard<std::mutex> lock(sys().mutex);
    // Decided again: the lock was let go while the window was asked for its size.
    if (!mayTakeOver(hwnd, takeover))
        return nullptr;
    auto rec = std::make_shared<WindowRecord>();
    rec->hwnd = hwnd;
    rec->conn = conn;
    rec->proc = proc;
    rec->queue = queue;
    rec->width = width;
    rec->height = height;
    completeTakeover(*rec, foreignProcedure, takeover);
    auto* c = conn->get();
    // Expose and structure events can be selected by every client; the toolkit keeps its own.
    const uint32_t mask[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(hwnd), XCB_CW_EVENT_MASK, mask);
    sys().windows[hwnd] = rec;
    sys().createBars(*rec);
    return foreignProcedure;
}

// With the layer's mutex held (let go while it waits): puts a saved procedure back.
void restoreWindowProc(std::unique_lock<std::mutex>& lock, const std::shared_ptr<WindowRecord>& rec,
                       WNDPROC saved)
{
    // Own windows keep their events and only change procedure; adopted ones below also stop being
    // watched.
    if (rec->own) {
        rec->proc = saved;
        // The caller may free what the replaced procedure uses once this returns (a display destroyed
        // on another thread): wait for a call in progress. An own window's calls run on its own
        // thread, which cannot wait for itself.
        if (rec->queue != MessageQueue::current())
            sys().idle.wait(lock, [&] { return rec->inCall == 0; });
        return;
    }
    rec->watching = false;
    rec->proc = saved;
    // An empty mask stops this client's events from the window. A destroyed window is left out,
    // since the server would answer with an error.
    if (!rec->destroyed) {
        const uint32_t none[] = {0};
        xcb_change_window_attributes(rec->conn->get(), static_cast<xcb_window_t>(rec->hwnd),
                                     XCB_CW_EVENT_MASK, none);
        xcb_flush(rec->conn->get());
    }
    // A call on the adopted thread itself cannot wait for its own procedure to return.
    if (!sys().onAdoptedThread())
        sys().idle.wait(lock, [&] { return rec->inCall == 0; });
}

} // namespace

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc)
{
    return replaceWindowProc(hwnd, proc, nullptr);
}

bool RestoreWindowProc(HWND hwnd, WNDPROC saved)
{
    // A unique_lock rather than a lock_guard, because restoreWindowProc releases it while it
    // waits.
    std::unique_lock<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || !saved)
        return false;
    restoreWindowProc(lock, rec, saved);
    return true;
}

bool ClaimWindowProc(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    // emplace leaves an existing entry alone, so of two callers claiming one window the second
    // gets false. The window itself is not looked up.
    return claims().emplace(hwnd, nullptr).second;
}

void ReleaseWindowProc(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    // Drops the entry without putting a procedure back; GiveBackWindowProc is the call that
    // restores.
    claims().erase(hwnd);
}

// Needs a claim first. After ClaimWindowProc the first take succeeds and stores both the value and
// the old procedure; a second take returns false and changes neither.
bool TakeWindowProc(HWND hwnd, WNDPROC proc, const std::string& name, uintptr_t value)
{
    if (name.empty())
        return false;
    const Takeover takeover{name, value};
    return replaceWindowProc(hwnd, proc, &takeover) != nullptr;
}

bool GiveBackWindowProc(HWND hwnd, const std::string& name)
{
    std::unique_lock<std::mutex> lock(sys().mutex);
    auto claim = claims().find(hwnd);
    if (claim == claims().end())
        return false;
    // Copied out, and the claim is later erased by key, because restoreWindowProc may release the
    // mutex and the iterator might not survive that.
    const WNDPROC saved = claim->second;
    auto rec = sys().find(hwnd);
    bool restored = false;
    if (saved && rec) {
        restoreWindowProc(lock, rec, saved);
        restored = true;
    }
    // Only now: a call of the replaced procedure that began before the restore still found both.
    if (saved && rec)
        rec->props.erase(name);
    // Erased even when nothing was restored: a window that was claimed but not taken over becomes
    // claimable again, and the result is false.
    claims().erase(hwnd);
    return restored;
}

WNDPROC SavedWindowProc(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto claim = claims().find(hwnd);
    // nullptr means either no claim or a claim not yet taken over.
    return claim == claims().end() ? nullptr : claim->second;
}

bool SetProp(HWND hwnd, const std::string& name, uintptr_t value)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    // Only windows with a record can hold properties, and a destroyed one accepts no new ones,
    // though GetProp and RemoveProp still serve it until the record is dropped.
    if (!rec || rec->destroyed || name.empty())
        return false;
    rec->props[name] = value;
    return true;
}

uintptr_t GetProp(HWND hwnd, const std::string& name)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec)
        return 0;
    auto it = rec->props.find(name);
    // A stored 0 and a missing name look the same to the caller.
    return it == rec->props.end() ? 0 : it->second;
}

uintptr_t RemoveProp(HWND hwnd, const std::string& name)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec)
        return 0;
    auto it = rec->props.find(name);
    if (it == rec->props.end())
        return 0;
    const uintptr_t value = it->second;
    rec->props.erase(it);
    return value;
}

bool SetWindowText(HWND hwnd, const std::string& text)
{
    auto conn = sys().connection();
    if (!conn || !IsWindow(hwnd))
        return false;
    setTextProperties(*conn, static_cast<xcb_window_t>(hwnd), text);
    return true;
}

std::string GetWindowText(HWND hwnd, size_t maxChars)
{
    auto conn = sys().connection();
    std::string text;
    if (!conn || hwnd == 0 || hwnd > UINT32_MAX)
        return text;
    const auto w = static_cast<xcb_window_t>(hwnd);
    // The UTF-8 name is preferred; the older WM_NAME, of whatever type, is read only when that one
    // is absent.
    if (!readText(*conn, w, conn->netWmName, conn->utf8String, text))
        readText(*conn, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, text);
    if (text.size() > maxChars) {
        // Cut on a character boundary: never leave half a UTF-8 sequence.
        size_t cut = maxChars;
        // maxChars counts bytes. For the bytes 61 C3 A9 and a limit of 2, text[2] is A9, a
        // continuation byte, so cut drops to 1; text[1] is C3, a lead byte, so one byte stays. The
        // index is valid because the text is longer than the limit.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

bool GetClientRect(HWND hwnd, RECT& rect)
{
    std::shared_ptr<WindowRecord> rec;
    {
        std::lock_guard<std::mutex> lock(sys().mutex);
        rec = sys().find(hwnd);
        if (rec && rec->destroyed)
            return false;
    }
    // A recorded window is asked through its own connection, others through the current one.
    auto conn = rec ? rec->conn : sys().connection();
    int width, height;
    if (!conn || hwnd == 0 || hwnd > UINT32_MAX || !querySize(*conn, hwnd, width, height))
        return false;
    rect = RECT{0, 0, width, height};
    if (rec) {
        // The server's size is newer than the last configure event the table has seen.
        std::lock_guard<std::mutex> lock(sys().mutex);
        // The vertical bar takes its strip from the right and the horizontal one from the bottom.
        // A window smaller than the bar gives 0 rather than a negative size.
        if (rec->bars[SB_VERT].shown)
            rect.right = std::max(0, width - kScrollBarSize);
        if (rec->bars[SB_HORZ].shown)
            rect.bottom = std::max(0, height - kScrollBarSize);
    }
    return true;
}

// The rectangle and the erase flag are ignored: the window as a whole becomes due for a paint.
bool InvalidateRect(HWND hwnd, const RECT*, bool)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || rec->destroyed)
        return false;
    sys().paintDue(*rec);
    return true;
}

bool BeginPaint(HWND hwnd)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || rec->destroyed)
        return false;
    // Cleared when painting begins and not in EndPaint, so that EndPaint cannot wipe out a paint
    // requested during the drawing.
    rec->paintPending = false;
    return true;
}

bool EndPaint(HWND hwnd)
{
    return IsWindow(hwnd);
}

bool ShowScrollBar(HWND hwnd, int bar, bool show)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    // The accepted values run from SB_HORZ to SB_BOTH with a gap at 2, which names no bar of the
    // window.
    if (!rec || rec->destroyed || bar < SB_HORZ || bar > SB_BOTH || bar == 2)
        return false;
    bool changed = false;
    for (int b = 0; b < 2; ++b) {
        if ((bar == SB_BOTH || bar == b) && rec->bars[b].shown != show) {
            rec->bars[b].shown = show;
            changed = true;
        }
    }
    // The bars take space from the client area, so a real change is laid out and then reported as
    // a new size. Repeating the same call posts nothing.
    if (changed) {
        sys().layoutBars(*rec);
        sys().postSize(*rec, SIZE_RESTORED);
    }
    return true;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || rec->destroyed || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    ScrollBar& b = rec->bars[bar];
    if (info.fMask & SIF_RANGE) {
        b.min = info.nMin;
        // A maximum below the minimum is raised to it: 10 to 5 becomes 10 to 10.
        b.max = std::max(info.nMax, info.nMin);
    }
    if (info.fMask & SIF_PAGE)
        b.page = info.nPage;
    if (info.fMask & SIF_POS)
        b.pos = info.nPos;
    // Done on every call, not only for SIF_POS, since a new range or page can leave the old
    // position beyond maxPos().
    b.pos = std::clamp(b.pos, b.min, b.maxPos());
    // A standard bar shows itself when the range lets it scroll and hides itself when not.
    if ((info.fMask & (SIF_RANGE | SIF_PAGE)) && b.canScroll() != b.shown) {
        b.shown = b.canScroll();
        sys().layoutBars(*rec);
        sys().postSize(*rec, SIZE_RESTORED);
    } else if (redraw) {
        // Reached only when visibility did not change; otherwise the new layout takes the place of
        // this redraw.
        b.draw(*rec->conn);
    }
    // The position after clamping, which may differ from the one asked for.
    return b.pos;
}

bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO& info)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || rec->destroyed || (bar != SB_HORZ && bar != SB_VERT))
        return false;
    const ScrollBar& b = rec->bars[bar];
    // Only the fields named in fMask are written; the others keep what the caller had in them.
    if (info.fMask & SIF_RANGE) {
        info.nMin = b.min;
        info.nMax = b.max;
    }
    if (info.fMask & SIF_PAGE)
        info.nPage = b.page;
    if (info.fMask & SIF_POS)
        info.nPos = b.pos;
    // While the thumb is dragged this is the drag position, which can differ from pos; otherwise
    // both are the same.
    if (info.fMask & SIF_TRACKPOS)
        info.nTrackPos = b.dragging ? b.trackPos : b.pos;
    return true;
}

uint32_t GetScrollBarState(HWND hwnd, int bar)
{
    std::lock_guard<std::mutex> lock(sys().mutex);
    auto rec = sys().find(hwnd);
    if (!rec || rec->destroyed || (bar != SB_HORZ && bar != SB_VERT))
        return STATE_SYSTEM_INVISIBLE;
    const ScrollBar& b = rec->bars[bar];
    uint32_t state = 0;
    // A hidden bar is reported as invisible and not as off screen too. The test for scrolling is
    // separate, so a hidden bar with nothing to scroll carries both the invisible and the
    // unavailable bit.
    if (!b.shown)
        state |= STATE_SYSTEM_INVISIBLE;
    else if (b.length <= 0)
        state |= STATE_SYSTEM_OFFSCREEN;
    if (!b.canScroll())
        state |= STATE_SYSTEM_UNAVAILABLE;
    return state;
}

int GetSystemMetrics(int index)
{
    // These and the screen origin are constants, answered even without a display. The sizes below
    // need a connection and give 0 without one.
    if (index == SM_CXVSCROLL || index == SM_CYHSCROLL)
        return kScrollBarSize;
    if (index == SM_XVIRTUALSCREEN || index == SM_YVIRTUALSCREEN)
        return 0;
    auto conn = sys().connection();
    if (!conn)
        return 0;
    int w, h;
    switch (index) {
    case SM_CXVIRTUALSCREEN:
        return conn->screenWidth();
    case SM_CYVIRTUALSCREEN:
        return conn->screenHeight();
    case SM_CXFULLSCREEN:
        // The full-screen metrics report the work area, not the whole screen as the virtual-screen
        // metrics do.
        conn->workArea(w, h);
        return w;
    case SM_CYFULLSCREEN:
        conn->workArea(w, h);
        return h;
    default:
        return 0;
    }
}

bool AdjustWindowRect(RECT&, uint32_t, bool)
{
    // The rectangle stays as it is: CreateWindowEx uses width and height directly as the size of
    // the X window, with no frame added.
    return true;
}

} // namespace vhgfx
