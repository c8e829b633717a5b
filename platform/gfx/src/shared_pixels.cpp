// BGRX pixel memory that the X server reads straight from shared memory when it offers that.
#include "vhgfx/shared_pixels.h"

#include "vhgfx/window.h"
#include "window_system.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace vhgfx {

SharedPixels::SharedPixels(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0))
{
    if (size() == 0)
        return;
    auto conn = WindowSystem::instance().connection();
    if (conn && conn->hasShm()) {
        const int id = shmget(IPC_PRIVATE, size(), IPC_CREAT | 0600);
        if (id >= 0) {
            void* addr = shmat(id, nullptr, 0);
            if (addr != reinterpret_cast<void*>(-1)) {
                const uint32_t seg = xcb_generate_id(conn->get());
                auto* error = xcb_request_check(conn->get(), xcb_shm_attach_checked(conn->get(), seg, id, 1));
                if (!error) {
                    shmAddr_ = addr;
                    shmSeg_ = seg;
                    shmConn_ = conn;
                    data_ = static_cast<uint8_t*>(addr);
                } else {
                    std::free(error);
                    shmdt(addr);
                }
            }
            // Marked for removal at once: it goes away with the last detach, even after a crash.
            shmctl(id, IPC_RMID, nullptr);
        }
    }
    if (!data_) {
        // Memory that cannot be had leaves the pixels invalid: the bitmap is not made, as on a device.
        if (heap_.assign(size()))
            data_ = heap_.data();
    }
}

SharedPixels::~SharedPixels()
{
    if (!shmAddr_)
        return;
    if (auto conn = shmConn_.lock(); conn && !conn->broken()) {
        xcb_shm_detach(conn->get(), shmSeg_);
        conn->sync(); // the server lets go of the segment before it is unmapped here
    }
    shmdt(shmAddr_);
}

bool ClipToClient(HWND hwnd, int& dx, int& dy, int& w, int& h, int& sx, int& sy)
{
    RECT client;
    if (!GetClientRect(hwnd, client))
        return false;
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, client.right - dx);
    h = std::min(h, client.bottom - dy);
    return w > 0 && h > 0;
}

bool SharedPixels::present(HWND hwnd, int sx, int sy, int w, int h, int dx, int dy) const
{
    return put(hwnd, sx, sy, w, h, dx, dy, true);
}

bool SharedPixels::presentQueued(HWND hwnd, int sx, int sy, int w, int h, int dx, int dy)
{
    return put(hwnd, sx, sy, w, h, dx, dy, false);
}

void SharedPixels::waitUntilRead()
{
    uint32_t sequence;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (!readPending_)
            return;
        sequence = pendingSequence_;
    }
    if (auto conn = shmConn_.lock())
        conn->waitForRequest(sequence);
    std::lock_guard<std::mutex> lock(pendingMutex_);
    if (pendingSequence_ == sequence)
        readPending_ = false;
}

bool SharedPixels::put(HWND hwnd, int sx, int sy, int w, int h, int dx, int dy, bool wait) const
{
    // Cut to the source first, then to the window.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, width_ - sx);
    h = std::min(h, height_ - sy);
    if (w <= 0 || h <= 0)
        return IsWindow(hwnd);
    if (!ClipToClient(hwnd, dx, dy, w, h, sx, sy))
        return IsWindow(hwnd);
    auto conn = WindowSystem::instance().connection();
    if (!conn)
        return false;
    if (shmAddr_ && shmConn_.lock() == conn) {
        // Asks for a completion event: once the event thread has seen it, waitUntilRead() has no
        // round trip to make.
        const xcb_void_cookie_t cookie =
            xcb_shm_put_image(conn->get(), static_cast<xcb_window_t>(hwnd), conn->gc(), width_, height_, sx,
                              sy, w, h, dx, dy, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, !wait, shmSeg_, 0);
        if (wait) {
            conn->sync(); // the caller may change the pixels as soon as this returns
            return true;
        }
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            readPending_ = true;
            pendingSequence_ = cookie.sequence;
        }
        xcb_flush(conn->get());
        return true;
    }
    // Without shared memory the pixels travel in the request itself.
    conn->putPixels(static_cast<xcb_window_t>(hwnd), dx, dy, w, h, data_ + stride() * sy + sx * 4, stride());
    return true;
}

bool PresentPixels(HWND hwnd, int dx, int dy, int w, int h, const uint8_t* pixels, size_t stride)
{
    int sx = 0, sy = 0;
    if (!pixels || !ClipToClient(hwnd, dx, dy, w, h, sx, sy))
        return false;
    auto conn = WindowSystem::instance().connection();
    if (!conn)
        return false;
    conn->putPixels(static_cast<xcb_window_t>(hwnd), dx, dy, w, h, pixels + stride * sy + sx * 4, stride);
    conn->sync();
    return true;
}

} // namespace vhgfx
