// JPEG sequences: frames separated by FF D0 in one scan; counting frames in an open file, positioning at a
// frame and copying one frame out into a JPEG image of its own.
#include "jpeg_internal.h"

#include <cstdlib>
#include <cstring>

using namespace krtjpeg;

namespace {

constexpr uint32_t kRange = krt::status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kNotFound = krt::status(KRT_ERR_UNEXPECTED);

// Byte position just after the FF D0 that starts frame n (n >= 2) in memory, or -1 when there is none.
int64_t separatorAfter(const uint8_t* data, uint32_t length, uint32_t n)
{
    uint32_t frame = 1;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        if (data[i] != 0xFF)
            continue;
        if (data[i + 1] == 0xD0 && ++frame == n)
            return int64_t(i) + 2;
        ++i;
    }
    return -1;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_JPEG_sequence_calc_length(uint32_t hImage)
{
    static const char* const kName = "KRT_JPEG_sequence_calc_length";
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail(kName, kNotJpeg);
    if (!img->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    FILE* file = img->psJpeg->pFile;
    if (!file)
        return krt::fail(kName, kNotJpeg, "JPEG file not opened");
    const off_t kept = ftello(file);
    if (fseeko(file, off_t(img->psJpeg->uiDataOffset), SEEK_SET) != 0)
        return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to seek in file");
    uint32_t frames = 1;
    for (;;) {
        int c = std::fgetc(file);
        if (c < 0)
            break;
        if (c != 0xFF)
            continue;
        c = std::fgetc(file);
        if (c == 0)
            continue;
        if (c >= 0xD0 && c <= 0xD7) {
            ++frames;
            continue;
        }
        break;
    }
    img->uiNumFrames = frames;
    fseeko(file, kept, SEEK_SET);
    return 0;
}

KRT_API uint32_t KRT_JPEG_sequence_set_start_frame(uint32_t hImage, uint32_t uiFrame)
{
    static const char* const kName = "KRT_JPEG_sequence_set_start_frame";
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail(kName, kNotJpeg, "Input image does not exist");
    if (!img->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    if (uiFrame > img->uiNumFrames)
        return krt::fail(kName, kRange, "starting frame > number of frames");
    if (uiFrame == 0)
        return krt::fail(kName, kRange, "Frame numbers start at 1");
    if (uint32_t st = requireHeldData(kName, *img))
        return st;
    Tjpeg& j = *img->psJpeg;
    if (uiFrame == 1) {
        img->uiFrame = 1;
        j.pCurrent = j.pData;
        if (j.pFile)
            fseeko(j.pFile, off_t(j.uiDataOffset), SEEK_SET);
        return 0;
    }
    if (j.pFile) {
        if (fseeko(j.pFile, off_t(j.uiDataOffset), SEEK_SET) != 0)
            return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to seek in file");
        uint32_t frame = 1;
        for (;;) {
            int c = std::fgetc(j.pFile);
            if (c < 0)
                return krt::fail(kName, kNotFound, "Frame separator not found");
            if (c != 0xFF)
                continue;
            c = std::fgetc(j.pFile);
            if (c == 0xD0 && ++frame == uiFrame) {
                img->uiFrame = frame;
                return 0;
            }
            if (c < 0)
                return krt::fail(kName, kNotFound, "Frame separator not found");
        }
    }
    const int64_t at = j.pData ? separatorAfter(j.pData, j.uiDataLength, uiFrame) : -1;
    if (at < 0)
        return krt::fail(kName, kNotFound, "Frame separator not found");
    img->uiFrame = uiFrame;
    j.pCurrent = j.pData + at;
    return 0;
}

static uint32_t extractFrame(uint32_t hSequence, uint32_t hOutput, uint32_t uiFrame)
{
    static const char* const kName = "KRT_sequence_JPEG_extract_frame";
    tKRT_Image* s = krt::record(hSequence);
    tKRT_Image* o = krt::record(hOutput);
    if (!s || !o)
        return krt::fail(kName, kNotJpeg, s ? "Output image does not exist" : "Input image does not exist");
    if (!s->psJpeg || !o->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    if (uiFrame > s->uiNumFrames)
        return krt::fail(kName, kRange, "frame number > number of frames");
    if (uiFrame == 0)
        return krt::fail(kName, kRange, "Frame numbers start at 1");
    Tjpeg& sj = *s->psJpeg;
    // A sequence held only in its file has no scan in memory to copy from. Only frames the sequence claims
    // are copied out: bytes it does not claim are no frame of it.
    if (!sj.pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    if (uint32_t st = krtjpeg::requireClaimedData(kName, *s))
        return st;
    FILE* file = sj.pFile;
    sj.pFile = nullptr; // positions are taken in memory
    uint32_t st = KRT_JPEG_sequence_set_start_frame(hSequence, uiFrame);
    const uint8_t* start = sj.pCurrent;
    const uint8_t* end = sj.pData + sj.uiDataLength;
    if (!st && uiFrame < s->uiNumFrames) {
        st = KRT_JPEG_sequence_set_start_frame(hSequence, uiFrame + 1);
        end = sj.pCurrent;
    }
    sj.pFile = file;
    if (st)
        return st;
    Tjpeg& oj = *o->psJpeg;
    const uint32_t length = uint32_t(end - start);
    // A buffer the caller handed over stays the caller's: the frame goes into it when it has the room, and
    // the image never takes over (or lets the library free) memory the library did not allocate.
    if (o->uiFlags & KRT_FLAG_NOT_OWNED) {
        if (!oj.pData)
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                             "Output holds a caller's buffer without room for the frame");
        const krt::FixedBufferCall call({o});
        if ((st = krtjpeg::requireKnownDataSize(kName, *o)))
            return st;
        if (length > krtjpeg::dataCapacity(*o))
            return krt::fail(kName, krtjpeg::kBufferFull, "JPEG data buffer too small");
        if ((st = KRT_image_copy_parameters(hSequence, hOutput)))
            return st;
        krt::claimCompressed(*o); // the frame's compressed data are its picture
        o->uiNumFrames = 1;
        std::memmove(oj.pData, start, length);
        oj.pCurrent = oj.pData;
        oj.uiDataLength = length;
        return 0;
    }
    // The frame is copied out before the output's data go: the output may be the sequence itself.
    uint8_t* copy = allocateData(length);
    if (!copy)
        return krt::fail(kName, krt::status(KRT_ERR_MEMORY, length));
    std::memcpy(copy, start, length);
    KRT_JPEG_free_data(hOutput);
    if ((st = KRT_image_copy_parameters(hSequence, hOutput))) {
        releaseData(copy);
        return st;
    }
    // The copy is the library's own allocation: the image may free it. Its compressed data are its picture.
    o->uiFlags &= ~KRT_FLAG_LOCKED;
    krt::claimCompressed(*o);
    o->uiNumFrames = 1;
    oj.pData = copy;
    oj.pCurrent = oj.pData;
    oj.uiDataLength = length;
    oj.uiDataSize = length ? length : 1;
    return 0;
}

KRT_API uint32_t KRT_JPEG_sequence_extract_frame(uint32_t hSequence, uint32_t hOutput, uint32_t uiFrame)
{
    // The frame is found by moving the sequence's position: a refused extract leaves it where it was.
    tKRT_Image* s = krt::record(hSequence);
    const uint32_t frame = s ? s->uiFrame : 0;
    const Tjpeg* was = s ? s->psJpeg : nullptr;
    const uint8_t* data = was ? was->pData : nullptr;
    uint8_t* current = was ? was->pCurrent : nullptr;
    const uint32_t st = extractFrame(hSequence, hOutput, uiFrame);
    if (st != 0 && s && krt::record(hSequence) == s) {
        s->uiFrame = frame;
        if (s->psJpeg && s->psJpeg == was && s->psJpeg->pData == data)
            s->psJpeg->pCurrent = current;
    }
    return st;
}

} // extern "C"
