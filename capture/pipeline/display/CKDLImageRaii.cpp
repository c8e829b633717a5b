// One image descriptor of the display library, and describing an image to one.
#include "CKDLImageRaii.h"

#include "KdlStatus.h"

#include <PixelFormat.h>

// Owns one image descriptor from construction to destruction and fills descriptors from images.
// ToKDL is static and writes to whichever handle it is given, so it needs no object of its own. It
// hands over the address of the pixels, not a copy, then the size and the translated format.
CKDLImageRaii::CKDLImageRaii()
{
    KDL_THROW_ON_ERROR(KDL_ImageCreate(&m_KDLImage), "KDL_ImageCreate(&m_KDLImage)",
                       "CKDLImageRaii::CKDLImageRaii");
}

CKDLImageRaii::~CKDLImageRaii()
{
    try {
        KDL_THROW_ON_ERROR(KDL_ImageDestroy(&m_KDLImage), "KDL_ImageDestroy(&m_KDLImage)",
                           "CKDLImageRaii::~CKDLImageRaii");
    } catch (...) {
        ReportCaughtException("Error in ~CKDLImageRaii");
    }
}

void CKDLImageRaii::ToKDL(const Varnholt::KivoApi::IImage& in, KDL_IMAGE_HANDLE out)
{
    constexpr const char* kFunction = "CKDLImageRaii::ToKDL";
    const uint32_t pfnc = in.GetPixelFormat();
    // Only the check matters: an unknown format throws here, before the descriptor changes.
    (void)Varnholt::CPixelFormat::GetBytesPerPixel(pfnc);
    // Each refused setting throws at once, so a failure further down leaves the descriptor with
    // this address but some older values.
    KDL_THROW_ON_ERROR(KDL_ImageParameterSet(out, KDL_IMAGE_ADDRESS, const_cast<void*>(in.GetData())),
                       "KDL_ImageParameterSet(out, KDL_IMAGE_ADDRESS, const_cast<void *>(in.GetData()))",
                       kFunction);
    uint32_t x = in.GetHeight();
    KDL_THROW_ON_ERROR(KDL_ImageParameterSet(out, KDL_IMAGE_HEIGHT, &x),
                       "KDL_ImageParameterSet(out, KDL_IMAGE_HEIGHT, &x)", kFunction);
    x = in.GetWidth();
    KDL_THROW_ON_ERROR(KDL_ImageParameterSet(out, KDL_IMAGE_WIDTH, &x),
                       "KDL_ImageParameterSet(out, KDL_IMAGE_WIDTH, &x)", kFunction);
    // The library takes a bus format, not the image's own pixel format code, hence the
    // translation.
    uint32_t format = Varnholt::CPixelFormat::To_ZNX_BusFormat(pfnc);
    KDL_THROW_ON_ERROR(KDL_ImageParameterSet(out, KDL_IMAGE_PIXEL_FORMAT, &format),
                       "KDL_ImageParameterSet(out, KDL_IMAGE_PIXEL_FORMAT, &format)", kFunction);
}
