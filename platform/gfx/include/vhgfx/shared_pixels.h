// BGRX pixel memory that the X server reads straight from shared memory when it offers that.
#pragma once

#include "vhgfx/win_types.h"
#include "vhgfx/zeroed_bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vhgfx {

class XConnection;

class VHGFX_EXPORT SharedPixels {
public:
    // width x height pixels of 4 bytes, lines width x 4 bytes apart, top line first, all zero.
    SharedPixels(int width, int height);
    ~SharedPixels();
    SharedPixels(const SharedPixels&) = delete;
    SharedPixels& operator=(const SharedPixels&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t stride() const { return static_cast<size_t>(width_) * 4; }
    size_t size() const { return stride() * static_cast<size_t>(height_); }
    bool valid() const { return data_ != nullptr || size() == 0; }

    // Shows the part (sx, sy, w, h) at (dx, dy) of the window's client area, cut to both; false
    // when the window is gone. Returns when the server has read the pixels.
    bool present(HWND hwnd, int sx, int sy, int w, int h, int dx, int dy) const;
    // The same without waiting for the server: the pixels are read later on, so callers call
    // waitUntilRead() before they change them again. Spares the round trip of every frame.
    bool presentQueued(HWND hwnd, int sx, int sy, int w, int h, int dx, int dy);
    // Returns once the server has read what queued presentations asked of it.
    void waitUntilRead();

private:
    bool put(HWND hwnd, int sx, int sy, int w, int h, int dx, int dy, bool wait) const;

    int width_;
    int height_;
    uint8_t* data_ = nullptr;
    ZeroedBytes heap_;
    std::weak_ptr<XConnection> shmConn_;
    uint32_t shmSeg_ = 0;
    void* shmAddr_ = nullptr;
    mutable std::mutex pendingMutex_;
    mutable bool readPending_ = false;     // a queued presentation the server may not have read yet
    mutable uint32_t pendingSequence_ = 0; // its request
};

// Shows w x h BGRX pixels from any memory at (dx, dy) of the window's client area, cut to it.
VHGFX_EXPORT bool PresentPixels(HWND hwnd, int dx, int dy, int w, int h, const uint8_t* pixels, size_t stride);

// The client rectangle cut from a target rectangle and the source offset that goes with it.
// Returns false when nothing of it is visible.
bool ClipToClient(HWND hwnd, int& dx, int& dy, int& w, int& h, int& sx, int& sy);

} // namespace vhgfx
