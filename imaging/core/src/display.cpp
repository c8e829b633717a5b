// Display handles: the screen's description, a region of interest and flags per handle, and the DIB,
// device-dependent-bitmap and print paths that draw images into the caller's window or device context.
#include "image_view.h"
#include "display_internal.h"
#include "krt_convert.h"
#include "krt_internal.h"

#include <vhgfx/gdi.h>
#include <vhgfx/window.h>
#include <vhgfx/zeroed_bytes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Keeps the table of displays and draws images into their windows or device contexts.
// KRT_display_create fills a slot, KRT_display_init binds a window and finds the screen's pixel
// type, and the DIB and bitmap paths then size their output with outputSize and fetch a context
// with contextOf. A DIB is drawn in one call; the bitmap path gathers strips over several calls,
// with its progress in g_ddb and its bitmap in the slot. Each record repeats the addresses of
// objects its slot holds, so the two must change together.
constexpr uint32_t kSlots = KRT_MAX_DISPLAYS + 1; // slot 0 is never used
// KRT_display_create hands out handles 1 to 31, while lookups and loops run to KRT_MAX_DISPLAYS.
constexpr uint32_t kLastCreated = 31;
// Marks a region width or height as automatic, so 32767 cannot be asked for as a real size.
constexpr uint16_t kAuto = 0x7FFF;
// Also returned when an image handle has no record, not just for displays.
constexpr uint32_t kNoDisplay = krt::status(KRT_ERR_INVALID_HANDLE);
constexpr uint32_t kUnknown = krt::status(KRT_ERR_BAD_PARAMETER);
// Size of the header at the start of a DIB's data; the pixels are taken to follow it directly.
constexpr uint32_t kHeaderBytes = 40;

// The graphics objects behind a record's handle fields (the record holds their addresses).
struct Objects {
    vhgfx::HDC dc;
    vhgfx::HDC memDc;
    vhgfx::HBITMAP bitmap;
    // The bitmap that memDc held first; releaseDdb selects it back before the strip bitmap is
    // dropped.
    vhgfx::HBITMAP previous;
    vhgfx::ZeroedBytes ddbBits; // the device bitmap's bits as the strips filled them
    krt::DisplayDirectDraw directDraw;
};

// A slot is free when record is null. The objects live beside the record, which holds just their
// addresses.
struct Slot {
    std::unique_ptr<tKRT_Display> record;
    Objects objects;
};

Slot g_slots[kSlots];

void endDdbSequence(uint32_t handle);

// The device-dependent-bitmap path draws one image at a time on each display: a sequence belongs to
// its display and to the image it began with, so that another display or image never draws into it.
// When that image goes, the sequence ends and lets go of its bitmap and the context it kept.
struct DdbSequences {
    krt::StripState of[kSlots];
    DdbSequences()
    {
        // Each callback captures its own copy of h; a reference would outlive the loop variable.
        for (uint32_t h = 0; h < kSlots; ++h)
            of[h].onImageGone = [h] { endDdbSequence(h); };
    }
};
DdbSequences g_ddb;

// The handle test used throughout: 0, a number past the table and a free slot each give null.
tKRT_Display* displayOf(uint32_t handle)
{
    return handle != 0 && handle < kSlots ? g_slots[handle].record.get() : nullptr;
}

// The record must exist. Object and address are replaced together so that hDC does not name a
// context already let go.
void setDc(uint32_t handle, vhgfx::HDC dc)
{
    g_slots[handle].objects.dc = std::move(dc);
    g_slots[handle].record->hDC = g_slots[handle].objects.dc.get();
}

// A context for this call: the record's, else the window's (taken only for the call when asked).
vhgfx::HDC contextOf(uint32_t handle, bool& taken)
{
    taken = false;
    Objects& o = g_slots[handle].objects;
    // The window's context is stored in the record as well, so whoever gets taken = true must
    // clear it with setDc when done. A context set by the caller wins over the window's.
    if (!o.dc) {
        setDc(handle, vhgfx::GetDC(g_slots[handle].record->hWnd));
        taken = true;
    }
    return o.dc;
}

void resetRoi(tKRT_Display& d)
{
    d.uiRoiX = 0;
    d.uiRoiY = 0;
    d.uiRoiWidth = kAuto;
    d.uiRoiHeight = kAuto;
}

// Output width and height by the size rule; 0 when the window's rectangle cannot be read or is empty.
void outputSize(const tKRT_Display& d, uint32_t w, uint32_t h, uint16_t& ow, uint16_t& oh)
{
    const bool stretch = (d.uiFlags & KRT_DISPLAY_STRETCH) != 0;
    const bool keep = stretch && (d.uiFlags & KRT_DISPLAY_KEEP_ASPECT);
    uint16_t rw = 0, rh = 0;
    // If the rectangle cannot be read, rw and rh stay 0 and so does a size derived from them,
    // which callers take as not visible.
    if (stretch) {
        vhgfx::RECT r{};
        if (vhgfx::GetWindowRect(d.hWnd, r)) {
            rw = uint16_t(r.right - r.left);
            rh = uint16_t(r.bottom - r.top);
        }
    }
    float s = 0;
    // The tighter direction sets the scale: 800 x 600 in a 400 x 400 window compares 2 with 1.5
    // and gives 0.5, so 400 x 300. The tests for 0 keep the divisions defined and leave s at 0.
    if (keep && rw && rh && w && h)
        s = float(w) / float(rw) > float(h) / float(rh) ? float(rw) / float(w) : float(rh) / float(h);
    // A region size set by the caller wins, separately for width and height; otherwise the image's
    // size, the scaled size or the window's is used.
    ow = d.uiRoiWidth != kAuto ? d.uiRoiWidth : (!stretch ? uint16_t(w) : keep ? uint16_t(float(w) * s) : rw);
    oh = d.uiRoiHeight != kAuto ? d.uiRoiHeight
                                : (!stretch ? uint16_t(h)
                                   : keep   ? uint16_t(float(h) * s)
                                            : rh);
}

// Whether the image's buffer holds a DIB's header and every row the image describes (data that do not are
// no DIB of the image, and their header is not read).
bool dibHeld(const tKRT_Image& im)
{
    // The product is formed in 64 bits, since line bytes times height can exceed 32. Callers test
    // this before dibInfo, which copies the 40-byte header without a length check.
    return kHeaderBytes + uint64_t(im.uiBytesPerLine) * im.uiHeight <= krt::heldBytes(im);
}

// The DIB's header as the graphics layer takes it; false when the data do not hold the image's own DIB.
bool dibInfo(const tKRT_Image& im, vhgfx::BITMAPINFO& info)
{
    info = vhgfx::BITMAPINFO{};
    std::memcpy(&info.bmiHeader, im.pData, kHeaderBytes);
    const auto& h = info.bmiHeader;
    // A DIB may carry a negative height for rows stored top down, so the size is compared without
    // its sign.
    const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The header has to agree with the image record as well as name uncompressed 24-bit pixels.
    // DIB lines are padded to four bytes: width 5 needs 16, not 15.
    return im.uiType == KRT_BGR24 && h.biSize == kHeaderBytes && h.biBitCount == 24 && h.biCompression == 0 &&
           uint32_t(h.biWidth) == im.uiWidth && uint32_t(height) == im.uiHeight &&
           im.uiBytesPerLine == vhgfx::DibLineBytes(h);
}

void releaseDdb(uint32_t handle)
{
    Objects& o = g_slots[handle].objects;
    // The old bitmap goes back first because GDI will not delete a bitmap that is still selected
    // into a context.
    if (o.memDc)
        vhgfx::SelectObject(o.memDc, o.previous);
    o.bitmap.reset();
    o.previous.reset();
    vhgfx::DeleteDC(o.memDc);
    o.ddbBits.clear();
    tKRT_Display& d = *g_slots[handle].record;
    d.hMemDC = nullptr;
    d.hBitmap = nullptr;
    d.hPrevious = nullptr;
}

// A sequence that ends without its last strip or a reset (its image went, its display goes): the bitmap, its
// memory context and the context kept for the image are let go, as a reset does.
void endDdbSequence(uint32_t handle)
{
    if (!g_slots[handle].record)
        return;
    if (g_slots[handle].objects.memDc)
        releaseDdb(handle);
    setDc(handle, nullptr);
}

void destroyOne(uint32_t handle)
{
    Slot& slot = g_slots[handle];
    if (!slot.record)
        return;
    // The image this display was drawing ends with it (its notes first: that image's end no longer comes).
    g_ddb.of[handle].bind({});
    g_ddb.of[handle].state = krt::kIdle;
    // From here on the order matters: these steps read the record, so it is reset last, after the
    // objects it points to.
    releaseDdb(handle);
    KRT_display_OverlayDestroy(handle);
    krt::releaseDirectDraw(*slot.record, slot.objects.directDraw);
    slot.objects = Objects{};
    slot.record.reset();
}

uint32_t drawDdb(uint32_t handle, const tKRT_Display& d)
{
    const Objects& o = g_slots[handle].objects;
    uint16_t ow, oh;
    outputSize(d, d.uiDdbWidth, d.uiDdbHeight, ow, oh);
    if (ow == 0 || oh == 0)
        return 0; // not visible
    // Without stretching the copy starts at the bitmap's top left corner, so a smaller region
    // crops instead of scaling.
    if (d.uiFlags & KRT_DISPLAY_STRETCH)
        vhgfx::StretchBlt(o.dc, d.uiRoiX, d.uiRoiY, ow, oh, o.memDc, 0, 0, d.uiDdbWidth, d.uiDdbHeight,
                          vhgfx::SRCCOPY);
    else
        vhgfx::BitBlt(o.dc, d.uiRoiX, d.uiRoiY, ow, oh, o.memDc, 0, 0, vhgfx::SRCCOPY);
    return 0;
}

// The 15- and 16-bit probe: a 4 x 1 DIB of blue, green, red and white made into a device bitmap.
uint16_t probeSixteenBits(const vhgfx::HDC& dc, uint16_t& depth)
{
    vhgfx::BITMAPINFO info{};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biBitCount = 24;
    const uint8_t pixels[16] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0};
    vhgfx::HBITMAP bitmap = vhgfx::CreateDIBitmap(dc, info.bmiHeader, vhgfx::CBM_INIT, pixels, info, 0);
    uint8_t bits[16] = {};
    // Six bytes are the first three pixels at 16 bits each; white is not examined.
    if (!bitmap || vhgfx::GetBitmapBits(bitmap, sizeof bits, bits) < 6)
        return 0;
    const uint32_t blue = KRT_mget_ui16i(bits), green = KRT_mget_ui16i(bits + 2),
                   red = KRT_mget_ui16i(bits + 4);
    // Five bits per channel put red at 0x7C00 and green at 0x03E0; with six green bits they are at
    // 0xF800 and 0x07E0, tested below. Any other pattern returns 0, which KRT_display_init reports
    // as unsupported.
    if (red == 0x7C00 && (green & 0x7FFF) == 0x03E0 && blue == 0x001F) {
        depth = 15;
        return KRT_RGB15;
    }
    if (red == 0xF800 && (green & 0x7FFF) == 0x07E0 && blue == 0x001F) {
        depth = 16;
        return KRT_RGB16;
    }
    return 0;
}

} // namespace

namespace krt {

tKRT_Display* displayRecord(uint32_t handle)
{
    return displayOf(handle);
}

DisplayDirectDraw* displayDirectDraw(uint32_t handle)
{
    return displayOf(handle) ? &g_slots[handle].objects.directDraw : nullptr;
}

void destroyDisplays()
{
    KRT_display_destroy(KRT_ALL_HANDLES);
}

} // namespace krt

extern "C" {

// The handle or an error status comes back through the same return value.
KRT_API uint32_t KRT_display_create(void)
{
    static const char* const kName = "KRT_display_create";
    // Held until return, so two callers cannot pick the same free slot.
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= kLastCreated; ++h) {
        if (g_slots[h].record)
            continue;
        auto d = std::make_unique<tKRT_Display>();
        std::memset(d.get(), 0, sizeof *d);
        d->uiFlags = KRT_DISPLAY_DEFAULT;
        d->uiUser400 = 0x800000;
        d->uiUser401 = 0x8000;
        d->uiClientSurface = 1;
        g_slots[h].objects = Objects{};
        // A display that cannot draw through DirectDraw gives its slot back.
        if (const uint32_t st = krt::createDirectDraw(*d, g_slots[h].objects.directDraw); st != 0)
            return st;
        // The record goes in last: until then the slot counts as free, so the failure above needs
        // no undoing here.
        g_slots[h].record = std::move(d);
        return h;
    }
    return krt::fail(kName, krt::status(KRT_ERR_OUT_OF_HANDLES));
}

KRT_API uint32_t KRT_display_destroy(uint32_t hDisplay)
{
    krt::LibraryLock lock;
    if (hDisplay == KRT_ALL_HANDLES) {
        for (uint32_t h = 1; h <= KRT_MAX_DISPLAYS; ++h)
            destroyOne(h);
        return 0;
    }
    // An unknown handle is not an error and returns 0 as well.
    if (displayOf(hDisplay))
        destroyOne(hDisplay);
    return 0;
}

KRT_API uint32_t KRT_display_init(uint32_t hDisplay, KRT_HWND hWnd)
{
    static const char* const kName = "KRT_display_init";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "Display handle not valid");
    resetRoi(*d);
    // Set before contextOf, which asks for this window's context when the record has none. A
    // context the caller set earlier is used for the queries instead.
    d->hWnd = hWnd;
    bool taken = false;
    vhgfx::HDC dc = contextOf(hDisplay, taken);
    // Overwrites the flags, so settings made before init are lost. With the DirectDraw flag on,
    // KRT_DRV_display_image sends non-DIB images that way until it is cleared.
    d->uiFlags = KRT_DISPLAY_DEFAULT | KRT_DISPLAY_DIRECTDRAW;
    d->uiScreenWidth = uint16_t(vhgfx::GetDeviceCaps(dc, vhgfx::HORZRES));
    d->uiScreenHeight = uint16_t(vhgfx::GetDeviceCaps(dc, vhgfx::VERTRES));
    d->uiBitsPixel = uint16_t(vhgfx::GetDeviceCaps(dc, vhgfx::BITSPIXEL));
    d->uiPlanes = uint16_t(vhgfx::GetDeviceCaps(dc, vhgfx::PLANES));
    d->uiColourRes = uint16_t(vhgfx::GetDeviceCaps(dc, vhgfx::COLORRES));
    d->uiType = 0;
    switch (d->uiBitsPixel) {
    case 4:
    case 8:
        // Four- and eight-bit screens get a depth but no type, so init still fails for them.
        d->uiDepth = d->uiBitsPixel;
        break;
    case 24:
        d->uiType = KRT_BGR24;
        d->uiDepth = 24;
        break;
    case 32:
        d->uiType = KRT_BGRX32;
        d->uiDepth = 32;
        break;
    case 15:
    case 16:
        d->uiType = probeSixteenBits(dc, d->uiDepth);
        break;
    default:
        break;
    }
    // Init lets go of whatever context it used, a caller's included.
    vhgfx::ReleaseDC(hWnd, dc);
    setDc(hDisplay, nullptr);
    // The record keeps the window and the measured values even when this fails.
    if (d->uiType == 0)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unsupported graphics mode");
    return 0;
}

KRT_API uint32_t KRT_display_get_ROI(uint32_t hDisplay, tKRT_DisplayRoi* psRoi)
{
    const tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail("KRT_display_get_ROI", kNoDisplay);
    if (!psRoi)
        return krt::fail("KRT_display_get_ROI", kUnknown, "No region record");
    *psRoi = tKRT_DisplayRoi{d->uiRoiX, d->uiRoiY, d->uiRoiWidth, d->uiRoiHeight};
    return 0;
}

KRT_API uint32_t KRT_display_set_ROI(uint32_t hDisplay, uint32_t uiMode, const tKRT_DisplayRoi* psRoi)
{
    static const char* const kName = "KRT_display_set_ROI";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay);
    if (uiMode == 0) {
        resetRoi(*d);
        return 0;
    }
    if (uiMode != 1 || !psRoi)
        return krt::fail(kName, kUnknown, "Unknown parameter");
    d->uiRoiX = psRoi->x;
    d->uiRoiY = psRoi->y;
    // No bounds are applied; 32767 makes that side automatic again.
    d->uiRoiWidth = psRoi->width;
    d->uiRoiHeight = psRoi->height;
    return 0;
}

KRT_API uint32_t KRT_display_get_flags(uint32_t hDisplay, uint32_t uiMask)
{
    const tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail("KRT_display_get_flags", kNoDisplay);
    // 1 when at least one bit of the mask is set, not when the whole mask is.
    return (d->uiFlags & uiMask) ? 1 : 0;
}

KRT_API uint32_t KRT_display_set_flags(uint32_t hDisplay, uint32_t uiMask, uint32_t uiOn)
{
    // uiOn has to be exactly 1 to set the bits; any other value clears them.
    auto apply = [&](tKRT_Display& d) { d.uiFlags = uiOn == 1 ? d.uiFlags | uiMask : d.uiFlags & ~uiMask; };
    if (hDisplay == KRT_ALL_HANDLES) {
        for (uint32_t h = 1; h <= KRT_MAX_DISPLAYS; ++h)
            if (tKRT_Display* d = displayOf(h))
                apply(*d);
        return 0;
    }
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail("KRT_display_set_flags", kNoDisplay);
    apply(*d);
    return 0;
}

KRT_API uint32_t KRT_display_get_parameter(uint32_t hDisplay, uint32_t uiId)
{
    static const char* const kName = "KRT_display_get_parameter";
    const tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay);
    // The upper half of the id is ignored. Values and error statuses share the return value.
    switch (uint16_t(uiId)) {
    case KRT_DISP_PARAM_TYPE:
        return d->uiType;
    case KRT_DISP_PARAM_WIDTH:
        return d->uiScreenWidth;
    case KRT_DISP_PARAM_HEIGHT:
        return d->uiScreenHeight;
    case KRT_DISP_PARAM_DEPTH:
        return d->uiDepth;
    case KRT_DISP_PARAM_USER_400:
        return d->uiUser400;
    case KRT_DISP_PARAM_USER_401:
        return d->uiUser401;
    case KRT_DISP_PARAM_DD_CAPS: {
        const auto& dd = g_slots[hDisplay].objects.directDraw;
        vhgfx::DDCAPS driver, emulation;
        return dd.object && dd.object->GetCaps(&driver, &emulation) == vhgfx::DD_OK ? driver.dwCaps : 0;
    }
    case KRT_DISP_PARAM_CLIENT_SURFACE:
        return d->uiClientSurface;
    default:
        return krt::fail(kName, kUnknown, "Unknown parameter");
    }
}

KRT_API uint32_t KRT_display_set_parameter(uint32_t hDisplay, uint32_t uiId, uint32_t uiValue)
{
    static const char* const kName = "KRT_display_set_parameter";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay);
    switch (uint16_t(uiId)) {
    case KRT_DISP_PARAM_TYPE:
        d->uiType = uint16_t(uiValue);
        return 0;
    case KRT_DISP_PARAM_WIDTH:
        // KRT_display_print_DIB takes the page size from width and height, so a printer's
        // dimensions can be set through here.
        d->uiScreenWidth = uint16_t(uiValue);
        return 0;
    case KRT_DISP_PARAM_HEIGHT:
        d->uiScreenHeight = uint16_t(uiValue);
        return 0;
    case KRT_DISP_PARAM_DEPTH:
        d->uiDepth = uint16_t(uiValue);
        return 0;
    case KRT_DISP_PARAM_USER_400:
        d->uiUser400 = uiValue;
        return 0;
    case KRT_DISP_PARAM_USER_401:
        d->uiUser401 = uint16_t(uiValue);
        return 0;
    case KRT_DISP_PARAM_CLIENT_SURFACE:
        d->uiClientSurface = uiValue & 0xFFFF;
        return 0;
    default:
        return krt::fail(kName, kUnknown, "Unknown parameter");
    }
}

KRT_API uint32_t KRT_display_get_DeviceCaps(uint32_t hDisplay, uint32_t uiId)
{
    const tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail("KRT_display_get_DeviceCaps", kNoDisplay, "Display handle not valid");
    // Answers from the values stored by KRT_display_init or set since, without asking the device.
    switch (uiId) {
    case 1:
        return d->uiScreenWidth;
    case 2:
        return d->uiScreenHeight;
    case 3:
        return d->uiBitsPixel;
    case 4:
        return d->uiPlanes;
    case 7:
        return d->uiColourRes;
    default:
        return kNoDisplay; // not reported
    }
}

KRT_API KRT_HWND KRT_display_get_hWnd(uint32_t hDisplay)
{
    const tKRT_Display* d = displayOf(hDisplay);
    return d ? d->hWnd : 0;
}

KRT_API KRT_HDC KRT_display_get_paint_hDC(uint32_t hDisplay)
{
    const tKRT_Display* d = displayOf(hDisplay);
    return d ? d->hDC : nullptr;
}

KRT_API uint32_t KRT_display_set_hWnd(uint32_t hDisplay, KRT_HWND hWnd)
{
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return kNoDisplay;
    // Type, depth and screen size stay as they were, and a context already held is still preferred
    // by contextOf.
    d->hWnd = hWnd;
    return 0;
}

KRT_API uint32_t KRT_display_set_paint_hDC(uint32_t hDisplay, KRT_HDC hDC)
{
    // A context set here stays across DIB draws, but KRT_display_init and the end of a bitmap
    // sequence drop it.
    if (!displayOf(hDisplay))
        return kNoDisplay;
    // The caller keeps the context: the record holds it without owning it.
    setDc(hDisplay, vhgfx::HDC(vhgfx::HDC(), static_cast<vhgfx::DeviceContext*>(hDC)));
    return 0;
}

KRT_API uint32_t KRT_display_DIB(uint32_t hDisplay, uint32_t hImage, uint32_t)
{
    static const char* const kName = "KRT_display_DIB";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "Display handle not valid");
    const tKRT_Image* im = krt::record(hImage);
    if (!im)
        return krt::fail(kName, kNoDisplay, "Image handle not valid");
    if (!im->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image is empty (Pdata NULL)");
    vhgfx::BITMAPINFO info;
    // The length test must come first, since dibInfo reads the header.
    if (!dibHeld(*im) || !dibInfo(*im, info))
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Image is not a 24 bit DIB");
    uint16_t ow, oh;
    outputSize(*d, im->uiWidth, im->uiHeight, ow, oh);
    if (ow == 0 || oh == 0)
        return 0; // not visible
    bool taken = false;
    const vhgfx::HDC dc = contextOf(hDisplay, taken);
    const uint8_t* bits = im->pData + kHeaderBytes;
    const int w = int(im->uiWidth), h = int(im->uiHeight);
    int result;
    if (d->uiFlags & KRT_DISPLAY_STRETCH) {
        vhgfx::SetStretchBltMode(dc, vhgfx::COLORONCOLOR);
        result = vhgfx::StretchDIBits(dc, d->uiRoiX, d->uiRoiY, ow, oh, 0, 0, w, h, bits, im->uiBytesPerLine,
                                      info, vhgfx::DIB_RGB_COLORS, vhgfx::SRCCOPY);
    } else {
        // Rows of a bottom-up DIB count from the bottom, so source row h - oh makes the top part
        // show: height 480 with oh 100 starts at 380.
        result = vhgfx::SetDIBitsToDevice(dc, d->uiRoiX, d->uiRoiY, ow, oh, 0, h - oh, 0, h, bits, info,
                                          vhgfx::DIB_RGB_COLORS);
    }
    if (taken)
        setDc(hDisplay, nullptr);
    if ((result & 0xFFFF) == 0)
        return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to display image");
    return 0;
}

KRT_API uint32_t KRT_display_DDB(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode)
{
    static const char* const kName = "KRT_display_DDB";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "Display handle not valid");
    uint32_t pixelBytes = 0; // of the screen's pixels, as the device bitmap holds them
    switch (d->uiType) {
    case KRT_RGB15:
    case KRT_RGB16:
        pixelBytes = 2;
        break;
    case KRT_BGR24:
        pixelBytes = 3;
        break;
    case KRT_BGRX32:
        pixelBytes = 4;
        break;
    default:
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Unsupported image format");
    }
    const tKRT_Image* im = krt::record(hImage);
    uint16_t mode = uint16_t(uiMode);
    // The image is examined for strip processing alone, so a reset works without a valid image.
    if (mode == KRT_STRIP_PROCESS && (!im || !im->pData))
        return krt::fail(kName, im ? krt::status(KRT_ERR_CORRUPT_IMAGE) : kNoDisplay,
                         im ? "Image is empty (Pdata NULL)" : "Image handle not valid");
    if (mode == KRT_STRIP_PROCESS)
        if (uint32_t st = krt::checkView(kName, *im))
            return st;
    Objects& o = g_slots[hDisplay].objects;
    krt::StripState& ddb = g_ddb.of[hDisplay];
    bool taken = false;
    const vhgfx::HDC dc = contextOf(hDisplay, taken);
    if (mode == KRT_STRIP_PROCESS)
        ddb.claimFor({hImage});
    if (ddb.state != krt::kBusy && mode == KRT_STRIP_PROCESS) {
        // A sequence left unfinished (its image went, or another image came) gives its bitmap back first.
        if (o.memDc)
            releaseDdb(hDisplay);
        ddb.count = 0;
        d->uiDdbLines = 0;
        o.memDc = vhgfx::CreateCompatibleDC(dc);
        o.bitmap = vhgfx::CreateCompatibleBitmap(dc, int(im->uiWidth), int(im->uiHeight));
        // The strips' bytes are kept for the bitmap, as many as its lines take in the screen's format (lines
        // of whole 16-bit words): an image that no device bitmap holds asks for no memory either.
        const uint64_t deviceLine = (uint64_t(im->uiWidth) * pixelBytes + 1) & ~uint64_t(1);
        // For width 101 at 3 bytes a device line is 303 rounded up to 304; the image's own line
        // length is used if smaller. No bitmap means no bytes.
        const uint64_t kept =
            o.bitmap ? std::min<uint64_t>(im->uiBytesPerLine, deviceLine) * im->uiHeight : 0;
        if (!o.ddbBits.assign(kept)) // memory that cannot be had is no bitmap
            o.bitmap.reset(); // as a failing bitmap: nothing is drawn
        o.previous = vhgfx::SelectObject(o.memDc, o.bitmap);
        d->hMemDC = o.memDc.get();
        d->hBitmap = o.bitmap.get();
        d->hPrevious = o.previous.get();
        d->uiDdbWidth = uint16_t(im->uiWidth);
        d->uiDdbHeight = uint16_t(im->uiHeight);
        ddb.state = krt::kBusy;
        ddb.bind({hImage});
    }
    if (mode == KRT_STRIP_PROCESS && o.memDc) {
        // Each strip lands at its own lines of the bitmap (one strip covering the image fills it whole).
        const uint32_t count = uint32_t(ddb.count);
        // count is the number of lines already placed, so strips must arrive from top to bottom. A
        // strip starting past the kept bytes is skipped, and one that crosses the end is cut.
        const uint64_t at = uint64_t(count) * im->uiBytesPerLine;
        const uint64_t bytes = uint64_t(im->uiBytesPerLine) * im->uiStripLines;
        if (at < o.ddbBits.size())
            std::memcpy(o.ddbBits.data() + at, im->pData, size_t(std::min(bytes, o.ddbBits.size() - at)));
        vhgfx::SetBitmapBits(o.bitmap, uint32_t(o.ddbBits.size()), o.ddbBits.data());
        drawDdb(hDisplay, *d);
        // With 480 lines in strips of 16 the strip at count 464 reaches 480 and falls into the
        // reset below; count is not advanced for it.
        if (uint16_t(im->uiStripLines + count) < d->uiDdbHeight)
            ddb.count += int32_t(im->uiStripLines);
        else
            mode = KRT_STRIP_RESET;
        d->uiDdbLines = uint16_t(ddb.count);
    }
    // Reached by a caller's reset or by the last strip. It drops the context even if the caller
    // set it.
    if (mode == KRT_STRIP_RESET) {
        if (o.memDc)
            releaseDdb(hDisplay);
        setDc(hDisplay, nullptr);
        ddb.state = krt::kIdle;
        ddb.bind({});
    }
    // The window's context stays only with a running sequence (a call in no known mode starts none).
    if (taken && ddb.state != krt::kBusy)
        setDc(hDisplay, nullptr);
    return 0;
}

KRT_API uint32_t KRT_DRV_display_image(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode)
{
    static const char* const kName = "KRT_DRV_display_image";
    if (!displayOf(hDisplay))
        return krt::fail(kName, kNoDisplay, "Display handle not valid");
    const tKRT_Image* im = krt::record(hImage);
    if (!im)
        return krt::fail(kName, kNoDisplay, "Image handle not valid");
    // The DIB flag decides first, then the display's DirectDraw flag; the bitmap path takes what
    // is left. uiMode has no effect on the DirectDraw route.
    if (im->uiFlags & KRT_FLAG_DIB)
        return KRT_display_DIB(hDisplay, hImage, uiMode);
    if (displayOf(hDisplay)->uiFlags & KRT_DISPLAY_DIRECTDRAW)
        return KRT_display_direct_draw_w95(hDisplay, hImage);
    return KRT_display_DDB(hDisplay, hImage, uiMode);
}

KRT_API uint32_t KRT_display_image(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode)
{
    const tKRT_Image* im = krt::record(hImage);
    if (!im || (im->uiFieldOrder != 4 && im->uiFieldOrder != 5))
        return KRT_DRV_display_image(hDisplay, hImage, uiMode);
    const uint32_t frame = KRT_image_create();
    // A handle fits in 16 bits; a larger value is an error status and is returned as it is.
    if (frame > 0xFFFF)
        return frame;
    // The temporary frame is drawn only if it was built, and destroyed in either case.
    uint32_t st = KRT_SPL_interlace_frame(hImage, frame, uiMode);
    if (st == 0)
        st = KRT_DRV_display_image(hDisplay, frame, uiMode);
    KRT_image_destroy(frame);
    return st;
}

KRT_API uint32_t KRT_display_print_DIB(uint32_t hDisplay, uint32_t hImage, int32_t iPercent)
{
    static const char* const kName = "KRT_display_print_DIB";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "Display handle not valid");
    // Unlike the window paths, no context is fetched here; the record has to hold one, as
    // KRT_display_set_paint_hDC arranges.
    const vhgfx::HDC dc = g_slots[hDisplay].objects.dc;
    if (!dc)
        return krt::fail(kName, kNoDisplay, "Printer device context not set");
    const tKRT_Image* im = krt::record(hImage);
    if (!im)
        return krt::fail(kName, kNoDisplay, "Image handle not valid");
    if (!im->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image is empty (Pdata NULL)");
    vhgfx::BITMAPINFO info;
    if (!(im->uiFlags & KRT_FLAG_DIB) || !dibHeld(*im) || !dibInfo(*im, info))
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "24 bit DIBs (BGR24 pixel format) must be supplied to the DIB print function");
    // The percentage is read as a signed 16-bit number and then held to 0 to 100.
    int32_t percent = int16_t(iPercent);
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    const uint32_t pw = d->uiScreenWidth, ph = d->uiScreenHeight;
    if (pw == 0 || ph == 0)
        return krt::fail(kName, kUnknown, "Printer dimensions not set up");
    const uint32_t w = im->uiWidth, h = im->uiHeight;
    // The scale fits the image to the page before the percentage: 800 x 600 on 2400 x 3000
    // compares 0.33 with 0.2 and gives 3, so 2400 x 1800. At 50 percent that is 1200 x 900, placed
    // at (600, 1050).
    const float s = float(w) / float(pw) > float(h) / float(ph) ? float(pw) / float(w) : float(ph) / float(h);
    const int32_t printedW = int32_t(int32_t(float(w) * s) * percent / 100);
    const int32_t printedH = int32_t(int32_t(float(h) * s) * percent / 100);
    const int32_t x = (int32_t(pw) - printedW) / 2, y = (int32_t(ph) - printedH) / 2;
    const int result =
        vhgfx::StretchDIBits(dc, x, y, printedW, printedH, 0, 0, int(w), int(h), im->pData + kHeaderBytes,
                             im->uiBytesPerLine, info, vhgfx::DIB_RGB_COLORS, vhgfx::SRCCOPY);
    if ((result & 0xFFFF) == 0)
        return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to print image");
    return 0;
}

// ---- Handle-style display functions ----

KRT_API uint32_t KRT_Display_Create(uint32_t* phDisplay)
{
    // The return value is 0 even when creation fails; the status then arrives in *phDisplay where
    // the handle would be.
    const uint32_t h = KRT_display_create();
    if (phDisplay)
        *phDisplay = h;
    return 0;
}

KRT_API uint32_t KRT_Display_Destroy(uint32_t hDisplay)
{
    return KRT_display_destroy(hDisplay);
}

KRT_API uint32_t KRT_Display_Init(uint32_t hDisplay, KRT_HWND hWnd)
{
    return KRT_display_init(hDisplay, hWnd);
}

KRT_API uint32_t KRT_Display_Image(uint32_t hDisplay, uint32_t hImage, uint32_t uiMode)
{
    static const char* const kName = "KRT_Display_Image";
    const tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "");
    if (uiMode == KRT_DISPLAY_DRAW)
        return KRT_DRV_display_image(hDisplay, hImage, KRT_STRIP_PROCESS);
    if (uiMode != KRT_DISPLAY_OVERLAY)
        return krt::fail(kName, kUnknown, "");
    if (!d->pOverlayBuffer || !d->pOverlay)
        return krt::fail(kName, kNoDisplay, "No overlay buffer");
    const tKRT_Image* im = krt::record(hImage);
    if (!im)
        return krt::fail(kName, kNoDisplay, "Image handle not valid");
    if (!im->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image is empty (Pdata NULL)");
    if (uint32_t st = krt::checkView(kName, *im, krt::Extent::Strip))
        return st;
    // The copy stays inside the overlay's video buffer and the image's data.
    int32_t l, t, r, b;
    VHL_DisplayGetVideoRoi(static_cast<tVHL_Display*>(d->pOverlay), &l, &t, &r, &b);
    const bool grey = im->uiType == KRT_Y8;
    // Rounded up, so a grey line of 5 pixels takes 3 pairs, 12 bytes of YUV 4:2:2.
    const size_t pairs = (size_t(im->uiWidth) + 1) / 2;
    const size_t outLine = grey ? pairs * 4 : im->uiBytesPerLine;
    // Without a positive pitch the lines are packed one after another.
    const size_t pitch = d->iOverlayPitch > 0 ? size_t(d->iOverlayPitch) : outLine;
    // The right and bottom edges of the video region serve as its width and height.
    if (im->uiWidth > uint32_t(r) || im->uiHeight > uint32_t(b) || outLine > pitch)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Image larger than the overlay");
    if (im->uiStripLines < im->uiHeight)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Image must be held in one strip");
    auto* out = static_cast<uint8_t*>(d->pOverlayBuffer);
    // A single copy works when lines are packed on both sides; grey has to be expanded line by
    // line.
    if (!grey && d->iOverlayPitch == 0) {
        std::memcpy(out, im->pData, size_t(im->uiBytesPerLine) * im->uiHeight);
    } else {
        for (uint32_t y = 0; y < im->uiHeight; ++y) {
            const uint8_t* in = im->pData + size_t(im->uiBytesPerLine) * y;
            uint8_t* line = out + pitch * y;
            if (!grey) {
                std::memcpy(line, in, im->uiBytesPerLine);
                continue;
            }
            for (size_t p = 0; p < pairs; ++p) {
                line[4 * p] = in[2 * p];
                line[4 * p + 1] = 128;
                // An odd width has no second sample in its last pair, so the first is repeated
                // instead of reading past the line.
                line[4 * p + 2] = 2 * p + 1 < im->uiWidth ? in[2 * p + 1] : in[2 * p];
                line[4 * p + 3] = 128;
            }
        }
    }
    KRT_display_OverlayUpdate(hDisplay);
    // Success is the display handle here, not 0.
    return hDisplay;
}

KRT_API uint32_t KRT_Display_ParameterGetPtr(uint32_t hDisplay, uint32_t uiId, void** ppValue)
{
    static const char* const kName = "DVR_Display_ParameterGetPtr";
    tKRT_Display* d = displayOf(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "");
    if (uiId == KRT_DISP_OVERLAY_BUFFER) {
        if (ppValue)
            *ppValue = d->pOverlayBuffer;
        return 0;
    }
    if (uiId == KRT_DISP_RECORD) {
        // Gives out the live record, not a copy; it must not be used after the display is
        // destroyed.
        if (ppValue)
            *ppValue = d;
        return 0;
    }
    return krt::fail(kName, kUnknown, "");
}

} // extern "C"
