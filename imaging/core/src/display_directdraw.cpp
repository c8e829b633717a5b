// The DirectDraw drawing path of display handles: the image wrapped in (or copied into) a surface and
// blitted onto the screen into the display's window, clipped to it, with the DirectDraw set-up of create
// and the reports that name each DirectDraw call and its result.
#include "image_view.h"
#include "display_internal.h"
#include "krt_internal.h"

#include <vhgfx/window.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

using namespace vhgfx;

namespace {

// Status for DirectDraw failures and for image types this path can't draw; bad handles and bad
// images get their own krt::status code instead.
constexpr uint32_t kFailed = 0x10020000;
// The platform's generic results under their DirectDraw names.
constexpr HRESULT E_NOTIMPL_ = DDERR_UNSUPPORTED;
constexpr HRESULT E_FAIL_ = DDERR_GENERIC;
constexpr HRESULT E_OUTOFMEMORY_ = DDERR_OUTOFMEMORY;
constexpr HRESULT E_INVALIDARG_ = DDERR_INVALIDPARAMS;
constexpr HRESULT kInvalidObject = DDERR_INVALIDOBJECT;
// Named because two tables list it: the one for creating the primary surface and the one for
// creating the clipper.
constexpr HRESULT kNoCooperativeLevel = static_cast<HRESULT>(0x887600D4);

// One row of a failure table: a DirectDraw result and the message for it. The rows in this file
// point at string literals, so there is nothing to free.
struct Text {
    HRESULT result;
    const char* text;
};

// The report of a failed call: the text listed for its result, else the call's "other" text.
uint32_t reportCall(const char* routine, HRESULT hr, std::initializer_list<Text> texts, const char* other)
{
    // The first matching row wins, so a second row for the same result would never be reached.
    // Callers come here only once hr differs from DD_OK; success isn't tested here.
    for (const Text& t : texts)
        if (t.result == hr)
            return krt::fail(routine, kFailed, t.text);
    return krt::fail(routine, kFailed, other);
}

// Shared by the wrapping and the copying surface, with routine telling the two apart in the
// report. Creating the primary has its own, longer table in createDirectDraw.
uint32_t createSurfaceFailed(const char* routine, HRESULT hr)
{
    return reportCall(
        routine, hr,
        {{E_OUTOFMEMORY_, "IDirectDraw_CreateSurface - Out of memory"},
         {E_INVALIDARG_, "IDirectDraw_CreateSurface - Invalid parameters"},
         {static_cast<HRESULT>(0x88760064), "IDirectDraw_CreateSurface - Invalid caps"},
         {kInvalidObject, "IDirectDraw_CreateSurface - Invalid object"},
         {static_cast<HRESULT>(0x88760091), "IDirectDraw_CreateSurface - Invalid pixel format"}},
        "IDirectDraw_CreateSurface - Unrecognised error return");
}

// The surface format of an image type; false for types the path does not draw.
bool pixelFormatOf(uint32_t type, DDPIXELFORMAT& f)
{
    // Cleared first, so each case sets only what it needs and a refused type leaves no masks from
    // an earlier use.
    f = DDPIXELFORMAT{};
    switch (type) {
    case KRT_Y8:
        // Grey is described as luminance rather than as a palette, so no palette has to be
        // attached. The single mask covers the whole byte.
        f.dwFlags = DDPF_LUMINANCE;
        f.dwRGBBitCount = 8;
        f.dwRBitMask = 0xFF;
        return true;
    case KRT_RGB15:
        // Five bits a channel: red in bits 14-10, green in 9-5, blue in 4-0. Bit 15 belongs to no
        // mask, yet the bit count stays 16 because it gives the size of a stored pixel. Full red
        // is 31 << 10 = 0x7C00.
        f = DDPIXELFORMAT{32, DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F, 0};
        return true;
    case KRT_RGB16:
        // Green takes the sixth bit here (bits 10-5), which moves red up to bits 15-11.
        f = DDPIXELFORMAT{32, DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
        return true;
    case KRT_BGR24:
        // The masks apply to the pixel read as a little-endian number: blue is the low byte, so
        // the bytes lie in memory as blue, green, red.
        f = DDPIXELFORMAT{32, DDPF_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
        return true;
    case KRT_BGRX32:
        // Same masks as the 24-bit case; the fourth byte is in none of them, and without an alpha
        // flag it doesn't affect the drawing.
        f = DDPIXELFORMAT{32, DDPF_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
        return true;
    default:
        return false;
    }
}

// The display's objects and the description of a surface for the image (format and size); a failure is
// reported under routine.
uint32_t surfaceFor(const char* routine, uint32_t hDisplay, uint32_t hImage, krt::DisplayDirectDraw*& dd,
                    tKRT_Display*& d, const tKRT_Image*& im, DDSURFACEDESC& desc)
{
    // The out parameters are assigned before the check and can be null on failure, so callers may
    // use them only after a return of 0.
    dd = krt::displayDirectDraw(hDisplay);
    d = krt::displayRecord(hDisplay);
    im = krt::record(hImage);
    if (!dd || !dd->object || !im)
        return krt::fail(routine, krt::status(KRT_ERR_INVALID_HANDLE));
    // The format goes straight into desc, but desc.dwFlags is left to the caller: which fields
    // count depends on whether the memory is supplied or allocated.
    if (!pixelFormatOf(im->uiType, desc.ddpfPixelFormat))
        return krt::fail(routine, kFailed, "Unsupported image type");
    desc.dwWidth = im->uiWidth;
    desc.dwHeight = im->uiHeight;
    return 0;
}

// A system-memory surface whose memory is the image's own, made for one call only (the caller holds it, the
// display never does: the image may go, or its buffer be given back, once the call returns).
uint32_t clientSurface(uint32_t hDisplay, uint32_t hImage, std::shared_ptr<IDirectDrawSurface>& surface)
{
    // Failures carry this name even when the call comes from KRT_display_direct_draw_w95, so a
    // report shows which of the two surface paths was taken.
    static const char* const kName = "UpdateDirectDrawClientSurface";
    krt::DisplayDirectDraw* dd;
    tKRT_Display* d;
    const tKRT_Image* im;
    DDSURFACEDESC desc;
    if (uint32_t st = surfaceFor(kName, hDisplay, hImage, dd, d, im, desc))
        return st;
    // The image's buffer becomes the surface: it holds every line of the surface's height.
    if (uint32_t st = krt::checkView(kName, *im, krt::Extent::Height))
        return st;
    // The surface steps from line to line by the image's own stride, padding included. A 24-bit
    // image 101 pixels wide has 303 bytes of pixels; if its lines are stored 304 bytes apart, the
    // pitch must be 304 or each line would shift.
    desc.lPitch = int32_t(im->uiBytesPerLine);
    // No pixels are copied and no ownership passes: the surface reads the image's buffer directly,
    // so the buffer must outlive it.
    desc.lpSurface = im->pData;
    // Each flag declares one field of desc valid. DDSD_LPSURFACE together with DDSD_PITCH makes
    // DirectDraw use the given memory instead of allocating its own.
    desc.dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT | DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    const HRESULT hr = dd->object->CreateSurface(desc, surface);
    if (hr != DD_OK) {
        surface.reset();
        return createSurfaceFailed(kName, hr);
    }
    return 0;
}

} // namespace

namespace krt {

// Works in three steps: the DirectDraw object, its cooperative level, then the primary surface.
// The raw pointers in d are set only after all three succeed, so the record never shows a
// half-made set. The clipper and the offscreen surface are left empty here and made on demand when
// drawing.
uint32_t createDirectDraw(tKRT_Display& d, DisplayDirectDraw& dd)
{
    static const char* const kName = "KRT_display_create";
    HRESULT hr = DirectDrawCreate(dd.object);
    if (hr != DD_OK)
        return reportCall(kName, hr,
                          {{E_FAIL_, "DirectDrawCreate - DirectDraw undefined error"},
                           {E_OUTOFMEMORY_, "DirectDrawCreate - Out of memory"},
                           {E_INVALIDARG_, "DirectDrawCreate - Invalid parameters"},
                           {static_cast<HRESULT>(0x88760231), "DirectDrawCreate - Invalid GUID"},
                           {static_cast<HRESULT>(0x88760232), "DirectDrawCreate - Object already created"},
                           {DDERR_NODIRECTDRAWHW, "DirectDrawCreate - No DirectDraw hardware"}},
                          "DirectDrawCreate - Unknown error");
    // Must come before any surface is created, since DirectDraw refuses surfaces until a level is
    // set. The normal level needs no window, hence the 0; the display's window comes in later
    // through the clipper.
    hr = dd.object->SetCooperativeLevel(0, DDSCL_NORMAL | DDSCL_NOWINDOWCHANGES);
    if (hr != DD_OK) {
        // With the object gone, a later draw stops at its test of dd->object instead of using a
        // half-prepared one.
        dd.object.reset();
        return reportCall(
            kName, hr,
            {{E_OUTOFMEMORY_, "IDirectDraw_SetCooperativeLevel - Out of memory"},
             {E_INVALIDARG_, "IDirectDraw_SetCooperativeLevel - Invalid parameters"},
             {kInvalidObject, "IDirectDraw_SetCooperativeLevel - Invalid DD object"},
             {static_cast<HRESULT>(0x8876023A), "IDirectDraw_SetCooperativeLevel - HWnd Subclassed"},
             {static_cast<HRESULT>(0x8876023B), "IDirectDraw_SetCooperativeLevel - HWnd already set"},
             {static_cast<HRESULT>(0x88760245),
              "IDirectDraw_SetCooperativeLevel - Exclusive mode already set"}},
            "IDirectDraw_SetCooperativeLevel - Unknown error");
    }
    DDSURFACEDESC desc;
    // Only the caps are given: the primary is the visible screen, and its size and format come
    // from the current display mode.
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = dd.object->CreateSurface(desc, dd.primary);
    if (hr != DD_OK) {
        dd.object.reset();
        return reportCall(
            kName, hr,
            {{E_OUTOFMEMORY_, "IDirectDraw_CreateSurface - Out of memory"},
             {E_INVALIDARG_, "IDirectDraw_CreateSurface - Invalid parameters"},
             {static_cast<HRESULT>(0x8876005F), "IDirectDraw_CreateSurface - Incompatible primary"},
             {static_cast<HRESULT>(0x88760064), "IDirectDraw_CreateSurface - Invalid caps flags"},
             {kInvalidObject, "IDirectDraw_CreateSurface - Invalid object"},
             {static_cast<HRESULT>(0x88760091), "IDirectDraw_CreateSurface - Inalid pixel format"},
             {static_cast<HRESULT>(0x887600B4), "IDirectDraw_CreateSurface - No alpha HW"},
             {kNoCooperativeLevel, "IDirectDraw_CreateSurface - No cooperative level set"},
             {static_cast<HRESULT>(0x887600E1), "IDirectDraw_CreateSurface - No exclusive mode"},
             {static_cast<HRESULT>(0x887600E6), "IDirectDraw_CreateSurface - No flip HW"},
             {static_cast<HRESULT>(0x88760154), "IDirectDraw_CreateSurface - No Z-Buffer HW"},
             {static_cast<HRESULT>(0x8876017C), "IDirectDraw_CreateSurface - Out of video memory"},
             {DDERR_NODIRECTDRAWHW, "IDirectDraw_CreateSurface - No Direct Draw HW"},
             {static_cast<HRESULT>(0x88760234), "IDirectDraw_CreateSurface - Primary surface already exists"},
             {static_cast<HRESULT>(0x88760235), "IDirectDraw_CreateSurface - No emulation"},
             {static_cast<HRESULT>(0x8876024E), "IDirectDraw_CreateSurface - Unsupported mode"},
             {static_cast<HRESULT>(0x8876024F), "IDirectDraw_CreateSurface - DDERR_NOMIPMAPHW"}},
            "IDirectDraw_CreateSurface - Unknown error");
    }
    // The record holds plain pointers for reference, while the shared pointers in dd own the
    // objects. Whoever replaces or drops one in dd has to update its twin in d.
    d.pDirectDraw = dd.object.get();
    d.pPrimary = dd.primary.get();
    return 0;
}

// The surfaces and the clipper go before the object that created them, and the record's pointers
// are cleared last so none is left dangling. Resetting an empty pointer does nothing, so a partly
// built set or a second call is fine.
void releaseDirectDraw(tKRT_Display& d, DisplayDirectDraw& dd)
{
    dd.offscreen.reset();
    dd.primary.reset();
    dd.clipper.reset();
    dd.object.reset();
    d.pOffscreen = d.pPrimary = d.pClipper = d.pDirectDraw = nullptr;
}

} // namespace krt

extern "C" {

KRT_API uint32_t UpdateDirectDrawClientSurface(uint32_t hDisplay, uint32_t hImage)
{
    // The surface over the image's memory is made and let go within this call: a display keeps no pointer
    // into an image once the call that handed it returns.
    std::shared_ptr<IDirectDrawSurface> surface;
    // The surface ends with this call, so the caller gets only the status: whether this image can
    // be wrapped as a surface.
    return clientSurface(hDisplay, hImage, surface);
}

// Copies the image into the display's own offscreen surface in three stages: drop a surface that
// no longer fits, create one if none is left, then lock it and copy the lines. The pixels are
// copied on every call, even when the surface is reused.
KRT_API uint32_t UpdateDirectDrawSurface(uint32_t hDisplay, uint32_t hImage)
{
    static const char* const kName = "UpdateDirectDrawSurface";
    krt::DisplayDirectDraw* dd;
    tKRT_Display* d;
    const tKRT_Image* im;
    DDSURFACEDESC desc;
    if (uint32_t st = surfaceFor(kName, hDisplay, hImage, dd, d, im, desc))
        return st;
    // Strip is enough here, where wrapping asks for Height: the copy reads no further than the
    // lines the strip holds.
    if (uint32_t st = krt::checkView(kName, *im, krt::Extent::Strip))
        return st;
    if (dd->offscreen) {
        DDSURFACEDESC now;
        const HRESULT hr = dd->offscreen->GetSurfaceDesc(now);
        if (hr != DD_OK)
            return reportCall(
                kName, hr,
                {{E_INVALIDARG_, "IDirectDrawSurface_GetSurfaceDesc - Invalid parameters"},
                 {static_cast<HRESULT>(0x88760064), "IDirectDrawSurface_GetSurfaceDesc - Invalid caps"},
                 {kInvalidObject, "IDirectDrawSurface_GetSurfaceDesc - Invalid object"},
                 {static_cast<HRESULT>(0x88760091),
                  "IDirectDrawSurface_GetSurfaceDesc - Invalid pixel format"}},
                "IDirectDrawSurface_GetSurfaceDesc - Unrecognised error return");
        if (now.dwWidth != desc.dwWidth || now.dwHeight != desc.dwHeight ||
            now.ddpfPixelFormat.dwFlags != desc.ddpfPixelFormat.dwFlags ||
            now.ddpfPixelFormat.dwRGBBitCount != desc.ddpfPixelFormat.dwRGBBitCount) {
            // Owner and record pointer are cleared together before the new surface is made; if
            // that creation fails, the record holds null rather than a released surface.
            dd->offscreen.reset();
            d->pOffscreen = nullptr;
        }
    }
    if (!dd->offscreen) {
        // No pitch or memory flag: DirectDraw allocates the surface and picks its pitch, which is
        // known only from the Lock below. Where the memory lies is also left to it.
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        const HRESULT hr = dd->object->CreateSurface(desc, dd->offscreen);
        if (hr != DD_OK)
            return createSurfaceFailed(kName, hr);
        d->pOffscreen = dd->offscreen.get();
    }
    DDSURFACEDESC locked;
    // A null rectangle locks the whole surface, and DDLOCK_WAIT waits while it is busy instead of
    // failing at once. The pointer and pitch in locked hold only until Unlock.
    if (dd->offscreen->Lock(nullptr, locked, DDLOCK_WAIT) != DD_OK)
        return krt::fail(kName, kFailed, "IDirectDrawSurface_Lock failed");
    auto* to = static_cast<uint8_t*>(locked.lpSurface);
    // Only the lines the data hold are read.
    const uint32_t lines = std::min(im->uiHeight, im->uiStripLines);
    // The smaller stride bounds each line, so neither buffer is overrun. With 304 bytes a line in
    // the image and a pitch of 320, 304 are copied and the surface's last 16 stay as they were.
    const size_t line = std::min<size_t>(im->uiBytesPerLine, size_t(locked.lPitch));
    // Equal strides mean both buffers have the same layout, so one block copy does it, padding
    // included. Otherwise each line is placed by its own buffer's stride.
    if (uint32_t(locked.lPitch) == im->uiBytesPerLine)
        std::memcpy(to, im->pData, size_t(im->uiBytesPerLine) * lines);
    else
        for (uint32_t y = 0; y < lines; ++y)
            std::memcpy(to + size_t(locked.lPitch) * y, im->pData + size_t(im->uiBytesPerLine) * y, line);
    // Has to happen before the surface is used as a blit source, as DirectDraw won't blit from a
    // locked one.
    dd->offscreen->Unlock();
    return 0;
}

// Draws one image in a fixed order: check handles and image, prepare clipper and primary, get a
// source surface, attach the clipper, work out the screen rectangle, blit, detach. The image
// checks come before any DirectDraw object is touched, so a refused image leaves the display as it
// was.
KRT_API uint32_t KRT_display_direct_draw_w95(uint32_t hDisplay, uint32_t hImage)
{
    static const char* const kName = "KRT_display_direct_draw_w95";
    tKRT_Display* d = krt::displayRecord(hDisplay);
    krt::DisplayDirectDraw* dd = krt::displayDirectDraw(hDisplay);
    const tKRT_Image* im = krt::record(hImage);
    if (!d || !dd)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Display handle not valid");
    if (!im)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Image handle not valid");
    if (!im->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image is empty (Pdata NULL)");
    if (im->uiStripLines < im->uiHeight) // a surface of the image's height would reach past the data
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Image must be held in one strip");
    if (uint32_t st = krt::checkView(kName, *im, krt::Extent::Height))
        return st;
    // Both are empty after a failed createDirectDraw or after releaseDirectDraw; the same text is
    // reported in either case.
    if (!dd->object || !dd->primary)
        return krt::fail(kName, kFailed, "DirectDrawCreate - No DirectDraw hardware");
    // 1. Clipper.
    if (!dd->clipper) {
        // Made at the first draw and kept for later ones. Tied to the window, its clip list
        // follows the window's visible part, so the blit doesn't paint over windows lying on top.
        HRESULT hr = dd->object->CreateClipper(0, dd->clipper);
        if (hr != DD_OK)
            return reportCall(kName, hr,
                              {{E_OUTOFMEMORY_, "IDirectDraw_CreateClipper - Out of memory"},
                               {E_INVALIDARG_, "IDirectDraw_CreateClipper - Invalid parameters"},
                               {kInvalidObject, "IDirectDraw_CreateClipper - Invalid object"},
                               {kNoCooperativeLevel, "IDirectDraw_CreateClipper - No Cooperative level set"}},
                              "IDirectDraw_CreateClipper - Unrecognised error return");
        d->pClipper = dd->clipper.get();
        hr = dd->clipper->SetHWnd(0, d->hWnd);
        if (hr != DD_OK) {
            // A clipper without a window is not kept; otherwise the next draw would find it and
            // skip SetHWnd.
            dd->clipper.reset();
            d->pClipper = nullptr;
            return reportCall(
                kName, hr,
                {{E_OUTOFMEMORY_, "IDirectDrawClipper_SetHWnd - Out of memory"},
                 {E_INVALIDARG_, "IDirectDrawClipper_SetHWnd - Invalid parameters"},
                 {static_cast<HRESULT>(0x8876006E), "IDirectDrawClipper_SetHWnd - Invalid cliplist"},
                 {kInvalidObject, "IDirectDrawClipper_SetHWnd - Invalid object"}},
                "IDirectDrawClipper_SetHWnd - Unrecognised error return");
        }
    }
    // 2. A lost primary (the display mode changed) is restored.
    HRESULT hr = dd->primary->IsLost();
    // Restore gives the surface its memory back, not its contents. If it fails, the clipper is
    // dropped but the primary stays, so the next draw asks IsLost and tries again.
    if (hr == DDERR_SURFACELOST) {
        hr = dd->primary->Restore();
        if (hr != DD_OK) {
            dd->clipper.reset();
            d->pClipper = nullptr;
            return reportCall(
                kName, hr,
                {{E_NOTIMPL_, "lDirectDraw_Restore - Unsupported"},
                 {E_FAIL_, "lDirectDraw_Restore - Generic"},
                 {E_OUTOFMEMORY_, "lDirectDraw_Restore - Out of memory"},
                 {E_INVALIDARG_, "lDirectDraw_Restore - Invalid parameters"},
                 {static_cast<HRESULT>(0x8876005F), "lDirectDraw_Restore - Incompatible primary surface"},
                 {kInvalidObject, "lDirectDraw_Restore - Invalid object"},
                 {static_cast<HRESULT>(0x887600E1), "lDirectDraw_Restore - No exclusive mode"},
                 {static_cast<HRESULT>(0x8876024B), "lDirectDraw_Restore - Wrong mode"},
                 {static_cast<HRESULT>(0x8876024C), "lDirectDraw_Restore - Implicitly created"}},
                "lDirectDraw_Restore - Unrecognised error return");
        }
    } else if (hr != DD_OK) {
        return reportCall(kName, hr,
                          {{E_INVALIDARG_, "IDirectDrawSurface_IsLost - Invalid parameters"},
                           {kInvalidObject, "IDirectDrawSurface_IsLost - Invalid object"}},
                          "IDirectDrawSurface_IsLost - Unrecognised error return");
    }
    // 3. The image's surface: its own memory wrapped, or a copy.
    const bool client = d->uiClientSurface != 0;
    // Checked in both modes, before the surface could be described or locked. Nothing is lost by
    // dropping it, because the copying path fills the surface anew on every draw.
    if (dd->offscreen && dd->offscreen->IsLost() != DD_OK) {
        dd->offscreen.reset(); // a surface lost with the mode is made again
        d->pOffscreen = nullptr;
    }
    // A client surface lives in this call alone (released on every way out); the copying surface is the
    // display's own and is kept for the next image of the same size and format.
    std::shared_ptr<IDirectDrawSurface> source;
    // Whichever path runs has already reported its own failure, so the status is passed on as it
    // is.
    const uint32_t st =
        client ? clientSurface(hDisplay, hImage, source) : UpdateDirectDrawSurface(hDisplay, hImage);
    if (st != 0)
        return st;
    if (!client)
        source = dd->offscreen;
    // 4. Clipped to the window.
    hr = dd->primary->SetClipper(dd->clipper);
    if (hr != DD_OK) {
        // Dropped so that the next draw builds a new clipper instead of retrying the refused one.
        dd->clipper.reset();
        d->pClipper = nullptr;
        return reportCall(
            kName, hr,
            {{E_INVALIDARG_, "IDirectDrawSurface_SetClipper - Invalid parameters"},
             {kInvalidObject, "IDirectDrawSurface_SetClipper - Invalid object"},
             {DDERR_NOCLIPPERATTACHED, "IDirectDrawSurface_SetClipper - No clipper attached"},
             {static_cast<HRESULT>(0x88760250), "IDirectDrawSurface_SetClipper - Invalid surface type"}},
            "IDirectDrawSurface_SetClipper - Unrecognised error return");
    }
    // 5., 6. The destination: sized by the ROI or the client area, placed at the ROI's corner on the screen.
    RECT client_{};
    // The client rectangle starts at 0,0, so right and bottom are its width and height.
    GetClientRect(d->hWnd, client_);
    const uint32_t W = im->uiWidth, H = im->uiHeight;
    // Signed and 64 bits wide, so an ROI corner beyond the client area gives a negative size,
    // which the test before the blit catches, rather than a huge wrapped one.
    int64_t width, height;
    if (d->uiFlags & KRT_DISPLAY_STRETCH) {
        // Stretching fills from the ROI's corner to the far edges of the client area; the ROI's
        // own width and height play no part. A 900 x 650 client area with the corner at 100,50
        // gives 800 x 600.
        width = int64_t(client_.right) - d->uiRoiX;
        height = int64_t(client_.bottom) - d->uiRoiY;
        if ((d->uiFlags & KRT_DISPLAY_KEEP_ASPECT) && W && H && width > 0 && height > 0) {
            // The axis with the larger scale is cut down to the smaller one. A 200 x 100 image in
            // 800 x 600 has dx = 4 and ey = 6, so height becomes 600 * 4 / 6 = 400. Equal scales
            // change nothing. The test above keeps zero sizes out of the divisions.
            const double dx = double(width) / W, ey = double(height) / H;
            if (dx > ey)
                width = int64_t(double(width) * ey / dx);
            else if (ey > dx)
                height = int64_t(double(height) * dx / ey);
        }
    } else {
        // 0x7FFF stands for the image's own size, on each axis separately. Any other ROI size also
        // scales: the blit passes no source rectangle, so the whole image is fitted into the
        // destination. A 640 x 480 image with an ROI of 320 x 240 is drawn at half size.
        width = d->uiRoiWidth == 0x7FFF ? W : d->uiRoiWidth;
        height = d->uiRoiHeight == 0x7FFF ? H : d->uiRoiHeight;
    }
    // The ROI is relative to the client area, but the primary covers the screen, so the corner is
    // converted in place. With the client area at 200,100 on the screen, a corner of 100,50
    // becomes 300,150.
    POINT corner{d->uiRoiX, d->uiRoiY};
    ClientToScreen(d->hWnd, corner);
    // Right and bottom lie just outside the rectangle, so the size is added without subtracting
    // one: 300,150 with 800 x 600 ends at 1100,750.
    const RECT dest{corner.x, corner.y, int32_t(corner.x + width), int32_t(corner.y + height)};
    // 7.-9. The blit (its result is not examined: a failing blit shows as nothing drawn).
    if (width > 0 && height > 0)
        dd->primary->Blt(&dest, source, nullptr, DDBLT_WAIT, nullptr);
    // 10.
    dd->primary->SetClipper(nullptr);
    // On the wrapping path, source holds the only reference to the surface, so returning releases
    // it, after the blit and the detaching of the clipper.
    return 0;
}

} // extern "C"
