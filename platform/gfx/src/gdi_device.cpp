// GDI-like device capabilities from the X screen, window rectangles, device-dependent bitmaps whose bits are
// read and written in the screen's pixel format, and unscaled DIB drawing.
#include "gdi_internal.h"
#include "pixel_masks.h"
#include "vhgfx/window.h"
#include "window_system.h"

#include <algorithm>
#include <cstring>

namespace vhgfx {

namespace {

// How one pixel of the screen is stored: bytes and the channel masks of a true-colour visual.
struct ScreenFormat {
    // These defaults, 32-bit pixels with red in the high field, apply when there is no connection;
    // the masks also stay when the screen is not true colour.
    int bytes = 4;
    uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF;
};

ScreenFormat screenFormat()
{
    ScreenFormat f;
    if (auto conn = WindowSystem::instance().connection()) {
        // A depth below 8 bits would give 0 bytes, and the code that walks device pixels divides
        // by this value and steps by it.
        f.bytes = std::max(1, conn->bitsPerPixel() / 8);
        if (conn->trueColour()) {
            f.red = conn->redMask();
            f.green = conn->greenMask();
            f.blue = conn->blueMask();
        }
    }
    return f;
}

// One 8-bit channel into its field of the device pixel (its high bits), and back (low bits zero).
uint32_t packChannel(uint8_t v, uint32_t mask)
{
    // With the 5-bit mask 0xF800, 0x87 is shifted right by 3 to 0x10 and then left by 11 to
    // 0x8000. The min keeps the right shift from going negative for fields wider than 8 bits, and
    // an empty mask gives 0.
    const int bits = bitCount(mask);
    return bits ? ((uint32_t(v) >> (8 - std::min(bits, 8))) << lowBit(mask)) & mask : 0;
}

uint8_t unpackChannel(uint32_t pixel, uint32_t mask)
{
    // The reverse of packChannel, except that dropped bits are lost: 0x8000 under mask 0xF800
    // gives 0x80, not the original 0x87.
    const int bits = std::min(bitCount(mask), 8);
    return bits ? uint8_t(((pixel & mask) >> lowBit(mask)) << (8 - bits)) : 0;
}

size_t deviceLineBytes(int width, const ScreenFormat& f)
{
    // Rounds lines up to an even number of bytes: 3 pixels of 3 bytes take 9 bytes and are stored
    // in 10.
    return (static_cast<size_t>(width) * f.bytes + 1) & ~size_t(1);
}

} // namespace

int GetDeviceCaps(const HDC&, int index)
{
    // The context is ignored; the answers describe the screen, and 0 also stands for having no
    // connection.
    auto conn = WindowSystem::instance().connection();
    if (!conn)
        return 0;
    switch (index) {
    case HORZRES:
        return conn->screenWidth();
    case VERTRES:
        return conn->screenHeight();
    case BITSPIXEL:
        return conn->bitsPerPixel();
    case PLANES:
        return 1;
    case COLORRES:
        // Counts the bits that carry colour, so three 8-bit masks give 24 even where BITSPIXEL is
        // 32.
        return conn->trueColour() ? bitCount(conn->redMask() | conn->greenMask() | conn->blueMask())
                                  : conn->bitsPerRgb() * 3;
    case RASTERCAPS:
        return 0; // no palette: every screen the stand-in draws on is true colour
    default:
        return 0;
    }
}

bool GetWindowRect(HWND hwnd, RECT& rect)
{
    auto conn = WindowSystem::instance().connection();
    // The range test comes before the cast below, which would otherwise cut a larger handle down
    // to some other window's id.
    if (!conn || hwnd == 0 || hwnd > UINT32_MAX || !IsWindow(hwnd))
        return false;
    const auto window = static_cast<xcb_window_t>(hwnd);
    // xcb hands over replies as malloc'd memory that the caller must free, and null on an error,
    // such as the window having gone in the meantime.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(conn->get(), xcb_get_geometry(conn->get(), window), nullptr);
    if (!geometry)
        return false;
    const int width = geometry->width, height = geometry->height;
    free(geometry);
    // The position in the geometry reply is relative to the parent window, so the window's corner
    // is translated to root coordinates instead. If that fails, the size is still reported, at
    // position (0, 0).
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        conn->get(), xcb_translate_coordinates(conn->get(), window, conn->root(), 0, 0), nullptr);
    const int x = at ? at->dst_x : 0, y = at ? at->dst_y : 0;
    free(at);
    rect = RECT{x, y, x + width, y + height};
    return true;
}

HBITMAP CreateCompatibleBitmap(const HDC&, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    // The bitmap is the same kind that CreateDIBSection makes, whatever the screen's depth;
    // GetBitmapBits and SetBitmapBits convert to and from the screen's format.
    auto bitmap = std::make_shared<DibSection>(width, height);
    return bitmap->pixels().valid() ? bitmap : nullptr;
}

HBITMAP CreateDIBitmap(const HDC& dc, const BITMAPINFOHEADER& header, uint32_t init, const void* bits,
                       const BITMAPINFO& info, UINT usage)
{
    const BITMAPINFOHEADER& h = info.bmiHeader;
    const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    HBITMAP bitmap = CreateCompatibleBitmap(dc, header.biWidth, height);
    // Without CBM_INIT the bits and info are not looked at beyond this point, and the bitmap is
    // returned as created.
    if (!bitmap || !(init & CBM_INIT))
        return bitmap;
    // The size comes from header and the layout from info, so the two must agree, including the
    // sign of the height. On a mismatch the new bitmap is released with its handle.
    if (!bits || usage != DIB_RGB_COLORS || h.biCompression != BI_RGB ||
        (h.biBitCount != 24 && h.biBitCount != 32) || h.biWidth != header.biWidth ||
        h.biHeight != header.biHeight)
        return nullptr;
    SharedPixels& px = bitmap->pixels();
    const size_t line = DibLineBytes(h);
    const int bpp = h.biBitCount / 8;
    for (int y = 0; y < height; ++y) {
        // Bottom-up input is read from its last line backwards, because the bitmap itself is
        // stored top-down.
        const auto* in = static_cast<const uint8_t*>(bits) +
                         line * static_cast<size_t>(h.biHeight > 0 ? height - 1 - y : y);
        uint8_t* out = px.data() + px.stride() * y;
        for (int x = 0; x < h.biWidth; ++x, in += bpp, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0;
        }
    }
    return bitmap;
}

long GetBitmapBits(const HBITMAP& bitmap, long count, void* bits)
{
    if (!bitmap || !bits || count <= 0)
        return 0;
    const ScreenFormat f = screenFormat();
    const SharedPixels& px = bitmap->pixels();
    const size_t line = deviceLineBytes(px.width(), f);
    // The whole bitmap is converted first and then cut to count, so count may end in the middle of
    // a line or a pixel. The zero fill gives the padding bytes a defined value.
    std::vector<uint8_t> out(line * px.height(), 0);
    for (int y = 0; y < px.height(); ++y)
        for (int x = 0; x < px.width(); ++x) {
            const uint8_t* p = px.data() + px.stride() * y + 4 * x;
            const uint32_t v =
                packChannel(p[2], f.red) | packChannel(p[1], f.green) | packChannel(p[0], f.blue);
            // Device pixels are written lowest byte first, whatever the byte order of the host.
            for (int b = 0; b < f.bytes; ++b)
                out[line * y + f.bytes * x + b] = uint8_t(v >> (8 * b));
        }
    const size_t n = std::min(out.size(), static_cast<size_t>(count));
    std::memcpy(bits, out.data(), n);
    return static_cast<long>(n);
}

long SetBitmapBits(const HBITMAP& bitmap, uint32_t count, const void* bits)
{
    if (!bitmap || !bits)
        return 0;
    const ScreenFormat f = screenFormat();
    SharedPixels& px = bitmap->pixels();
    const size_t line = deviceLineBytes(px.width(), f);
    // Input beyond the bitmap's last line is ignored, which keeps y below the height.
    const size_t n = std::min(static_cast<size_t>(count), line * px.height());
    const auto* in = static_cast<const uint8_t*>(bits);
    for (size_t at = 0; at + f.bytes <= n; at += f.bytes) {
        const size_t y = at / line, x = (at % line) / f.bytes;
        if (x >= static_cast<size_t>(px.width()))
            continue; // the line's padding
        uint32_t v = 0;
        for (int b = 0; b < f.bytes; ++b)
            v |= uint32_t(in[at + b]) << (8 * b);
        uint8_t* p = px.data() + px.stride() * y + 4 * x;
        p[0] = unpackChannel(v, f.blue);
        p[1] = unpackChannel(v, f.green);
        p[2] = unpackChannel(v, f.red);
        p[3] = 0;
    }
    return static_cast<long>(n);
}

int SetDIBitsToDevice(const HDC& dst, int dx, int dy, int w, int h, int sx, int sy, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO& info, UINT usage)
{
    const BITMAPINFOHEADER& hd = info.bmiHeader;
    // 8-bit DIBs are refused because StretchSourceOnto takes no palette.
    if (!bits || usage != DIB_RGB_COLORS || hd.biCompression != BI_RGB || hd.biWidth <= 0 ||
        hd.biHeight == 0 || (hd.biBitCount != 24 && hd.biBitCount != 32) || w <= 0 || h <= 0)
        return 0;
    const int height = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
    // The bits hold DIB lines startScan .. startScan + lines - 1 (counted from the bottom when bottom-up).
    if (startScan != 0 || lines < static_cast<UINT>(height))
        return 0;
    const bool bottomUp = hd.biHeight > 0;
    // A bottom-up DIB's source rectangle is counted from its lower-left corner.
    const int top = bottomUp ? height - sy - h : sy;
    if (!StretchSourceOnto(dst, dx, dy, w, h, static_cast<const uint8_t*>(bits), DibLineBytes(hd), hd.biWidth,
                           height, hd.biBitCount / 8, bottomUp, sx, top, w, h))
        return 0;
    // Success is reported as the number of lines passed in, not the number drawn.
    return static_cast<int>(lines);
}

} // namespace vhgfx
