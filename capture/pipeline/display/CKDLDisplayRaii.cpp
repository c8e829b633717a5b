// One display of the display library: parameters, images, zoom in the application's units, and the
// start-up probe for Direct3D 9.
#include "CKDLDisplayRaii.h"

#include "KdlStatus.h"

#include <VHLExceptions.h>

#include <sstream>

// Owns one display handle, created here and released by the destructor, and turns typed calls into
// the library's numbered parameters. Setters and getters go through ParameterSet and ParameterGet,
// so the handle and the casts stay in one place. Zoom is halved on the way in and doubled on the
// way out. Getters start from a zero value, which is what callers see if the library writes
// nothing.
CKDLDisplayRaii::CKDLDisplayRaii()
{
    KDL_THROW_ON_ERROR(KDL_DisplayCreate(&m_h), "KDL_DisplayCreate(&m_h)",
                       "CKDLDisplayRaii::CKDLDisplayRaii");
}

CKDLDisplayRaii::~CKDLDisplayRaii()
{
    if (!m_h)
        return;
    try {
        // An exception leaving a destructor would end the program, so a failed destroy is thrown
        // and caught here, and only reported.
        KDL_THROW_ON_ERROR(KDL_DisplayDestroy(&m_h), "KDL_DisplayDestroy(&m_h)",
                           "CKDLDisplayRaii::~CKDLDisplayRaii");
    } catch (...) {
        ReportCaughtException("Error in ~CKDLDisplayRaii");
    }
}

etKDLStat CKDLDisplayRaii::Init()
{
    return KDL_DisplayInit(m_h);
}

etKDLStat CKDLDisplayRaii::ParameterSet(int id, const void* value)
{
    return KDL_DisplayParameterSet(m_h, static_cast<uint32_t>(id), const_cast<void*>(value));
}

etKDLStat CKDLDisplayRaii::ParameterGet(int id, void* value)
{
    return KDL_DisplayParameterGet(m_h, static_cast<uint32_t>(id), value);
}

etKDLStat CKDLDisplayRaii::ImageSet(KDL_IMAGE_HANDLE image, KDL_IMAGE_HANDLE* previous)
{
    return KDL_DisplayImageSet(m_h, image, previous);
}

etKDLStat CKDLDisplayRaii::SetZoom(int zoom)
{
    if (zoom == 1 || zoom == -1)
        zoom = 0;
    // Comparing with 0 also catches negative odd values, whose remainder is -1. So 4 is stored as
    // 2 and -6 as -3, while 3 throws before the display is touched.
    if (zoom % 2 != 0) {
        std::ostringstream text;
        text << "Invalid zoom factor (" << zoom << ") must be a multiple of two.";
        throw Varnholt::InvalidParameterException(text.str(), "CKDLDisplayRaii::SetZoom", __FILE__, __LINE__);
    }
    int32_t k = zoom / 2;
    return ParameterSet(KDL_DISPLAY_XY_ZOOM_FACTOR, &k);
}

int CKDLDisplayRaii::GetZoom()
{
    int32_t k = 0;
    // While fitting is on, the factor set by SetZoom is not the one in effect, so the other
    // parameter is read.
    ParameterGet(IsFitToDisplay() ? KDL_DISPLAY_WHOLE_IMAGE_ZOOM_FACTOR : KDL_DISPLAY_XY_ZOOM_FACTOR, &k);
    return 2 * k;
}

bool CKDLDisplayRaii::IsFitToDisplay()
{
    uint32_t fit = 0;
    ParameterGet(KDL_DISPLAY_WHOLE_IMAGE, &fit);
    return fit != 0;
}

bool CKDLDisplayRaii::IsKeepSquarePixels()
{
    uint32_t stretch = 0;
    ParameterGet(KDL_DISPLAY_STRETCH, &stretch);
    return stretch == 0;
}

// The casts to 32 bits keep a negative x from spreading its sign into y's half. Anchor (3, 2)
// becomes 2 * 2^32 + 3.
etKDLStat CKDLDisplayRaii::SetZoomAnchor(const QPoint& anchor)
{
    // x in the low, y in the high 32 bits.
    const uint64_t value = uint64_t(uint32_t(anchor.x())) | uint64_t(uint32_t(anchor.y())) << 32;
    return ParameterSet(KDL_DISPLAY_ZOOM_ANCHOR, &value);
}

etKDLStat CKDLDisplayRaii::Pan(int dx, int dy)
{
    const int32_t move[2] = {dx, dy};
    return ParameterSet(KDL_DISPLAY_PAN, move);
}

QPoint CKDLDisplayRaii::GetScrollPosition()
{
    uint32_t position[2] = {0, 0};
    ParameterGet(KDL_DISPLAY_SCROLL_POSITION, position);
    return QPoint(static_cast<int>(position[0]), static_cast<int>(position[1]));
}

etKDLStat CKDLDisplayRaii::SetLinkedDisplay(const CKDLDisplayRaii* other)
{
    // The parameter takes the address of a handle, so unlinking passes a pointer to a null handle,
    // not a null pointer.
    KDL_DISPLAY_HANDLE handle = other ? other->m_h : nullptr;
    return ParameterSet(KDL_DISPLAY_SCROLL_LINK, &handle);
}

QSize CKDLDisplayRaii::GetMaxTextureResolution()
{
    uint32_t size[2] = {0, 0};
    if (ParameterGet(KDL_DISPLAY_D3D_MAX_TEXTURE_RES, size) != KDL_OK)
        return QSize(0, 0);
    return QSize(static_cast<int>(size[0]), static_cast<int>(size[1]));
}

bool CKDLDisplayRaii::Is3DAccelerationSupported()
{
    if (KDL_InitLib(KDL_GRAPHICS_D3D9) != KDL_OK)
        return false;
    // The probe must leave the library closed for the real initialisation; a failed close
    // therefore throws instead of returning an answer.
    KDL_THROW_ON_ERROR(KDL_CloseLib(), "KDL_CloseLib()", "CKDLDisplayRaii::Is3DAccelerationSupported");
    return true;
}
