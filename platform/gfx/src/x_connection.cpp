// One connection to the X server: the screen, the atoms the layer uses and the pixel formats.
#include "x_connection.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <vector>

namespace vhgfx {

// Connects to the X server, learns the screen's pixel format and sends drawing requests over that
// connection. open() hands out a connection only when the constructor found a screen. The progress
// methods share doneSequence_ under progressMutex_: the event thread raises it, and
// waitForRequest() makes a round trip only when the number it needs is not reached yet.
std::shared_ptr<XConnection> XConnection::open()
{
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn)) {
        // xcb_connect returns an object even on failure, and it must be freed with xcb_disconnect.
        xcb_disconnect(conn);
        return nullptr;
    }
    std::shared_ptr<XConnection> c(new XConnection(conn));
    // The constructor found no screen; dropping c disconnects.
    if (!c->screen_)
        return nullptr;
    return c;
}

XConnection::XConnection(xcb_connection_t* conn) : conn_(conn)
{
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem)
        return;
    screen_ = it.data;

    // 24-bit true colour stored as 32 bits per pixel, little-endian, red in the high byte.
    bool pixmap32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == 24 && f.data->bits_per_pixel == 32)
            pixmap32 = true;
        if (f.data->depth == screen_->root_depth)
            bitsPerPixel_ = f.data->bits_per_pixel;
    }
    bool masks = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen_->root_visual) {
                masks = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xFF0000 &&
                        v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF;
                trueColour_ = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
                redMask_ = v.data->red_mask;
                greenMask_ = v.data->green_mask;
                blueMask_ = v.data->blue_mask;
                bitsPerRgb_ = v.data->bits_per_rgb_value;
            }
    // With these masks and this byte order a pixel lies in memory as blue, green, red and an
    // unused byte.
    bgrx_ = screen_->root_depth == 24 && pixmap32 && masks && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

    wmProtocols = atom("WM_PROTOCOLS");
    wmDeleteWindow = atom("WM_DELETE_WINDOW");
    netWmName = atom("_NET_WM_NAME");
    utf8String = atom("UTF8_STRING");
    netWorkarea = atom("_NET_WORKAREA");
    netWmIcon = atom("_NET_WM_ICON");

    gc_ = xcb_generate_id(conn_);
    uint32_t values[] = {0};
    // Graphics exposures are off, so copies made with this context bring no GraphicsExpose or
    // NoExpose events to the reader.
    xcb_create_gc(conn_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, values);

    // Shared memory only helps a local server; a remote one refuses the attach later on.
    if (!std::getenv("VHGFX_NO_SHM")) {
        auto* reply = xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr);
        shm_ = reply != nullptr;
        std::free(reply);
    }
    // The length comes in units of four bytes: 65535 means 262140 bytes.
    maxRequestBytes_ = xcb_get_maximum_request_length(conn_) * 4;
}

XConnection::~XConnection()
{
    xcb_disconnect(conn_);
}

// Unlike xcb_disconnect, this leaves the connection object valid, so a reader blocked in
// xcb_wait_for_event can still return and see the error.
void XConnection::shutdown()
{
    ::shutdown(xcb_get_file_descriptor(conn_), SHUT_RDWR);
}

xcb_atom_t XConnection::atom(const char* name) const
{
    // The 0 lets the server create a missing atom, so XCB_ATOM_NONE is left for a failed request.
    auto* reply = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

void XConnection::workArea(int& width, int& height) const
{
    width = screenWidth();
    height = screenHeight();
    // Asks for 16 bytes: x, y, width and height of the first desktop's work area. 0, 40, 1920,
    // 1040 gives 1920 by 1040; the position is dropped. Without a usable property the screen size
    // set above stays.
    auto cookie = xcb_get_property(conn_, 0, root(), netWorkarea, XCB_ATOM_CARDINAL, 0, 4);
    auto* reply = xcb_get_property_reply(conn_, cookie, nullptr);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        if (v[2] > 0 && v[3] > 0) {
            width = static_cast<int>(v[2]);
            height = static_cast<int>(v[3]);
        }
    }
    std::free(reply);
}

void XConnection::sync() const
{
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

uint32_t XConnection::mark() const
{
    return xcb_no_operation(conn_).sequence;
}

// Called by the event thread and by waitForRequest(), so numbers may come out of order; an older
// one is ignored. From 0xFFFFFFF0 to 5 the difference is 21, so 5 is newer.
void XConnection::noteServerProgress(uint32_t sequence)
{
    std::lock_guard<std::mutex> lock(progressMutex_);
    // Sequence numbers wrap: a newer one lies less than half the number range ahead.
    if (!progressSeen_ || static_cast<int32_t>(sequence - doneSequence_) > 0)
        doneSequence_ = sequence;
    progressSeen_ = true;
}

// The lock is released before the round trip, so the event thread can go on recording progress
// meanwhile.
void XConnection::waitForRequest(uint32_t sequence)
{
    {
        std::lock_guard<std::mutex> lock(progressMutex_);
        if (progressSeen_ && static_cast<int32_t>(doneSequence_ - sequence) >= 0)
            return;
    }
    if (broken())
        return;
    // The server answers a round trip only after every request sent before it. Waiting here for
    // the reply itself, rather than for the event thread to pass an event on, spares a hand-over.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(conn_);
    std::free(xcb_get_input_focus_reply(conn_, cookie, nullptr));
    noteServerProgress(cookie.sequence);
}

void XConnection::putPixels(xcb_drawable_t target, int x, int y, int w, int h, const uint8_t* pixels,
                            size_t stride) const
{
    if (w <= 0 || h <= 0)
        return;
    const size_t line = static_cast<size_t>(w) * 4;
    // 64 bytes stay free for the request's header. Width 1000 makes 4000 bytes a row; with 262140
    // bytes allowed, 65 rows fit, so 600 rows go out as nine requests of 65 and one of 15.
    const size_t room = maxRequestBytes_ > 64 ? maxRequestBytes_ - 64 : 0;
    const int rowsPerRequest = static_cast<int>(std::min<size_t>(room / line, static_cast<size_t>(h)));
    if (rowsPerRequest < 1)
        return; // a line longer than any request: nothing sensible to send
    std::vector<uint8_t> packed;
    for (int row = 0; row < h; row += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, h - row);
        const uint8_t* src = pixels + stride * row;
        // A request holds its rows without gaps, so padded rows are copied together first. xcb is
        // done with the buffer when the call returns, so packed can be reused.
        if (stride != line) {
            packed.resize(line * rows);
            for (int r = 0; r < rows; ++r)
                std::memcpy(packed.data() + line * r, src + stride * r, line);
            src = packed.data();
        }
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc_, w, rows, x, y + row, 0, 24,
                      static_cast<uint32_t>(line * rows), src);
    }
    xcb_flush(conn_);
}

void XConnection::fillRect(xcb_drawable_t target, int x, int y, int w, int h, uint32_t colour) const
{
    if (w <= 0 || h <= 0)
        return;
    // A context of its own leaves the shared one's foreground alone, so gcLock_ is not needed.
    xcb_gcontext_t gc = xcb_generate_id(conn_);
    uint32_t values[] = {colour & 0xFFFFFF, 0};
    xcb_create_gc(conn_, gc, target, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h)};
    xcb_poly_fill_rectangle(conn_, target, gc, 1, &r);
    xcb_free_gc(conn_, gc);
    xcb_flush(conn_);
}

} // namespace vhgfx
