// Stream handles: images compressed into MJPEG frames of an AVI file, and AVI frames decoded back into
// images.
#include "krt_stream.h"
#include "jpeg_internal.h"
#include "krt_avi_internal.h"
#include "output_guard.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kBad = krt::status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kAvi = krt::status(KRT_ERR_INTERNAL);

// The size is checked only where pointers are 4 bytes wide. With any other pointer size the first
// operand is true and the assertion passes whatever the size.
static_assert(sizeof(void*) != 4 || sizeof(tKRT_StreamInfo) == 396, "stream record layout");

// A handle is the index into this table. Slot 0 is never given out, so handle 0 can mean "none",
// and uiInUse alone decides whether a slot is taken.
tKRT_StreamInfo g_streams[KRT_STREAM_MAX_HANDLES + 1];

// Turns a handle into its record, or null for zero, a number past the table or a free slot. It
// reports nothing itself, so each caller returns kBad on null.
tKRT_StreamInfo* lookUp(uint32_t handle)
{
    if (handle == 0 || handle > KRT_STREAM_MAX_HANDLES || !g_streams[handle].uiInUse)
        return nullptr;
    return &g_streams[handle];
}

// An AVI failure as 0x10020000 plus its code, reported with the AVI library's text.
uint32_t aviFailed(const char* routine, uint32_t code)
{
    return krt::fail(routine, kAvi | code, krtavi::statusText(code));
}

// pState doubles as the open flag for both directions. Failed opens and closes must therefore set
// it to null, or the record would look open.
bool aviOpen(const tKRT_StreamInfo& s)
{
    return s.sAvi.pState != nullptr;
}

// Closes whichever file the record has open; uiDirection picks the AVI routine, so it must still
// hold the value set at opening. With nothing open it returns 0, which makes repeated closing
// harmless.
uint32_t closeAvi(tKRT_StreamInfo& s, const char* routine)
{
    if (!aviOpen(s))
        return 0;
    uint32_t code;
    if (s.uiDirection == 1) {
        code = AVI_CloseInputFile(&s.sAvi);
    } else {
        uint32_t frames = 0;
        code = AVI_CloseOutputFile(&s.sAvi, &frames);
        // The count comes from the AVI library as the file closes, so uiFramesWritten stays 0
        // while output is in progress.
        s.uiFramesWritten = frames;
    }
    // Cleared even when the close reported an error, so the same file is not closed a second time.
    s.sAvi.pState = nullptr;
    return code ? aviFailed(routine, code) : 0;
}

// Frees what the record owns and gives the slot back. It also serves a half-built record from
// KRT_Stream_Create, where the image may be 0 and the buffers null. It does not close the AVI
// file, so closeAvi has to run first.
void releaseRecord(tKRT_StreamInfo& s)
{
    if (s.hJpeg) {
        KRT_image_set_flags(s.hJpeg, KRT_FLAG_LOCKED, 0);
        KRT_image_destroy(s.hJpeg);
    }
    std::free(s.pucFrameBuffer);
    std::free(s.pucAudioBuffer);
    // Must come last: it wipes the pointers freed above and sets uiInUse to 0, which lets
    // KRT_Stream_Create pick the slot again.
    s = tKRT_StreamInfo{};
}

uint32_t setName(tKRT_StreamInfo& s, uint32_t id, const char* name, const char* routine)
{
    // A name may have at most KRT_STREAM_NAME - 1 characters, leaving room for the terminating
    // zero that strcpy adds. A null name is refused with the same message.
    if (!name || std::strlen(name) >= KRT_STREAM_NAME)
        return krt::fail(routine, kBad, "File name of 128 characters or more");
    if (id == KRT_STREAM_NAME_INPUT)
        std::strcpy(s.szInputName, name);
    else if (id == KRT_STREAM_NAME_OUTPUT)
        std::strcpy(s.szOutputName, name);
    else
        return krt::fail(routine, kBad);
    return 0;
}

// Length of a JPEG stream in an AVI chunk: the bytes after its FF D9 (the chunk's rounding) are dropped.
uint32_t streamLength(const uint8_t* chunk, uint32_t size, bool& found)
{
    found = false;
    // Searches backwards from the end and allows up to four trailing bytes. For size 100 with FF
    // D9 at 97 and 98, back 0 looks at 98 and fails, back 1 looks at 97 and the result is 99. The
    // test back + 2 <= size keeps the index from wrapping for chunks of 0 or 1 byte.
    for (uint32_t back = 0; back + 2 <= size && back < 5; ++back) {
        const uint32_t at = size - 2 - back;
        if (chunk[at] == 0xFF && chunk[at + 1] == 0xD9) {
            found = true;
            return at + 2;
        }
    }
    // Without a marker the whole chunk counts as the stream, and found stays false so the caller
    // can decide.
    return size;
}

} // namespace

// Destroys every stream still in use. The lock is held while KRT_Stream_Destroy takes it again, so
// it has to be one that the same thread can take repeatedly.
void krt::releaseStreamImages()
{
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_STREAM_MAX_HANDLES; ++h)
        if (g_streams[h].uiInUse)
            KRT_Stream_Destroy(h);
}

extern "C" {

KRT_API uint32_t KRT_Stream_Library_Open(void)
{
    KRT_ImageCheck2();
    krt::LibraryLock lock;
    // A second start keeps the handles in use (their images and buffers would otherwise be lost).
    for (uint32_t h = 1; h <= KRT_STREAM_MAX_HANDLES; ++h)
        if (!g_streams[h].uiInUse)
            g_streams[h] = tKRT_StreamInfo{};
    // A running AVI library keeps its files and the callback its user installed.
    if (!krtavi::initialised())
        AVI_Init_Library(nullptr, nullptr);
    return 0;
}

KRT_API uint32_t KRT_Stream_Library_Close(void)
{
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_STREAM_MAX_HANDLES; ++h) {
        if (!g_streams[h].uiInUse)
            continue;
        // A failed close does not stop the loop; the remaining streams are still released.
        closeAvi(g_streams[h], "KRT_Stream_Library_Close");
        releaseRecord(g_streams[h]);
    }
    // Comes after the loop because closeAvi still needs the AVI library.
    AVI_Close_Library();
    return 0;
}

// Claims a slot under the lock, then creates the JPEG image and the two buffers. Each failure
// after the claim releases the slot again, and the caller's handle is written only on success.
KRT_API uint32_t KRT_Stream_Create(uint32_t* puiHandle)
{
    static const char* const kName = "KRT_Stream_Create";
    if (!puiHandle)
        return krt::fail(kName, kBad);
    uint32_t h = 0;
    {
        krt::LibraryLock lock;
        // The loop stops at the first free slot, so the lowest free handle is reused: with 1 and 3
        // in use the result is 2.
        for (uint32_t i = 1; i <= KRT_STREAM_MAX_HANDLES && !h; ++i)
            if (!g_streams[i].uiInUse)
                h = i;
        if (!h)
            return krt::fail(kName, krt::status(KRT_ERR_OUT_OF_HANDLES, 17), "Run out of handles");
        tKRT_StreamInfo& s = g_streams[h];
        s = tKRT_StreamInfo{};
        // Marked before the lock is given up, so that another create cannot choose the same slot
        // while the image and buffers are being made.
        s.uiInUse = 1;
        s.uiHandle = h;
        std::strcpy(s.szInputName, "No file");
        std::strcpy(s.szOutputName, "No file");
        s.uiParam1003 = 1205;
        s.uiParam1004 = 2;
        s.uiParam1006 = 2;
        s.uiQuality = 32;
        s.uiFrameBufferSize = KRT_STREAM_FRAME_BUFFER;
    }
    tKRT_StreamInfo& s = g_streams[h];
    const uint32_t jpeg = KRT_JPEG_image_create();
    // A value above 0xFFFF is a status, not an image handle. hJpeg is still 0 here, so
    // releaseRecord skips the image.
    if (jpeg > 0xFFFF) {
        krt::LibraryLock lock;
        releaseRecord(s);
        return jpeg;
    }
    s.hJpeg = jpeg;
    KRT_JPEG_set_default_H_tables(jpeg);
    s.pucFrameBuffer = static_cast<uint8_t*>(std::malloc(KRT_STREAM_FRAME_BUFFER));
    // Zero-filled because KRT_Stream_FileWrite passes this buffer on without writing to it.
    s.pucAudioBuffer = static_cast<uint8_t*>(std::calloc(1, KRT_STREAM_AUDIO_BUFFER));
    if (!s.pucFrameBuffer || !s.pucAudioBuffer) {
        // Noted before releaseRecord, which resets both pointers and would hide which allocation
        // failed.
        const bool frame = !s.pucFrameBuffer;
        krt::LibraryLock lock;
        releaseRecord(s);
        return krt::fail(kName, krt::status(KRT_ERR_MEMORY),
                         frame ? "Failed to allocate JPEG memory buffer"
                               : "Failed to allocate Audio memory buffer");
    }
    *puiHandle = h;
    return 0;
}

// The handle is invalid afterwards even if closing the file failed; the result is the status of
// that close.
KRT_API uint32_t KRT_Stream_Destroy(uint32_t uiHandle)
{
    krt::LibraryLock lock;
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    const uint32_t st = closeAvi(*s, "KRT_Stream_Destroy");
    releaseRecord(*s);
    return st;
}

// Opens the stored input name. A file already open on the handle, in either direction, is closed
// first, and its close status is not returned.
KRT_API uint32_t KRT_Stream_OpenForInput(uint32_t uiHandle)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    if (aviOpen(*s))
        closeAvi(*s, "KRT_Stream_OpenForInput");
    // Set only after the old file is closed, since closeAvi chooses its routine by the previous
    // direction.
    s->uiDirection = 1;
    s->sAvi.pucVideoBuffer = nullptr;
    s->sAvi.pucAudioBuffer = nullptr;
    if (uint32_t code = AVI_OpenInputFile(&s->sAvi, nullptr, nullptr, s->szInputName)) {
        // Makes aviOpen report closed after a failed open, whatever the call left in the record.
        s->sAvi.pState = nullptr;
        return aviFailed("KRT_Stream_OpenForInput", code);
    }
    s->uiFramesIn = s->sAvi.uiFrames;
    return 0;
}

// Size and frame period are passed by value here, so they must be set before this call; later
// changes take effect at the next open.
KRT_API uint32_t KRT_Stream_OpenForOutput(uint32_t uiHandle)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    if (aviOpen(*s))
        closeAvi(*s, "KRT_Stream_OpenForOutput");
    s->uiDirection = 0;
    s->uiFramesWritten = 0;
    if (uint32_t code = AVI_OpenOutputFile(&s->sAvi, s->szOutputName, s->uiWidth, s->uiHeight,
                                           s->uiFramePeriod, 0, 0, 0, AVI_CODEC_MJPEG)) {
        s->sAvi.pState = nullptr;
        return aviFailed("KRT_Stream_OpenForOutput", code);
    }
    return 0;
}

// Appends one image as a frame. An image that is already JPEG is written as it stands, so the
// stream's quality does not affect it; any other is first compressed into the stream's own image.
KRT_API uint32_t KRT_Stream_FileWrite(uint32_t uiHandle, uint32_t hImage)
{
    static const char* const kName = "KRT_Stream_FileWrite";
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail(kName, krtjpeg::kNotJpeg, "Input image does not exist");
    uint32_t jpeg = hImage;
    if (!(img->uiFlags & KRT_FLAG_JPEG) || !img->psJpeg) {
        jpeg = s->hJpeg;
        // Only the low 16 bits of the quality are used: 0x10020 would act as 32. It is set before
        // each compression, so a changed parameter applies from the next frame.
        if (uint32_t st = KRT_JPEG_set_Quality_factor(jpeg, int32_t(s->uiQuality & 0xFFFF)))
            return st;
        if (uint32_t st = KRT_JPEG_compress(hImage, jpeg))
            return st;
    }
    tKRT_Image* j = krt::record(jpeg);
    if (uint32_t st = krtjpeg::requireHeldData("KRT_Stream_FileWrite", *j))
        return st;
    // The sum below is formed in 64 bits, because a length close to the 32-bit limit would wrap
    // and pass the test.
    const uint32_t length = j->psJpeg->uiDataLength;
    // Room for the headers besides the scan: those of a frame carrying its own Huffman tables (four of up
    // to 256 values) and quantisation tables take up to about 1,500 bytes.
    if (uint64_t(length) + 2048 > s->uiFrameBufferSize)
        return krt::fail(kName, krt::status(KRT_ERR_MEMORY, length),
                         "Internal: KRT_MJPEG_DATA_BUFFER_SIZE not large enough.");
    // The flag is needed only during the buffer write, and the image may be the caller's. Its
    // earlier state is kept and put back before the status is tested, so a failed write restores
    // it too.
    const uint32_t kept = j->uiFlags & KRT_FLAG_STREAM_WRITE;
    j->uiFlags |= KRT_FLAG_STREAM_WRITE;
    uint32_t size = 0;
    uint32_t st = KRT_JPEG_buffer_write(jpeg, s->pucFrameBuffer, &size);
    j->uiFlags = (j->uiFlags & ~KRT_FLAG_STREAM_WRITE) | kept;
    if (st)
        return st;
    // The file is tested only after the frame is built, so a problem with the image is reported
    // ahead of an unopened stream.
    if (!aviOpen(*s) || s->uiDirection != 0)
        return krt::fail(kName, kBad, "Stream not opened for output");
    if (uint32_t code = AVI_WriteNextFrame(&s->sAvi, s->pucFrameBuffer, size, s->pucAudioBuffer))
        return aviFailed(kName, code);
    return 0;
}

// Reads one frame, numbered from 1. Type 8 loads the JPEG data into the caller's image; the other
// two types load it into the stream's own image and decompress from there.
KRT_API uint32_t KRT_Stream_FileRead(uint32_t uiHandle, uint32_t hImage, uint32_t uiFrame,
                                     uint32_t uiOutputType)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        static const char* const kName = "KRT_Stream_FileRead";
        tKRT_StreamInfo* s = lookUp(uiHandle);
        if (!s)
            return kBad;
        tKRT_Image* img = krt::record(hImage);
        if (!img)
            return krt::fail(kName, krtjpeg::kNotJpeg, "Output image does not exist");
        if (uiOutputType != 8 && uiOutputType != KRT_RGB24 && uiOutputType != KRT_YUV422)
            return krt::fail(kName, kBad, "Unsupported output type");
        if (!aviOpen(*s) || s->uiDirection != 1)
            return krt::fail(kName, kBad, "Stream not opened for input");
        // The AVI call counts from 0, so frame 1 becomes 0; frame 0 would wrap to 0xFFFFFFFF.
        if (uiFrame == 0)
            return krt::fail(kName, kBad, "Frame numbers start at 1");
        uint32_t size = 0, fieldOffset = 0;
        if (uint32_t code = AVI_GetFrame(&s->sAvi, uiFrame - 1, &size, &fieldOffset))
            return aviFailed(kName, code);
        const uint8_t* chunk = s->sAvi.pucVideoBuffer;
        bool found = false;
        const uint32_t length = streamLength(chunk, size, found);
        // A missing end marker is refused only when fieldOffset is above 3. Otherwise the whole
        // chunk goes to the JPEG reader.
        if (!found && fieldOffset > 3)
            return krt::fail(kName, kAvi, "FF D9 marker not where it is expected.");
        // The caller's locked bit is saved and put back after the read, on success and on failure
        // alike.
        const uint32_t locked = img->uiFlags & KRT_FLAG_LOCKED;
        uint32_t st;
        if (uiOutputType == 8) {
            // Slots are emptied before reading so that fillEmptySlots afterwards touches just
            // those the frame left empty. An image that is not yet JPEG has no record to clear.
            if (img->psJpeg)
                krtjpeg::clearSlots(*img->psJpeg);
            st = KRT_JPEG_buffer_read(hImage, chunk, length);
            if (!st)
                krtjpeg::fillEmptySlots(*img->psJpeg);
        } else {
            // The stream's image is reused from call to call, so slots left by an earlier frame
            // must not carry over into this one.
            krtjpeg::clearSlots(*krt::record(s->hJpeg)->psJpeg);
            st = KRT_JPEG_buffer_read(s->hJpeg, chunk, length);
            if (!st) {
                KRT_image_set_parameter(hImage, KRT_PARAM_TYPE, uiOutputType);
                st = KRT_JPEG_decompress(s->hJpeg, hImage);
            }
        }
        img->uiFlags = (img->uiFlags & ~KRT_FLAG_LOCKED) | locked;
        return st;
    });
}

// Closes the file but keeps the handle with its names, parameters and buffers, so the stream can
// be opened again.
KRT_API uint32_t KRT_Stream_Close(uint32_t uiHandle)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    return closeAvi(*s, "KRT_Stream_Close");
}

// The caller's buffer needs room for KRT_STREAM_NAME characters, as no length is passed. A new
// handle yields "No file" for both names.
KRT_API uint32_t KRT_Stream_FilenameGet(uint32_t uiHandle, uint32_t uiId, char* pszName)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    if (!pszName || (uiId != KRT_STREAM_NAME_INPUT && uiId != KRT_STREAM_NAME_OUTPUT))
        return krt::fail("KRT_Stream_FilenameGet", kBad);
    std::strcpy(pszName, uiId == KRT_STREAM_NAME_INPUT ? s->szInputName : s->szOutputName);
    return 0;
}

// The name is used at the next open; a file already open is unaffected.
KRT_API uint32_t KRT_Stream_FilenameSet(uint32_t uiHandle, uint32_t uiId, const char* pszName)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    return setName(*s, uiId, pszName, "KRT_Stream_FilenameSet");
}

KRT_API uint32_t KRT_Stream_ParameterGet(uint32_t uiHandle, uint32_t uiId, uint32_t* puiValue)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    uint32_t value;
    switch (uiId) {
    case KRT_PARAM_WIDTH:
        value = s->uiWidth;
        break;
    case KRT_PARAM_HEIGHT:
        value = s->uiHeight;
        break;
    case KRT_PARAM_TYPE:
        value = s->uiType;
        break;
    case KRT_STREAM_PARAM_RATE:
        value = s->uiFrameRate;
        break;
    case KRT_STREAM_PARAM_PERIOD:
        value = s->uiFramePeriod;
        break;
    case KRT_STREAM_PARAM_USER_1003:
        value = s->uiParam1003;
        break;
    case KRT_STREAM_PARAM_USER_1004:
        value = s->uiParam1004;
        break;
    case KRT_STREAM_PARAM_USER_1006:
        value = s->uiParam1006;
        break;
    case KRT_PARAM_JPEG_QUALITY:
        value = s->uiQuality;
        break;
    case KRT_STREAM_PARAM_FRAMES_IN:
        value = s->uiFramesIn;
        break;
    default:
        return krt::fail("KRT_Stream_ParameterGet", kBad);
    }
    // Checked after the switch, so an unknown id is refused whether or not the pointer is null.
    if (!puiValue)
        return krt::fail("KRT_Stream_ParameterGet", kBad);
    *puiValue = value;
    return 0;
}

// Stores values without range checks. Rate and period are tied: setting one recomputes the other,
// and 0 gives 0 instead of a division by zero.
KRT_API uint32_t KRT_Stream_ParameterSet(uint32_t uiHandle, uint32_t uiId, uint32_t uiValue)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    switch (uiId) {
    case KRT_PARAM_WIDTH:
        s->uiWidth = uiValue;
        return 0;
    case KRT_PARAM_HEIGHT:
        s->uiHeight = uiValue;
        return 0;
    case KRT_PARAM_TYPE:
        s->uiType = uiValue;
        return 0;
    case KRT_STREAM_PARAM_RATE:
        s->uiFrameRate = uiValue;
        // The period from the single-precision reciprocal (25 frames per second give 39999 microseconds).
        s->uiFramePeriod = uiValue ? uint32_t(double(1.0f / float(uiValue)) * 1000000.0) : 0;
        return 0;
    case KRT_STREAM_PARAM_PERIOD:
        s->uiFramePeriod = uiValue;
        // Whole division drops the fraction: 40000 microseconds give 25 frames per second, 33367
        // give 29. The period itself is kept exactly, and it is what the output file receives.
        s->uiFrameRate = uiValue ? 1000000u / uiValue : 0;
        return 0;
    case KRT_STREAM_PARAM_USER_1003:
        s->uiParam1003 = uiValue;
        return 0;
    case KRT_STREAM_PARAM_USER_1004:
        s->uiParam1004 = uiValue;
        return 0;
    case KRT_STREAM_PARAM_USER_1006:
        s->uiParam1006 = uiValue;
        return 0;
    case KRT_PARAM_JPEG_QUALITY:
        s->uiQuality = uiValue;
        return 0;
    default:
        return krt::fail("KRT_Stream_ParameterSet", kBad);
    }
}

// Hands out the live record, not a copy. Later calls on the handle show through the pointer, and
// destroying the stream resets the record it points to.
KRT_API uint32_t KRT_Stream_ParameterPtrGet(uint32_t uiHandle, uint32_t uiId, void** ppValue)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    if (uiId != KRT_STREAM_PTR_RECORD || !ppValue)
        return krt::fail("KRT_Stream_ParameterPtrGet", kBad);
    *ppValue = s;
    return 0;
}

KRT_API uint32_t KRT_Stream_ParameterPtrSet(uint32_t uiHandle, uint32_t uiId, const char* pszValue)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s)
        return kBad;
    // The record id is accepted but changes nothing; pszValue is not looked at.
    if (uiId == KRT_STREAM_PTR_RECORD)
        return 0;
    if (uiId != KRT_STREAM_NAME_INPUT && uiId != KRT_STREAM_NAME_OUTPUT)
        return krt::fail("KRT_Stream_ParameterPtrSet", kBad);
    return setName(*s, uiId, pszValue, "KRT_Stream_ParameterPtrSet");
}

// The copy includes the record's pointers, so it shares the buffers with the stream. They still
// belong to the stream and must not be freed through the copy.
KRT_API uint32_t KRT_Stream_InfoGet(uint32_t uiHandle, tKRT_StreamInfo* psInfo)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s || !psInfo)
        return kBad;
    std::memcpy(psInfo, s, sizeof *s);
    return 0;
}

KRT_API uint32_t KRT_Stream_InfoSet(uint32_t uiHandle, const tKRT_StreamInfo* psInfo)
{
    tKRT_StreamInfo* s = lookUp(uiHandle);
    if (!s || !psInfo)
        return kBad;
    // Only the caller's fields: the image, buffers and AVI record stay the library's.
    std::memcpy(s->szInputName, psInfo->szInputName, KRT_STREAM_NAME);
    std::memcpy(s->szOutputName, psInfo->szOutputName, KRT_STREAM_NAME);
    // The caller's arrays may lack a terminating zero, and the names are later read as C strings.
    // A full 128-character name loses its last character.
    s->szInputName[KRT_STREAM_NAME - 1] = '\0';
    s->szOutputName[KRT_STREAM_NAME - 1] = '\0';
    s->uiWidth = psInfo->uiWidth;
    s->uiHeight = psInfo->uiHeight;
    s->uiType = psInfo->uiType;
    // Rate and period are taken as given, without the recalculation done by
    // KRT_Stream_ParameterSet, so the caller has to keep the two consistent.
    s->uiFrameRate = psInfo->uiFrameRate;
    s->uiFramePeriod = psInfo->uiFramePeriod;
    s->uiParam1003 = psInfo->uiParam1003;
    s->uiParam1004 = psInfo->uiParam1004;
    s->uiParam1006 = psInfo->uiParam1006;
    s->uiQuality = psInfo->uiQuality;
    return 0;
}

} // extern "C"
