// The overlay of a display handle: one overlay display object for the display's window, made from the
// pixel types the caller can deliver, started at the size of the display's region, with the region,
// drawing and scan-line functions passed through to it; and the handle-style overlay set-up.
#include "display_internal.h"
#include "krt_internal.h"

#include <vhgfx/gdi.h>

using namespace vhgfx;

namespace {

// Turns a display handle into its record and then into the overlay object whose address the record
// keeps, and forwards the work to that object. Create builds the format list and the object, Start
// sizes and places it and hands out a buffer, and Stop, Update and the region and drawing calls
// need an object that Create has made. The format list lives beside the record, which holds only a
// pointer into it, so Create and Destroy change both together. The handle-style set-up at the end
// runs Create, Stop and Start in one call and accepts only the caller's own format.
constexpr uint32_t kNoDisplay = krt::status(KRT_ERR_INVALID_HANDLE);

// An object's failure as a library status: 0x10070000 with the object's low 16 bits.
uint32_t mapped(const char* routine, uint32_t status, const char* message)
{
    // The high half of the object's status is dropped: 0x80070057 becomes 0x10070057.
    return krt::fail(routine, 0x10070000u | (status & 0xFFFFu), message);
}

// Each entry is a FourCC code (0 for RGB kinds), the bits per pixel and three channel masks. An
// unlisted type gives an all-zero entry instead of being left out, so positions in the format list
// still match the caller's type list.
tVHL_DisplayFormat formatOf(uint32_t type)
{
    switch (type) {
    case KRT_Y8:
        return {0, 8, 0xFF, 0, 0};
    case KRT_PALETTED:
        return {0, 8, 0, 0, 0};
    case KRT_RGB15:
        return {0, 16, 0x7C00, 0x03E0, 0x001F};
    case KRT_RGB16:
        return {0, 16, 0xF800, 0x07E0, 0x001F};
    case KRT_RGB24:
        return {0, 24, 0xFF, 0xFF00, 0xFF0000};
    case KRT_BGR24:
        return {0, 24, 0xFF0000, 0xFF00, 0xFF};
    case KRT_RGBX32:
        return {0, 32, 0xFF, 0xFF00, 0xFF0000};
    case KRT_BGRX32:
        return {0, 32, 0xFF0000, 0xFF00, 0xFF};
    case KRT_XBGR32:
        return {0, 32, 0xFF000000, 0xFF0000, 0xFF00};
    case KRT_YUV422:
        return {kFourCcYuy2, 16, 0xFF00FF, 0xFF00, 0xFF000000};
    case KRT_XRGB32:
        return {0, 32, 0xFF00, 0xFF0000, 0xFF000000};
    default:
        return {0, 0, 0, 0, 0};
    }
}

// Accepts a null record, so callers can pass the result of displayRecord straight in and test once
// for both a bad handle and a missing overlay.
tVHL_Display* overlayOf(const tKRT_Display* d)
{
    return d ? static_cast<tVHL_Display*>(d->pOverlay) : nullptr;
}

// A region width or height of 0x7FFF means the whole screen in that direction; each is decided
// separately, so 0x7FFF by 200 on a 1024 by 768 screen gives 1024 by 200.
void displaySize(const tKRT_Display& d, uint32_t& w, uint32_t& h)
{
    w = d.uiRoiWidth == 0x7FFF ? d.uiScreenWidth : d.uiRoiWidth;
    h = d.uiRoiHeight == 0x7FFF ? d.uiScreenHeight : d.uiRoiHeight;
}

// A region's edges: x, y, width and height taken as signed 16-bit values.
void edges(const tKRT_DisplayRoi& r, int32_t& l, int32_t& t, int32_t& rr, int32_t& b)
{
    // The casts let a region start left of or above the origin: x 0xFFF6 is -10, and with width
    // 100 the right edge is 90. Right and bottom are one past the last pixel.
    l = int16_t(r.x);
    t = int16_t(r.y);
    rr = l + int16_t(r.width);
    b = t + int16_t(r.height);
}

} // namespace

extern "C" {

// Succeeds on a display that has no overlay, which lets Create call it unconditionally. Clearing
// pOverlay keeps a second call from destroying the same object again.
KRT_API uint32_t KRT_display_OverlayDestroy(uint32_t hDisplay)
{
    tKRT_Display* d = krt::displayRecord(hDisplay);
    if (!d)
        return krt::fail("KRT_display_OverlayDestroy", kNoDisplay, "");
    if (tVHL_Display* o = overlayOf(d))
        VHL_DisplayDestroy(o);
    d->pOverlay = nullptr;
    // The record's format pointer points into this vector, so it is cleared along with it.
    krt::displayDirectDraw(hDisplay)->formats.clear();
    d->pOverlayFormats = nullptr;
    d->pOverlayBuffer = nullptr;
    d->iOverlayPitch = 0;
    return 0;
}

KRT_API uint32_t KRT_display_OverlayCreate(uint32_t hDisplay, const uint32_t* puiTypes, uint32_t uiCount)
{
    static const char* const kName = "KRT_display_OverlayCreate";
    tKRT_Display* d = krt::displayRecord(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "");
    // Any earlier overlay goes first, even if the arguments are then refused; a failed call
    // therefore leaves the display with no overlay.
    KRT_display_OverlayDestroy(hDisplay);
    // A null list is accepted when the count is 0.
    if (!puiTypes && uiCount)
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "No pixel types");
    std::vector<tVHL_DisplayFormat>& formats = krt::displayDirectDraw(hDisplay)->formats;
    formats.clear();
    for (uint32_t i = 0; i < uiCount; ++i)
        formats.push_back(formatOf(puiTypes[i]));
    // Taken only after the loop, because push_back may move the storage. The pointer holds until
    // the vector is next changed.
    d->pOverlayFormats = formats.data();
    uint32_t w, h;
    displaySize(*d, w, h);
    tVHL_Display* o = nullptr;
    const uint32_t st = VHL_DisplayCreate(d->hWnd, w, h, 1, uiCount, formats.data(), &o);
    if (st != 0) {
        formats.clear();
        d->pOverlayFormats = nullptr;
        return mapped(kName, st, "Failed to create overlay");
    }
    d->pOverlay = o;
    VHL_DisplaySetFlag(o, VHL_DISPLAY_OVERLAY, 1); // refused without overlays: the object blits
    VHL_DisplaySetFlag(o, VHL_DISPLAY_BUFFER_CHAINS, 0);
    return 0;
}

KRT_API uint32_t KRT_display_OverlayStart(uint32_t hDisplay, uint32_t* puiFormatIndex, void** ppBuffer,
                                          int32_t* piPitch)
{
    static const char* const kName = "KRT_display_OverlayStart";
    tKRT_Display* d = krt::displayRecord(hDisplay);
    tVHL_Display* o = overlayOf(d);
    // A null overlay also covers a null record, so d can be used freely after the check below.
    if (o)
        VHL_DisplaySetFlag(o, VHL_DISPLAY_GRAPHICS, 1);
    if (!o)
        return krt::fail(kName, kNoDisplay, "");
    uint32_t w, h;
    displaySize(*d, w, h);
    uint32_t st = VHL_DisplaySetVideoSize(o, w, h);
    if (st != 0)
        return mapped(kName, st, "Failed to resize overlay");
    // Uses the same width and height as the video size, so the picture is shown unscaled: x 100
    // with width 640 ends at 740.
    st = VHL_DisplaySetDisplayRect(o, d->uiRoiX, d->uiRoiY, int32_t(d->uiRoiX + w), int32_t(d->uiRoiY + h));
    if (st != 0)
        return mapped(kName, st, "Failed to position overlay");
    tVHL_DisplayBuffers buffers{};
    st = VHL_DisplayStart(o, &buffers);
    if (st != 0)
        return mapped(kName, st, "Failed to start the overlay");
    // The index counts in the type list given to Create. All three outputs are optional and are
    // written only after a successful start.
    if (puiFormatIndex)
        *puiFormatIndex = buffers.uiFormatIndex;
    if (ppBuffer)
        *ppBuffer = buffers.pBuffer[0];
    if (piPitch)
        *piPitch = int32_t(buffers.uiPitch);
    return 0;
}

KRT_API uint32_t KRT_display_OverlayStop(uint32_t hDisplay)
{
    static const char* const kName = "KRT_display_OverlayStop";
    tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay));
    if (!o)
        return krt::fail(kName, kNoDisplay, "");
    const uint32_t st = VHL_DisplayStop(o);
    return st ? mapped(kName, st, "Failed to stop the overlay") : 0;
}

KRT_API void KRT_display_OverlayUpdate(uint32_t hDisplay)
{
    if (tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay)))
        VHL_DisplayUpdate(o, 0);
}

// A missing overlay or null region is ignored, and the result is still 0.
KRT_API uint32_t KRT_display_OverlaySetDisplayRegion(uint32_t hDisplay, const tKRT_DisplayRoi* psRegion)
{
    tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay));
    if (o && psRegion) {
        int32_t l, t, r, b;
        edges(*psRegion, l, t, r, b);
        VHL_DisplaySetDisplayRect(o, l, t, r, b);
    }
    return 0;
}

KRT_API uint32_t KRT_display_OverlayFillRegion(uint32_t hDisplay, const tKRT_DisplayRoi* psRegion,
                                               uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue)
{
    tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay));
    if (o && psRegion) {
        int32_t l, t, r, b;
        edges(*psRegion, l, t, r, b);
        VHL_DisplayFillRect(o, l, t, r, b, ucRed, ucGreen, ucBlue);
    }
    return 0;
}

KRT_API uint32_t KRT_display_OverlayBitBlt(uint32_t hDisplay, const void* pPixels,
                                           const tKRT_DisplayRoi* psRegion)
{
    static const char* const kName = "KRT_display_OverlayBitBlt";
    tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay));
    if (!o)
        return krt::fail(kName, kNoDisplay, "No overlay");
    // An empty region is not an error: there is nothing to copy.
    if (!pPixels || !psRegion || psRegion->width == 0 || psRegion->height == 0)
        return 0;
    void* raw = VHL_DisplayGetDC(o);
    if (!raw)
        return 0;
    // Wraps the raw context without owning it, so letting the handle go does not free it;
    // VHL_DisplayReleaseDC below gives it back.
    const HDC dc(HDC(), static_cast<DeviceContext*>(raw));
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, psRegion->width, psRegion->height);
    HBITMAP previous = SelectObject(mem, bitmap);
    // The caller must supply four bytes a pixel with no padding between rows: 640 by 480 reads
    // 1,228,800 bytes.
    SetBitmapBits(bitmap, uint32_t(psRegion->width) * psRegion->height * 4, pPixels);
    int32_t l, t, r, b, dl, dt, dr, db;
    edges(*psRegion, l, t, r, b);
    VHL_DisplayGetDisplayRect(o, &dl, &dt, &dr, &db);
    // Draws only if the region overlaps the display rectangle; touching edges do not count, so 0
    // to 100 against 100 to 200 is skipped. This decides whether to draw and does not crop the
    // copy.
    if (l < dr && dl < r && t < db && dt < b)
        BitBlt(dc, l, t, psRegion->width, psRegion->height, mem, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory context before it is released, and the display's
    // context goes back last.
    SelectObject(mem, previous);
    bitmap.reset();
    DeleteDC(mem);
    VHL_DisplayReleaseDC(o, raw);
    return 0;
}

KRT_API void* KRT_display_Overlay_Get_hDC(uint32_t hDisplay)
{
    tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay));
    return o ? VHL_DisplayGetDC(o) : nullptr;
}

KRT_API uint32_t KRT_display_Overlay_Release_hDC(uint32_t hDisplay, void* hDC)
{
    if (tVHL_Display* o = overlayOf(krt::displayRecord(hDisplay)))
        VHL_DisplayReleaseDC(o, hDC);
    return 0;
}

// The display keeps ownership; the pointer is good until the overlay is destroyed or created
// again.
KRT_API void* KRT_display_OverlayGetHandle(uint32_t hDisplay)
{
    return overlayOf(krt::displayRecord(hDisplay));
}

KRT_API uint32_t KRT_display_GetScanLine(uint32_t hDisplay, uint32_t* puiLine)
{
    tKRT_Display* d = krt::displayRecord(hDisplay);
    if (!d)
        return krt::fail("KRT_display_GetScanLine", kNoDisplay, "");
    // Without an overlay the result is 0 and puiLine is not written.
    if (tVHL_Display* o = overlayOf(d))
        VHL_DisplayGetScanLine(o, puiLine);
    return 0;
}

// ---- Handle-style overlay set-up ----

KRT_API uint32_t KRT_Display_VideoOverlaySetSourceSize(uint32_t hDisplay, uint32_t uiWidth, uint32_t uiHeight,
                                                       uint32_t uiPixelType)
{
    static const char* const kName = "KRT_Display_VideoOverlaySetSourceSize";
    tKRT_Display* d = krt::displayRecord(hDisplay);
    if (!d)
        return krt::fail(kName, kNoDisplay, "");
    const tKRT_DisplayRoi roi{0, 0, uint16_t(uiWidth), uint16_t(uiHeight)};
    // Create and Start take their size from the record's region, so the source size is put there
    // first. A failure here does not stop the set-up, but is returned at the end.
    const uint32_t roiStatus = KRT_display_set_ROI(hDisplay, 1, &roi);
    // The wanted type stands first, so index 0 from Start means it was chosen; any other index
    // means a fallback was picked and is refused below.
    const uint32_t types[8] = {uiPixelType, KRT_YUV422, KRT_BGRX32, KRT_Y8,
                               KRT_BGR24,   KRT_RGB16,  KRT_RGB15,  KRT_PALETTED};
    uint32_t st = KRT_display_OverlayCreate(hDisplay, types, 8);
    uint32_t index = 0;
    if (st == 0) {
        KRT_display_OverlayStop(hDisplay);
        // The buffer address and pitch go straight into the record, where the caller finds them.
        st = KRT_display_OverlayStart(hDisplay, &index, &d->pOverlayBuffer, &d->iOverlayPitch);
    }
    if (st != 0 || index != 0) {
        // No buffer is handed out in a format the caller does not deliver.
        d->pOverlayBuffer = nullptr;
        d->iOverlayPitch = 0;
        KRT_display_set_ROI(hDisplay, 0, nullptr);
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Unsupported pixel format in target graphics card.");
    }
    KRT_display_set_ROI(hDisplay, 0, nullptr);
    return roiStatus;
}

KRT_API uint32_t KRT_Display_VideoOverlaySetTargetSize(uint32_t hDisplay, const tKRT_DisplayRoi* psRegion)
{
    return KRT_display_OverlaySetDisplayRegion(hDisplay, psRegion);
}

} // extern "C"
