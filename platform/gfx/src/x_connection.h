// One connection to the X server: the screen, the atoms the layer uses and the pixel formats.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vhgfx {

class XConnection {
public:
    // Connects to $DISPLAY; nullptr when no X display can be reached.
    static std::shared_ptr<XConnection> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return conn_; }
    xcb_window_t root() const { return screen_->root; }
    xcb_visualid_t visual() const { return screen_->root_visual; }
    uint8_t depth() const { return screen_->root_depth; }
    uint16_t screenWidth() const { return screen_->width_in_pixels; }
    uint16_t screenHeight() const { return screen_->height_in_pixels; }
    // Whether the screen takes 32-bit little-endian BGRX pixels (24-bit true colour, the usual masks).
    bool bgrxScreen() const { return bgrx_; }
    bool hasShm() const { return shm_; }
    // The root visual's storage: bits per pixel of its pixmap format, true colour or not, channel masks
    // and bits per channel.
    uint8_t bitsPerPixel() const { return bitsPerPixel_; }
    bool trueColour() const { return trueColour_; }
    uint32_t redMask() const { return redMask_; }
    uint32_t greenMask() const { return greenMask_; }
    uint32_t blueMask() const { return blueMask_; }
    uint8_t bitsPerRgb() const { return bitsPerRgb_; }
    bool broken() const { return xcb_connection_has_error(conn_) != 0; }
    // Ends a blocking wait for events on this connection (the connection is unusable afterwards).
    void shutdown();

    xcb_atom_t wmProtocols = 0;
    xcb_atom_t wmDeleteWindow = 0;
    xcb_atom_t netWmName = 0;
    xcb_atom_t utf8String = 0;
    xcb_atom_t netWorkarea = 0;
    xcb_atom_t netWmIcon = 0;

    // The work area of the window manager, else the root window.
    void workArea(int& width, int& height) const;
    // A round trip: every request sent before it has been carried out when it returns.
    void sync() const;
    // Sends a request that does nothing; its sequence number. Events of the server's doing after it
    // carry that number or a later one, events from before it an earlier one.
    uint32_t mark() const;
    // Puts w x h BGRX pixels at (x, y) of a drawable, split into requests the server accepts.
    void putPixels(xcb_drawable_t target, int x, int y, int w, int h, const uint8_t* pixels,
                   size_t stride) const;
    // Fills a rectangle with a 0x00RRGGBB colour.
    void fillRect(xcb_drawable_t target, int x, int y, int w, int h, uint32_t colour) const;
    // Records that the server has carried out every request up to the sequence number of an event
    // (or error) that the event thread read.
    void noteServerProgress(uint32_t sequence);
    // Returns once the server has carried out the request of that sequence number: at once when an
    // event has shown it already, else after a round trip (at once on a broken connection).
    void waitForRequest(uint32_t sequence);
    // Draws with the connection's graphics context; callers that change its foreground hold the lock.
    std::mutex& gcLock() { return gcLock_; }
    xcb_gcontext_t gc() const { return gc_; }

private:
    explicit XConnection(xcb_connection_t* conn);
    xcb_atom_t atom(const char* name) const;
    xcb_connection_t* conn_;
    xcb_screen_t* screen_ = nullptr;
    xcb_gcontext_t gc_ = 0;
    std::mutex gcLock_;
    bool bgrx_ = false;
    uint8_t bitsPerPixel_ = 0;
    bool trueColour_ = false;
    uint32_t redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
    uint8_t bitsPerRgb_ = 0;
    bool shm_ = false;
    uint32_t maxRequestBytes_ = 0;
    std::mutex progressMutex_;
    uint32_t doneSequence_ = 0; // the newest request the server is known to have carried out
    bool progressSeen_ = false;
};

} // namespace vhgfx
