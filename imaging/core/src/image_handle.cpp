// Handle-style image and text functions: thin layers over image records, the file dispatch, the JPEG codec
// and the text drawing, for programs that treat images as whole frames.
#include "krt_convert.h"
#include "krt_draw.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_internal.h"
#include "krt_jpeg.h"
#include "krt_process.h"

#include <cstdlib>
#include <cstring>

namespace {

// The class sits in the upper 16 bits and the detail in the low half is 0, as no call here has a
// value to report with it.
constexpr uint32_t kBadParameter = krt::status(KRT_ERR_BAD_PARAMETER);

// Either id names the data pointer. The pointer getter and setter test with this and then pass on
// KRT_PTR_DATA, so the alias never reaches the lower layer.
bool dataId(uint32_t id)
{
    return id == KRT_PTR_DATA || id == KRT_PTR_DATA_ALIAS;
}

// A temporary image for the file writer, destroyed on every path.
class Scratch {
public:
    // Takes the creation's return value as it is, a handle or a failure status; made() tells
    // which.
    explicit Scratch(uint32_t handle) : handle_(handle) {}
    ~Scratch()
    {
        // Handles lie in 1..65535, while a status carries its class above bit 15. A larger value
        // is therefore a failed creation with nothing to destroy.
        if (handle_ <= 0xFFFF)
            KRT_image_destroy(handle_);
    }
    // A copy would destroy the same handle a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // After a failed creation this is the status, which the writer returns as its own result.
    uint32_t handle() const { return handle_; }
    bool made() const { return handle_ <= 0xFFFF; }

private:
    uint32_t handle_;
};

} // namespace

extern "C" {

// Makes a 1 by 1 KRT_BGRX32 image on a JPEG record. With pData the image uses the caller's buffer,
// with only a size it gets an allocated one, and with neither it starts without data.
KRT_API uint32_t KRT_Image_Create(uint32_t* phImage, uint32_t uiSize, void* pData)
{
    static const char* const kName = "KRT_Image_Create";
    const uint32_t handle = KRT_JPEG_image_create();
    if (handle > 0xFFFF)
        return handle;
    tKRT_Image& im = *krt::record(handle);
    if (pData) {
        im.pData = static_cast<uint8_t*>(pData);
        im.psJpeg->pData = static_cast<uint8_t*>(pData);
        im.psJpeg->uiDataSize = uiSize; // 0: a caller's buffer of a size the library does not know
        // Locked keeps the buffer in place when a strip is allocated; not-owned tells the library
        // that it can neither free nor replace it.
        im.uiFlags |= KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED;
        krt::handOverBuffer(im, im.pData, uiSize);
    } else {
        im.uiFlags &= ~KRT_FLAG_NOT_OWNED;
        if (uiSize) {
            auto* buffer = static_cast<uint8_t*>(std::malloc(uiSize));
            // The buffer is not attached yet, so the plain destroy has no lock to clear first. The
            // status keeps only the low 16 bits of the size: 0x12345 is reported as 0x2345.
            if (!buffer) {
                KRT_image_destroy(handle);
                return krt::fail(kName, krt::status(KRT_ERR_MEMORY, uiSize), "");
            }
            im.pData = buffer;
            im.psJpeg->pData = buffer;
            im.psJpeg->uiDataSize = uiSize;
            // Locked but owned: the buffer stays where it is like a caller's, with uiSize as its
            // room, yet it is the library's.
            im.uiFlags |= KRT_FLAG_LOCKED;
            krt::handOverBuffer(im, buffer, uiSize);
        }
    }
    KRT_image_set_parameter(handle, KRT_PARAM_TYPE, KRT_BGRX32);
    im.uiWidth = 1;
    im.uiHeight = 1;
    im.uiStripLines = 1;
    KRT_JPEG_set_default_H_tables(handle);
    // The finished description is tested before the handle is given out. The destroy used here
    // clears the lock first, because either buffer branch may have set it.
    if (uint32_t st = KRT_image_check(handle)) {
        KRT_Image_Destroy(handle);
        return st;
    }
    // Written on success alone, so a failed call leaves the caller's variable as it was.
    if (phImage)
        *phImage = handle;
    return 0;
}

// The lock is cleared first so that it does not hold the buffer back from the destroy. The status
// returned is the destroy's.
KRT_API uint32_t KRT_Image_Destroy(uint32_t hImage)
{
    KRT_image_set_flags(hImage, KRT_FLAG_LOCKED, 0);
    return KRT_image_destroy(hImage);
}

// Lets the data go and keeps the record and its handle. The locked flag stays cleared afterwards.
KRT_API uint32_t KRT_Image_Buffer_Free(uint32_t hImage)
{
    KRT_image_set_flags(hImage, KRT_FLAG_LOCKED, 0);
    return KRT_image_free_data(hImage);
}

// Reports the image as it was found, then widens the strip to the whole height: an image of 480
// lines with a 16-line strip leaves with a 480-line strip. The second check runs on that new
// description and its status is not returned.
KRT_API uint32_t KRT_Image_Check(uint32_t hImage)
{
    const uint32_t first = KRT_image_check(hImage);
    KRT_image_set_parameter(hImage, KRT_PARAM_STRIP_LINES, KRT_get_height(hImage));
    KRT_image_check(hImage);
    return first;
}

KRT_API uint32_t KRT_Image_ParameterSet(uint32_t hImage, uint32_t uiId, uint32_t uiValue)
{
    uint32_t st = KRT_image_set_parameter(hImage, uiId, uiValue);
    // This layer works on whole frames, so the strip follows the height: a height of 480 also sets
    // 480 strip lines, and the status is then that of the second set. Only the low 16 bits of the
    // id are compared.
    if (uint16_t(uiId) == KRT_PARAM_HEIGHT)
        st = KRT_image_set_parameter(hImage, KRT_PARAM_STRIP_LINES, uiValue);
    KRT_image_check(hImage);
    return st;
}

// The value is stored before the check, so the caller gets it even when the status returned says
// that the image is not valid.
KRT_API uint32_t KRT_Image_ParameterGet(uint32_t hImage, uint32_t uiId, uint32_t* puiValue)
{
    const uint32_t value = KRT_image_get_parameter(hImage, uiId);
    if (puiValue)
        *puiValue = value;
    return KRT_image_check(hImage);
}

// Ids other than the two data ids are refused with *ppValue untouched. A null ppValue is accepted
// and nothing is stored.
KRT_API uint32_t KRT_Image_ParameterPtrGet(uint32_t hImage, uint32_t uiId, void** ppValue)
{
    if (!dataId(uiId))
        return krt::fail("KRT_Image_ParameterPtrGet", kBadParameter, "");
    if (ppValue)
        *ppValue = KRT_image_get_ptr(hImage, KRT_PTR_DATA);
    return 0;
}

KRT_API uint32_t KRT_Image_ParameterPtrSet(uint32_t hImage, uint32_t uiId, void* pValue)
{
    if (!dataId(uiId))
        return krt::fail("KRT_Image_ParameterPtrSet", kBadParameter, "");
    // A failed set is the caller's to see.
    return KRT_image_set_ptr(hImage, KRT_PTR_DATA, pValue);
}

// The return value is the flag query's own result, not a status as in most calls here.
KRT_API uint32_t KRT_Image_FlagsGet(uint32_t hImage, uint32_t uiMask)
{
    return KRT_image_get_flags(hImage, uiMask);
}

KRT_API uint32_t KRT_Image_FlagsSet(uint32_t hImage, uint32_t uiMask, uint32_t uiOn)
{
    const uint32_t st = KRT_image_set_flags(hImage, uiMask, uiOn);
    // A failed check takes precedence over the status of the flag change, which is returned when
    // the check passes. The flags are not put back.
    if (uint32_t check = KRT_image_check(hImage))
        return check;
    return st;
}

KRT_API uint32_t KRT_Image_FilenameSet(uint32_t hImage, uint32_t uiId, const char* pszName)
{
    if (uiId == KRT_FILENAME_IN)
        return KRT_image_set_infilename(hImage, pszName);
    if (uiId == KRT_FILENAME_OUT)
        return KRT_image_set_outfilename(hImage, pszName);
    return krt::fail("KRT_Image_FilenameSet", kBadParameter, "");
}

// The caller's buffer needs room for the longest name and its terminator, sizeof szInFileName
// bytes, as no size is passed in. Every refusal comes before the first byte is written.
KRT_API uint32_t KRT_Image_FilenameGet(uint32_t hImage, uint32_t uiId, char* pszName)
{
    static const char* const kName = "KRT_Image_FilenameGet";
    const tKRT_Image* im = krt::record(hImage);
    if (!im)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "");
    if (uiId != KRT_FILENAME_IN && uiId != KRT_FILENAME_OUT)
        return krt::fail(kName, kBadParameter, "");
    if (!pszName)
        return krt::fail(kName, kBadParameter, "");
    const char* name = uiId == KRT_FILENAME_IN ? im->szInFileName : im->szOutFileName;
    // The bound leaves one byte for the terminator added below, so a name that fills its field is
    // cut by one character.
    const size_t n = strnlen(name, sizeof im->szInFileName - 1);
    std::memcpy(pszName, name, n);
    pszName[n] = '\0';
    return 0;
}

KRT_API uint32_t KRT_Image_FileRead(uint32_t hImage)
{
    // A read that fails leaves the image described as it was, not with the height asked of the reader.
    const krt::FixedBufferCall call({krt::record(hImage)});
    // Declared after the buffer call, so it is destroyed first: a failed read has its old
    // description back before the call ends and notes what the library left. A null record makes
    // the guard do nothing.
    krt::DescriptionGuard guard(krt::record(hImage));
    // Has to follow the guard, which must save the caller's height and not this one.
    KRT_image_set_parameter(hImage, KRT_PARAM_HEIGHT, 32767);
    return guard.finish(KRT_image_read(hImage, 0, KRT_STRIP_PROCESS));
}

// Picks one of three ways: compress into a scratch JPEG image, convert to a scratch RGB image for
// LZW TIFF, or write the image directly. The caller's image is the source in each case.
KRT_API uint32_t KRT_Image_FileWrite(uint32_t hImage, uint32_t uiFormat)
{
    const uint32_t flags = krt::record(hImage) ? krt::record(hImage)->uiFlags : 0;
    // An image already flagged as JPEG skips this branch, so its data are not compressed a second
    // time.
    if (uiFormat == KRT_FILE_JPEG && !(flags & KRT_FLAG_JPEG)) {
        Scratch jpeg(KRT_JPEG_image_create());
        if (!jpeg.made())
            return jpeg.handle();
        // The scratch image is the one written, so it needs the caller's output name.
        KRT_copy_outfilename(jpeg.handle(), hImage);
        if (uint32_t st = KRT_IP_JPEG_Compress(hImage, jpeg.handle()))
            return st;
        // The write finishes and its status is taken before the scratch image is destroyed.
        return KRT_image_write(jpeg.handle(), 0, KRT_FILE_JPEG, KRT_STRIP_PROCESS);
    }
    if (uiFormat == KRT_FILE_TIFF && (flags & KRT_FLAG_LZW)) {
        Scratch rgb(KRT_image_create());
        if (!rgb.made())
            return rgb.handle();
        // Only the LZW and predictor flags are passed on from the source; its lock and ownership
        // flags describe a buffer the scratch image does not have.
        if (uint32_t st = KRT_image_convert(hImage, rgb.handle(), KRT_RGB24,
                                            flags & (KRT_FLAG_LZW | KRT_FLAG_PREDICTOR), KRT_STRIP_PROCESS))
            return st;
        KRT_copy_outfilename(rgb.handle(), hImage);
        return KRT_image_write(rgb.handle(), 0, KRT_FILE_TIFF, KRT_STRIP_PROCESS);
    }
    return KRT_image_write(hImage, 0, uiFormat, KRT_STRIP_PROCESS);
}

KRT_API uint32_t KRT_Draw_Text(uint32_t hImage, const char* pszText, uint32_t uiFontSelection, uint32_t uiX,
                               uint32_t uiY, uint32_t uiBackground, uint32_t uiColour)
{
    uint32_t font;
    // Turns the public selection constants into font numbers 0 to 2. Any other value is refused
    // before drawing, with its low 16 bits as the status detail.
    switch (uiFontSelection) {
    case KRT_FONT_SELECT_0:
        font = 0;
        break;
    case KRT_FONT_SELECT_1:
        font = 1;
        break;
    case KRT_FONT_SELECT_2:
        font = 2;
        break;
    default:
        return krt::fail("KRT_Draw_Text", krt::status(KRT_ERR_NOT_SUPPORTED, uiFontSelection),
                         "Unsupported font selection.");
    }
    return KRT_draw_text(hImage, pszText, font, uiX, uiY, uiBackground, uiColour);
}

} // extern "C"
