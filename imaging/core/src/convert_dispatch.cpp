// The conversion dispatcher: picks the conversion operation from the target type, input family and flags.
#include "krt_convert.h"
#include "krt_internal.h"
#include "output_guard.h"

namespace {

using Operation = uint32_t (*)(uint32_t, uint32_t, uint32_t);

// Operations for inputs other than YUV 4:2:2.
Operation forOtherInput(uint16_t target, bool useLut)
{
    switch (target) {
    case KRT_Y8:
        return KRT_convert_to_Y8;
    case KRT_PALETTED:
        return useLut ? KRT_convert_to_paletted_LUT : KRT_convert_to_paletted;
    case KRT_RGB8:
        return KRT_convert_to_RGB8;
    case KRT_RGB15:
        return KRT_convert_to_RGB15;
    case KRT_RGB16:
        return KRT_convert_to_RGB16;
    case KRT_RGB24:
        return KRT_convert_to_RGB24;
    case KRT_BGR24:
        return KRT_convert_to_BGR24;
    case KRT_RGBX32:
        return KRT_convert_to_RGBX32;
    case KRT_BGRX32:
        return KRT_convert_to_BGRX32;
    case KRT_XBGR32:
        return KRT_convert_to_XBGR32;
    case KRT_XRGB32:
        return KRT_convert_to_XRGB32;
    case KRT_Y16:
        return KRT_convert_to_Y16;
    case KRT_YUV422:
        return KRT_convert_to_YUV422;
    default:
        return nullptr;
    }
}

// Operations for a YUV 4:2:2 input; the table twins are taken with KRT_FLAG_USE_LUT.
Operation forYuvInput(uint16_t target, bool useLut)
{
    switch (target) {
    case KRT_Y8:
        return KRT_YUV422_to_Y8;
    case KRT_PALETTED:
        return KRT_YUV422_to_paletted_LUT;
    case KRT_RGB15:
        return useLut ? KRT_YUV422_to_RGB15_LUT : KRT_YUV422_to_RGB15;
    case KRT_RGB16:
        return useLut ? KRT_YUV422_to_RGB16_LUT : KRT_YUV422_to_RGB16;
    case KRT_RGB24:
        return useLut ? KRT_YUV422_to_RGB24_LUT : KRT_YUV422_to_RGB24;
    case KRT_BGR24:
        return useLut ? KRT_YUV422_to_BGR24_LUT : KRT_YUV422_to_BGR24;
    case KRT_RGBX32:
        return useLut ? KRT_YUV422_to_RGBX32_LUT : KRT_YUV422_to_RGBX32;
    case KRT_BGRX32:
        return useLut ? KRT_YUV422_to_BGRX32_LUT : KRT_YUV422_to_BGRX32;
    case KRT_XBGR32:
        return useLut ? KRT_YUV422_to_XBGR32_LUT : KRT_YUV422_to_XBGR32;
    case KRT_XRGB32:
        return useLut ? KRT_YUV422_to_XRGB32_LUT : KRT_YUV422_to_XRGB32;
    case KRT_YUV422:
        return KRT_convert_to_YUV422;
    case KRT_Y16:
        return KRT_YUV422_to_Y16;
    case KRT_HSI:
        return KRT_YUV422_to_HSI;
    default:
        return nullptr;
    }
}

} // namespace

extern "C" KRT_API uint32_t KRT_image_convert(uint32_t hInput, uint32_t hOutput, uint32_t uiTarget,
                                              uint32_t uiFlags, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_image_convert";
        tKRT_Image* out = krt::record(hOutput);
        if (!out)
            return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "Output image does not exist");
        // No conversion works in place: the output's buffer is released before the input is read.
        if (hInput == hOutput)
            return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER),
                             "Input and output must be different images");
        // The caller's flags describe the output, except whose buffer it holds: a caller's buffer stays the
        // caller's, in place. They are the output's only once the conversion succeeds: a refused or failed
        // call leaves the output's flags as they were (its compressed-data flag too).
        const uint32_t ownership = KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED;
        const bool callers = (out->uiFlags & KRT_FLAG_NOT_OWNED) && out->pData;
        const uint32_t before = out->uiFlags;
        const uint8_t* const heldBefore = out->pData;
        const uint32_t flags = callers
                                   ? (uiFlags & ~ownership) | (out->uiFlags & ownership)
                                   : (uiFlags & ~KRT_FLAG_NOT_OWNED) | (out->uiFlags & KRT_FLAG_NOT_OWNED);
        if (flags & KRT_FLAG_DITHER)
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Dithering is not yet supported");
        const uint16_t target = uint16_t(uiTarget);
        Operation op = nullptr;
        if (flags & KRT_FLAG_DIB) {
            // An output marked as a DIB gets the device-independent bitmap, whatever the target says.
        } else if (target == KRT_RGB24_OR_Y8) {
            op = KRT_paletted_to_RGB24_or_Y8;
        } else {
            const tKRT_Image* in = krt::record(hInput);
            const bool yuv = in && in->uiType == KRT_YUV422;
            const bool useLut = (flags & KRT_FLAG_USE_LUT) != 0;
            op = yuv ? forYuvInput(target, useLut) : forOtherInput(target, useLut);
            if (!op)
                return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                                 "Unsupported or unrecognized output image format");
        }
        out->uiFlags = flags;
        const uint32_t st =
            op ? op(hInput, hOutput, uiMode) : KRT_convert_to_DIB_w31(hInput, hOutput, flags, uiMode);
        if (tKRT_Image* o = krt::record(hOutput)) {
            // Whose buffer the output holds goes with the buffer: kept as it was while the buffer is the
            // same.
            if (st != 0)
                o->uiFlags =
                    o->pData == heldBefore ? before : (before & ~ownership) | (o->uiFlags & ownership);
            else
                krt::dropCompressedClaim(*o); // a converted picture: no compressed data, nor their length
        }
        return st;
    });
}
