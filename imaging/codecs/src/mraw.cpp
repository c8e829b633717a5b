// MRAW raw image-sequence files: a 64-byte file header, then a 320-byte header and the pixel bytes per frame.
#include "image_view.h"
#include "krt_files.h"
#include "krt_internal.h"
#include "output_guard.h"
#include "staged_pixels.h"
#include "vh_recording_file.h"
#include "whole_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace {

tKRT_MrawInfo g_mraw[KRT_MRAW_MAX_HANDLES + 1];
// Of each reader: the place of the next read (1-based), apart from the frame the reader holds; it may lie
// past the last frame, where a read of the next frame gives the last one.
uint64_t g_next[KRT_MRAW_MAX_HANDLES + 1];

// The record has its documented size where pointers take 32 bits.
static_assert(sizeof(void*) != 4 || sizeof(tKRT_MrawInfo) == 1612, "MRAW record layout");

constexpr uint32_t kBadHandle = krt::status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kShortRead = krt::status(KRT_ERR_SYSTEM_CALL);
constexpr uint32_t kUnexpected = krt::status(KRT_ERR_UNEXPECTED);
constexpr uint64_t kFileHeader = KRT_MRAW_FILE_HEADER_LENGTH;
constexpr uint64_t kFrameHeader = KRT_MRAW_FRAME_HEADER_LENGTH;

tKRT_MrawInfo* lookUp(uint32_t handle)
{
    if (handle == 0 || handle > KRT_MRAW_MAX_HANDLES || !g_mraw[handle].uiInUse)
        return nullptr;
    return &g_mraw[handle];
}

void put16(uint8_t* p, uint32_t v)
{
    KRT_mput_ui16m(p, v);
}
void put32(uint8_t* p, uint32_t v)
{
    KRT_mput_ui32m(p, v);
}

bool seekTo(FILE* file, uint64_t position)
{
    return fseeko(file, off_t(position), SEEK_SET) == 0;
}

uint64_t fileSize(FILE* file)
{
    const off_t here = ftello(file);
    fseeko(file, 0, SEEK_END);
    const off_t size = ftello(file);
    fseeko(file, here, SEEK_SET);
    return size < 0 ? 0 : uint64_t(size);
}

// Bytes of one frame on disk, header included.
uint64_t frameStride(const tKRT_MrawInfo& info)
{
    return info.uiBytesPerFrame;
}

uint64_t framesOnDisk(const tKRT_MrawInfo& info)
{
    const uint64_t size = fileSize(info.psFile);
    return size > kFileHeader && frameStride(info) ? (size - kFileHeader) / frameStride(info) : 0;
}

uint32_t allocate(const char* routine, uint32_t* out, const char* name)
{
    if (!out || !name)
        return krt::fail(routine, krt::status(KRT_ERR_BAD_PARAMETER), "No handle or file name");
    if (std::strlen(name) >= sizeof(tKRT_MrawInfo::szFileName))
        return krt::fail(routine, krt::status(KRT_ERR_BAD_PARAMETER), "File name too long");
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_MRAW_MAX_HANDLES; ++h) {
        tKRT_MrawInfo& info = g_mraw[h];
        if (info.uiInUse)
            continue;
        std::memset(&info, 0, sizeof info);
        info.uiHandle = h;
        info.uiSelf = reinterpret_cast<uintptr_t>(&info);
        info.uiInUse = 1;
        info.uiFileHeaderLength = KRT_MRAW_FILE_HEADER_LENGTH;
        info.uiFrameHeaderLength = KRT_MRAW_FRAME_HEADER_LENGTH;
        std::strcpy(info.szFileName, name);
        *out = h;
        return 0;
    }
    return krt::fail(routine, krt::status(KRT_ERR_OUT_OF_HANDLES, KRT_MRAW_MAX_HANDLES + 1),
                     "Run out of MRAW handles");
}

void release(tKRT_MrawInfo& info)
{
    krt::LibraryLock lock;
    if (info.hInternalImage)
        KRT_image_destroy(info.hInternalImage);
    if (info.psFile)
        std::fclose(info.psFile);
    std::memset(&info, 0, sizeof info);
}

// Where frame n (1-based) lies: every frame has the size the file header gives.
uint64_t placeOf(const tKRT_MrawInfo& info, uint64_t n)
{
    return kFileHeader + (n - 1) * frameStride(info);
}

// Reads the pixels of the frame whose header was read last into the image.
uint32_t readPixels(tKRT_MrawInfo& info, uint32_t image)
{
    tKRT_Image* rec = krt::record(image);
    krt::FixedBufferCheck buffer(*rec);
    if (image != info.hInternalImage)
        if (uint32_t st = KRT_image_copy_parameters(info.hInternalImage, image))
            return st;
    if (uint32_t st = KRT_image_check(image))
        return st;
    if (buffer.outgrown())
        return krt::fail("KRT_MRAW_ImageRead", krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Frame larger than the image's fixed buffer");
    krt::StagedPixels pixels;
    if (uint32_t st = pixels.begin(image))
        return st;
    const size_t bytes = krt::record(info.hInternalImage)->uiStripBytes;
    if (std::fread(pixels.data(), 1, bytes, info.psFile) != bytes)
        return kShortRead;
    pixels.commit();
    return 0;
}

// Reads frame n (1-based) from its place: its header, then its pixels into the image. Which frame it is
// comes from the place alone: the number in its header is the writer's word for it and may be damaged, so
// the current frame becomes n.
// A read that fails leaves the record as it was. A frame the file does not hold whole (past the end, torn),
// or one refused for the caller's image, leaves the reader where it stood: the next read gives what it would
// have given without this one. A frame that lies whole in the file but whose header is damaged counts as
// passed: the current frame is its number and the next read gives the frame after it.
uint32_t readFrameAt(tKRT_MrawInfo& info, uint64_t n, uint32_t image)
{
    if (n < 1 || n > framesOnDisk(info))
        return kShortRead;
    const tKRT_MrawInfo before = info;
    const off_t here = ftello(info.psFile);
    uint32_t st = seekTo(info.psFile, placeOf(info, n)) ? KRT_MRAW_HeaderPerImage_Read(&info) : kShortRead;
    const bool damagedHeader = st != 0 && st != kShortRead;
    if (st == 0)
        st = readPixels(info, image);
    if (st == 0) {
        info.uiFrame = uint32_t(n);
        g_next[info.uiHandle] = n + 1;
        return 0;
    }
    info = before;
    if (damagedHeader) {
        info.uiFrame = uint32_t(n);
        g_next[info.uiHandle] = n + 1;
    }
    fseeko(info.psFile, here, SEEK_SET);
    return st;
}

// The frame a read of the next frame gives: the one at the reader's place, the last one past the last frame.
uint64_t nextRead(const tKRT_MrawInfo& info, uint64_t onDisk)
{
    const uint64_t next = g_next[info.uiHandle];
    return next < 1 ? 1 : next > onDisk ? onDisk : next;
}

uint32_t openFile(const char* routine, uint32_t* out, const char* name)
{
    uint32_t handle = 0;
    if (uint32_t st = allocate(routine, &handle, name))
        return st;
    tKRT_MrawInfo& info = g_mraw[handle];
    auto failWith = [&](uint32_t st, const char* message) {
        release(info);
        return message ? krt::fail(routine, st, message) : st;
    };
    {
        krt::LibraryLock lock;
        info.hInternalImage = KRT_image_create();
        if (info.hInternalImage > 0xFFFF) {
            const uint32_t st = info.hInternalImage;
            info.hInternalImage = 0;
            return failWith(st, "");
        }
        info.psFile = std::fopen(name, "rb");
        if (!info.psFile)
            return failWith(krt::status(KRT_ERR_OPEN_FAILED), "Failed to open MRAW file");
        if (uint32_t st = KRT_MRAW_HeaderPerFile_Read(&info))
            return failWith(st, nullptr);
        info.psImage = krt::record(info.hInternalImage);
        info.uiBytesPerFrame = uint32_t(kFrameHeader + info.psImage->uiStripBytes);
        if (uint64_t(info.psImage->uiStripBytes) + kFrameHeader > 0xFFFFFFFFu)
            return failWith(kUnexpected, "Frame larger than the format can describe");
        const uint64_t onDisk = framesOnDisk(info);
        if (onDisk == 0)
            return failWith(kUnexpected, "No frame in MRAW file");
        // Both opens count the frames by the file's size: every frame has the size the file header gives, and
        // the number in the last frame header is only the writer's word (a damaged one counts nothing).
        info.uiFrames = uint32_t(std::min<uint64_t>(onDisk, 0xFFFFFFFFu));
        g_next[handle] = 1;
        if (uint32_t st = readFrameAt(info, 1, info.hInternalImage))
            return failWith(st, "Failed to read the first frame");
        // Bytes past the last whole frame are a frame the writer never finished (a kill, a full disk) or a
        // file cut short: the whole frames are read, and the report says that the file is not whole.
        if ((fileSize(info.psFile) - kFileHeader) % frameStride(info) != 0)
            krt::fail(routine, kShortRead, "MRAW file is cut short: its last frame is incomplete");
    }
    *out = handle;
    return 0;
}

} // namespace

void krt::releaseFileImages()
{
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_MRAW_MAX_HANDLES; ++h) {
        tKRT_MrawInfo& info = g_mraw[h];
        if (!info.uiInUse)
            continue;
        if (info.hInternalImage)
            release(info); // a reader without its image can read nothing more
        else
            info.psImage = nullptr;
    }
}

extern "C" {

KRT_API uint32_t KRT_MRAW_InitLibrary(void)
{
    krt::LibraryLock lock;
    // Files still open keep their handles: a start-up that runs while one is open (the first image of the
    // process may be created inside an open call) must not lose it or the frames written to it.
    for (uint32_t h = 1; h <= KRT_MRAW_MAX_HANDLES; ++h)
        if (!g_mraw[h].uiInUse)
            std::memset(&g_mraw[h], 0, sizeof g_mraw[h]);
    return 0;
}

KRT_API uint32_t KRT_MRAW_Create(uint32_t* phMraw, const char* pszFileName)
{
    static const char* const kName = "KRT_MRAW_Create";
    uint32_t handle = 0;
    if (uint32_t st = allocate(kName, &handle, pszFileName))
        return st;
    *phMraw = handle;
    tKRT_MrawInfo& info = g_mraw[handle];
    info.psFile = vhfile::OpenRecordingStream(pszFileName);
    if (!info.psFile)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED),
                         (std::string("Failed to create file: ") + std::strerror(errno)).c_str());
    return 0;
}

KRT_API uint32_t KRT_MRAW_HeaderPerFile_Generate(tKRT_MrawInfo* psInfo)
{
    if (!psInfo || !psInfo->psImage)
        return kBadHandle;
    const tKRT_Image& im = *psInfo->psImage;
    uint8_t* h = psInfo->aucFileHeader;
    std::memset(h, 0, sizeof psInfo->aucFileHeader);
    std::memcpy(h, KRT_MRAW_MAGIC, KRT_MRAW_MAGIC_LENGTH);
    put16(h + 27, KRT_MRAW_FILE_HEADER_LENGTH);
    put16(h + 29, im.uiType);
    put16(h + 31, im.uiDataWidth);
    put32(h + 33, im.uiWidth);
    put32(h + 37, im.uiHeight);
    put32(h + 41, im.uiDepth);
    put32(h + 45, im.uiAlignment);
    put32(h + 49, im.uiPadding);
    put32(h + 53, im.uiFlags);
    put32(h + 57, im.uiBytesPerLine);
    put16(h + 61, im.uiFieldOrder);
    return 0;
}

KRT_API uint32_t KRT_MRAW_HeaderPerImage_Generate(tKRT_MrawInfo* psInfo)
{
    if (!psInfo)
        return kBadHandle;
    uint8_t* h = psInfo->aucFrameHeader;
    std::memset(h, 0, sizeof psInfo->aucFrameHeader);
    put16(h, KRT_MRAW_FRAME_HEADER_LENGTH);
    put32(h + 2, psInfo->uiFrame);
    put32(h + 6, psInfo->uiTimeStamp);
    put32(h + 10, psInfo->uiBytesPerFrame);
    put32(h + 14, psInfo->uiUser1);
    put32(h + 18, psInfo->uiUser2);
    put32(h + 22, psInfo->uiUser3);
    std::memcpy(h + 26, psInfo->szText1, 128);
    std::memcpy(h + 154, psInfo->szText2, 128);
    return 0;
}

KRT_API uint32_t KRT_MRAW_ImageWrite(uint32_t hMraw, uint32_t hImage)
{
    static const char* const kName = "KRT_MRAW_ImageWrite";
    tKRT_MrawInfo* info = lookUp(hMraw);
    if (!info)
        return kBadHandle;
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail(kName, st, "Invalid KRT image");
    tKRT_Image* image = krt::record(hImage);
    if (!image->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    // A frame is the whole image, as the reader reads it back: a strip of every line (and no more).
    if (image->uiStripLines < image->uiHeight)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED), "Image must be held in one strip");
    if (uint32_t viewSt = krt::checkView(kName, *image, krt::Extent::Height))
        return viewSt;
    // The file header has no room for a colour map, and a paletted frame without its map cannot be read.
    if (image->uiType == KRT_PALETTED)
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Paletted images cannot be stored in MRAW files");
    if (!info->psFile)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_STATE), "MRAW file not open");
    krt::LibraryLock lock;
    const uint64_t pixelBytes = uint64_t(image->uiHeight) * image->uiBytesPerLine;
    const uint64_t frameBytes = kFrameHeader + pixelBytes;
    const bool first = info->uiFrames == 0;
    if (first) {
        if (frameBytes > 0xFFFFFFFFu)
            return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                             "Frame larger than the format can describe");
        info->psImage = image;
        KRT_MRAW_HeaderPerFile_Generate(info);
        info->uiBytesPerFrame = uint32_t(frameBytes);
        info->uiWidth = image->uiWidth;
        info->uiHeight = image->uiHeight;
        info->uiIsColour = KRT_image_is_colour(hImage);
    } else if (frameBytes != info->uiBytesPerFrame) {
        // Every frame of a sequence has the size the file header gives; another size would break the file.
        return krt::fail(kName, krt::status(KRT_ERR_NOT_SUPPORTED),
                         "Image does not match the sequence's format");
    }
    info->psImage = image;
    info->uiFrame = info->uiFrames + 1;
    if (!info->uiOwnTimeStamp)
        info->uiTimeStamp = uint32_t(std::time(nullptr));
    KRT_MRAW_HeaderPerImage_Generate(info);
    // The frame goes right after the frames counted (the file header with the first), through the stream's
    // descriptor, so that no byte of it waits in a buffer: a write that fails part-way (a full disk) is
    // cut back and not counted, and a later frame lands where the reader looks for it. Should the cut fail,
    // the next frame, of the same size, covers the torn bytes.
    const uint64_t end = first ? 0 : kFileHeader + uint64_t(info->uiFrames) * info->uiBytesPerFrame;
    const krt::Appended appended = krt::appendWhole(fileno(info->psFile), end,
                                                    {{info->aucFileHeader, first ? size_t(kFileHeader) : 0},
                                                     {info->aucFrameHeader, size_t(kFrameHeader)},
                                                     {image->pData, size_t(pixelBytes)}});
    if (appended != krt::Appended::Whole) {
        info->uiFrame = info->uiFrames;
        return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to write MRAW file");
    }
    info->uiFrames = info->uiFrame;
    return 0;
}

KRT_API uint32_t KRT_MRAW_HeaderPerFile_Read(tKRT_MrawInfo* psInfo)
{
    static const char* const kName = "KRT_MRAW_HeaderPerFile_Read";
    if (!psInfo || !psInfo->psFile || !krt::record(psInfo->hInternalImage))
        return kBadHandle;
    uint8_t* h = psInfo->aucFileHeader;
    if (std::fread(h, 1, KRT_MRAW_MAGIC_LENGTH, psInfo->psFile) != KRT_MRAW_MAGIC_LENGTH ||
        std::memcmp(h, KRT_MRAW_MAGIC, KRT_MRAW_MAGIC_LENGTH) != 0)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED),
                         "The file is not recognised as a valid KRT MRAW file.");
    if (std::fread(h + 27, 1, 2, psInfo->psFile) != 2)
        return krt::fail(kName, kUnexpected, "MRAW file header truncated");
    const uint32_t length = KRT_mget_ui16m(h + 27);
    if (length < kFileHeader || length > sizeof psInfo->aucFileHeader)
        return krt::fail(kName, kUnexpected, "MRAW file header length out of range");
    if (std::fread(h + 29, 1, length - 29, psInfo->psFile) != length - 29)
        return krt::fail(kName, kUnexpected, "MRAW file header truncated");
    psInfo->uiFileHeaderLength = length;
    const uint32_t image = psInfo->hInternalImage;
    tKRT_Image* im = krt::record(image);
    im->uiType = uint16_t(KRT_mget_ui16m(h + 29));
    im->uiDataWidth = uint16_t(KRT_mget_ui16m(h + 31));
    im->uiWidth = KRT_mget_ui32m(h + 33);
    im->uiHeight = KRT_mget_ui32m(h + 37);
    im->uiDepth = uint16_t(KRT_mget_ui32m(h + 41));
    im->uiAlignment = KRT_mget_ui32m(h + 45);
    im->uiPadding = KRT_mget_ui32m(h + 49);
    // Whether the library owns a buffer is the reader's business, not the file's.
    im->uiFlags = KRT_mget_ui32m(h + 53) & ~(KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED);
    const uint32_t bytesPerLine = KRT_mget_ui32m(h + 57);
    im->uiBytesPerLine = bytesPerLine;
    im->uiFieldOrder = uint16_t(KRT_mget_ui16m(h + 61));
    im->uiStripLines = im->uiHeight;
    psInfo->uiWidth = im->uiWidth;
    psInfo->uiHeight = im->uiHeight;
    if (uint32_t st = KRT_image_check(image))
        return krt::fail(kName, st, "Invalid KRT image");
    if (im->uiBytesPerLine != bytesPerLine)
        return krt::fail(kName, kUnexpected, "MRAW line length does not match the image format");
    psInfo->uiIsColour = KRT_image_is_colour(image);
    return 0;
}

KRT_API uint32_t KRT_MRAW_HeaderPerImage_Read(tKRT_MrawInfo* psInfo)
{
    static const char* const kName = "KRT_MRAW_HeaderPerImage_Read";
    if (!psInfo || !psInfo->psFile)
        return kBadHandle;
    uint8_t* h = psInfo->aucFrameHeader;
    if (std::fread(h, 1, 2, psInfo->psFile) != 2)
        return kShortRead;
    // Every frame header of a file has the same length: frames lie one stride apart, and pixels read after
    // a header of another length would be shifted into the next frame.
    const uint32_t length = KRT_mget_ui16m(h);
    if (length != kFrameHeader)
        return krt::fail(kName, kUnexpected, "MRAW frame header length does not match the file");
    if (std::fread(h + 2, 1, length - 2, psInfo->psFile) != length - 2)
        return kShortRead;
    // A damaged header leaves the record as it was.
    const uint32_t bytesPerFrame = KRT_mget_ui32m(h + 10);
    if (psInfo->uiBytesPerFrame && bytesPerFrame != psInfo->uiBytesPerFrame)
        return krt::fail(kName, kUnexpected, "MRAW frame size does not match the file header");
    psInfo->uiFrameHeaderLength = length;
    psInfo->uiFrame = KRT_mget_ui32m(h + 2);
    psInfo->uiTimeStamp = KRT_mget_ui32m(h + 6);
    psInfo->uiUser1 = KRT_mget_ui32m(h + 14);
    psInfo->uiUser2 = KRT_mget_ui32m(h + 18);
    psInfo->uiUser3 = KRT_mget_ui32m(h + 22);
    std::memcpy(psInfo->szText1, h + 26, 128);
    std::memcpy(psInfo->szText2, h + 154, 128);
    return 0;
}

KRT_API uint32_t KRT_MRAW_Open(uint32_t* phMraw, const char* pszFileName)
{
    return openFile("KRT_MRAW_Open", phMraw, pszFileName);
}

KRT_API uint32_t KRT_MRAW_OpenFast(uint32_t* phMraw, const char* pszFileName)
{
    return openFile("KRT_MRAW_OpenFast", phMraw, pszFileName);
}

KRT_API uint32_t KRT_MRAW_ImageRead(uint32_t hMraw, uint32_t hImage, int32_t iFrame)
{
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t {
        tKRT_MrawInfo* info = lookUp(hMraw);
        if (!info || !info->hInternalImage || !info->psFile)
            return kBadHandle;
        if (!krt::record(hImage))
            return krt::fail("KRT_MRAW_ImageRead", krt::status(KRT_ERR_INVALID_HANDLE),
                             "Output image does not exist");
        const uint64_t onDisk = framesOnDisk(*info);
        if (onDisk == 0)
            return kShortRead;
        uint64_t n;
        if (iFrame < 0) {
            n = onDisk;
        } else if (iFrame == 0) {
            // The next frame: the one after the frame read last, or where skipping left the place.
            n = nextRead(*info, onDisk);
        } else {
            n = uint64_t(iFrame);
        }
        return readFrameAt(*info, n, hImage);
    });
}

KRT_API uint32_t KRT_MRAW_SkipFrames(uint32_t hMraw, int32_t iFrames)
{
    tKRT_MrawInfo* info = lookUp(hMraw);
    if (!info || !info->psFile)
        return kBadHandle;
    if (!frameStride(*info) || !info->hInternalImage)
        return 0; // a writer's frames go after the frames written, wherever the file stands
    // Whole frames from the frame the next read would give (the last one after the last frame); never before
    // the first frame. The frame held and the record stay as they are.
    const int64_t next = int64_t(nextRead(*info, framesOnDisk(*info))) + iFrames;
    if (next < 1)
        return kBadHandle;
    g_next[hMraw] = uint64_t(next);
    return 0;
}

KRT_API uint32_t KRT_MRAW_GetInfo(uint32_t hMraw, tKRT_MrawInfo* psInfo)
{
    tKRT_MrawInfo* info = lookUp(hMraw);
    if (!info || !psInfo)
        return kBadHandle;
    std::memcpy(psInfo, info, sizeof *psInfo);
    return 0;
}

KRT_API uint32_t KRT_MRAW_SetInfo(uint32_t hMraw, const tKRT_MrawInfo* psInfo)
{
    tKRT_MrawInfo* info = lookUp(hMraw);
    if (!info || !psInfo)
        return kBadHandle;
    // Only what the caller may choose: the stream, image and bookkeeping fields stay the library's.
    krt::LibraryLock lock;
    info->uiTimeStamp = psInfo->uiTimeStamp;
    info->uiUser1 = psInfo->uiUser1;
    info->uiUser2 = psInfo->uiUser2;
    info->uiUser3 = psInfo->uiUser3;
    std::memcpy(info->szText1, psInfo->szText1, sizeof info->szText1);
    std::memcpy(info->szText2, psInfo->szText2, sizeof info->szText2);
    info->uiOwnTimeStamp = psInfo->uiOwnTimeStamp;
    return 0;
}

KRT_API uint32_t KRT_MRAW_Close(uint32_t hMraw)
{
    tKRT_MrawInfo* info = lookUp(hMraw);
    if (!info)
        return kBadHandle;
    krt::LibraryLock lock;
    if (info->hInternalImage)
        KRT_image_destroy(info->hInternalImage);
    info->hInternalImage = 0;
    uint32_t status = 0;
    if (info->psFile && std::fclose(info->psFile) != 0)
        status = krt::fail("KRT_MRAW_Close", krt::status(KRT_ERR_CLOSE_FAILED), "Failed to close file");
    std::memset(info, 0, sizeof *info);
    return status;
}

} // extern "C"
