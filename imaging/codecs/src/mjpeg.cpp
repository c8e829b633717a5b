// MJPEG sequence files: JPEG frames of one size, each with an information block in a COM segment; the first
// frame a whole interchange stream without DHT, every later one COM, SOS, scan and EOI. Handles 1 to 8.
#include "jpeg_internal.h"
#include "krt_mjpeg.h"
#include "output_guard.h"
#include "vh_recording_file.h"
#include "whole_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint32_t kBadHandle = krt::status(KRT_ERR_BAD_PARAMETER);
constexpr uint32_t kMemory = krt::status(KRT_ERR_MEMORY);
constexpr uint32_t kDamaged = krt::status(KRT_ERR_UNEXPECTED);
constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kLaterFrameBytes = 304;

static_assert(sizeof(void*) != 4 || sizeof(tKRT_MjpegInfo) == 916, "MJPEG record layout");

// Where a frame lies in its file.
struct FrameEntry {
    uint64_t com = 0;  // position of its FF FE
    uint64_t data = 0; // first scan byte
    uint32_t length = 0;
};

struct HandleState {
    std::vector<FrameEntry> frames; // reader: every frame of the file
    uint32_t loaded = 0;            // reader: frame held in buffer 0 (1-based), 0 before any
    uint64_t next = 1;              // reader: place of the next read, 1-based; may lie past the last frame
    uint32_t previousSize = 0;      // writer: bytes of the frame written last
    uint64_t end = 0;               // writer: bytes of the frames written whole
    bool frameLost = false;         // writer: a frame failed to reach the file
    bool torn = false;              // writer: part of that frame could not be cut off the file
    bool cut = false; // reader: the file ends inside a frame, or in zeros that never reached the disk
};

tKRT_MjpegInfo g_info[KRT_MJPEG_MAX_HANDLES + 1];
HandleState g_state[KRT_MJPEG_MAX_HANDLES + 1];

tKRT_MjpegInfo* lookUp(uint32_t handle)
{
    if (handle == 0 || handle > KRT_MJPEG_MAX_HANDLES || !g_info[handle].uiInUse)
        return nullptr;
    return &g_info[handle];
}

// A frame of a sequence carries no Huffman tables (after the first, no headers at all): its reader decodes
// every scan with the default tables, and a scan coded with others would be read as damaged data.
uint32_t requireDefaultHuffmanTables(const char* routine, const tKRT_Image& image)
{
    if (krtjpeg::holdsDefaultHuffmanTables(*image.psJpeg))
        return 0;
    return krt::fail(routine, kUnsupported, "Huffman tables other than the default ones (a sequence frame carries none)");
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Takes a free handle (under the library lock): its number, or 0 when none is free.
uint32_t allocate(const char* name)
{
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_MJPEG_MAX_HANDLES; ++h) {
        if (g_info[h].uiInUse)
            continue;
        g_info[h] = tKRT_MjpegInfo{};
        g_info[h].uiHandle = h;
        g_info[h].psSelf = &g_info[h];
        g_info[h].uiInUse = 1;
        std::strncpy(g_info[h].szFileName, name ? name : "", sizeof g_info[h].szFileName - 1);
        g_state[h] = HandleState{};
        return h;
    }
    return 0;
}

void release(uint32_t h)
{
    tKRT_MjpegInfo& info = g_info[h];
    if (info.hJpeg) {
        KRT_JPEG_file_close(info.hJpeg);
        KRT_image_set_flags(info.hJpeg, KRT_FLAG_LOCKED, 0);
        KRT_image_destroy(info.hJpeg);
    }
    std::free(info.apBuffer[0]);
    std::free(info.apBuffer[1]);
    krt::LibraryLock lock;
    info = tKRT_MjpegInfo{};
    g_state[h] = HandleState{};
}

uint32_t allocateBuffers(tKRT_MjpegInfo& info, uint64_t size, const char* routine)
{
    if (size > 0x7FFFFFFFu)
        return krt::fail(routine, kMemory, "Failed to allocate JPEG memory buffer");
    info.uiBufferSize = uint32_t(size);
    for (uint32_t i = 0; i < 2; ++i) {
        info.apBuffer[i] = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (!info.apBuffer[i])
            return krt::fail(routine, kMemory | i, "Failed to allocate JPEG memory buffer");
    }
    return 0;
}

uint64_t fileSize(FILE* file)
{
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool readAt(FILE* file, uint64_t at, uint8_t* out, size_t n)
{
    return fseeko(file, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, n, file) == n;
}

// Whether the bytes from `from` to `to` are entropy-coded data alone: every FF in them stuffed (FF 00), a
// restart marker or fill before another FF. A frame's end (EOI) or a further frame's COM block is a marker.
bool onlyScanData(FILE* file, uint64_t from, uint64_t to)
{
    uint8_t chunk[16384];
    bool afterFF = false;
    for (uint64_t at = from; at < to;) {
        const size_t n = size_t(std::min<uint64_t>(to - at, sizeof chunk));
        if (!readAt(file, at, chunk, n))
            return false;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = chunk[i];
            if (afterFF && b != 0x00 && b != 0xFF && (b < 0xD0 || b > 0xD7))
                return false;
            afterFF = b == 0xFF;
        }
        at += n;
    }
    return true;
}

// Where the file's data ends: after its last byte other than zero. A crash on a file system that gives a
// file its blocks late leaves the file longer than what reached the disk, the rest reading as zeros; a
// recording's own bytes end with a frame's EOI, never with a zero.
uint64_t endOfData(FILE* file, uint64_t size)
{
    uint8_t chunk[16384];
    for (uint64_t end = size; end > 0;) {
        const size_t n = size_t(std::min<uint64_t>(end, sizeof chunk));
        if (!readAt(file, end - n, chunk, n))
            return size;
        for (size_t i = n; i > 0; --i)
            if (chunk[i - 1] != 0)
                return end - n + i;
        end -= n;
    }
    return 0;
}

// Index of every frame: frame 1 from its headers, later frames from their COM blocks; every length is checked
// against the file and the frame buffer. A later frame that the file ends inside (its writer was killed, or
// its disk was full, while it wrote) ends the index: every whole frame before it stays readable. A length
// made too large by damage looks the same at first sight, so a frame counts as torn only when it is the
// file's tail: its block agrees with itself and with the frame before, and nothing but the start of its
// scan follows its headers (a torn frame has no EOI, and no frame comes after it). Zeros at the end of the
// file are what never reached the disk: the index ends where they begin, as if the file were cut there.
uint32_t indexFrames(tKRT_MjpegInfo& info, HandleState& state, FILE* file, uint64_t firstData)
{
    static const char* const kName = "KRT_MJPEG_Open";
    static const uint8_t kBlockStart[4] = {0xFF, 0xFE, 0x01, 0x2A};
    static const char* const kDamagedLength = "Frame data runs past the file or the frame buffer";
    const uint64_t size = endOfData(file, fileSize(file));
    state.cut = size != fileSize(file);
    if (firstData > size || firstData > (1u << 20))
        return krt::fail(kName, kDamaged, "Unexpected end of file");
    std::vector<uint8_t> head(static_cast<size_t>(firstData));
    if (!readAt(file, 0, head.data(), head.size()))
        return krt::fail(kName, kDamaged, "Unexpected end of file");
    uint64_t com = 0;
    for (size_t i = 2; i + 4 + KRT_MJPEG_BLOCK_BYTES <= head.size(); ++i)
        if (std::equal(kBlockStart, kBlockStart + 4, &head[i])) {
            com = i;
            break;
        }
    if (!com)
        return krt::fail(kName, kDamaged, "No MJPEG information block in the first frame");
    FrameEntry entry{com, firstData, KRT_mget_ui32m(&head[size_t(com) + 4 + 4])};
    // Whether the entry's block agrees with itself and with the frame before: a later frame's forward
    // distance is its own size (data length + 304), its backward distance the size of the frame before.
    bool agrees = false;
    for (;;) {
        if (entry.data + entry.length + 2 > size) {
            if (!state.frames.empty() && agrees && onlyScanData(file, entry.data, size)) {
                state.cut = true; // a torn last frame
                return 0;
            }
            return krt::fail(kName, kDamaged, kDamagedLength);
        }
        if (entry.length > info.uiBufferSize)
            return krt::fail(kName, kDamaged, kDamagedLength);
        uint8_t eoi[2];
        if (!readAt(file, entry.data + entry.length, eoi, 2) || eoi[0] != 0xFF || eoi[1] != 0xD9)
            return krt::fail(kName, kDamaged | (eoi[0] != 0xFF ? eoi[0] : eoi[1]), "Expecting EOI marker");
        // A length that disagrees with the block could end at a later frame's EOI, taking that frame in:
        // the data it spans must hold no frame end. (Frame 1 has no forward distance to agree with.)
        if (!agrees && !onlyScanData(file, entry.data, entry.data + entry.length))
            return krt::fail(kName, kDamaged, kDamagedLength);
        state.frames.push_back(entry);
        const uint64_t next = entry.data + entry.length + 2;
        if (next == size)
            return 0;
        uint8_t later[kLaterFrameBytes - 2];
        const size_t present = size_t(std::min<uint64_t>(size - next, sizeof later));
        if (!readAt(file, next, later, present))
            return krt::fail(kName, kDamaged, "Unexpected end of file");
        if (present < sizeof later) {
            // Too short for a frame's headers: the torn start of one, or damage.
            if (std::equal(later, later + std::min<size_t>(present, 4), kBlockStart)) {
                state.cut = true;
                return 0;
            }
            return krt::fail(kName, kDamaged, "Expecting COM and SOS markers");
        }
        if (!std::equal(later, later + 4, kBlockStart) || later[300] != 0xFF || later[301] != 0xDA)
            return krt::fail(kName, kDamaged, "Expecting COM and SOS markers");
        // The size of the frame before: frame 1's from the file's SOI.
        const uint64_t previousSize = next - (state.frames.size() == 1 ? 0 : entry.com);
        entry = FrameEntry{next, next + 302, KRT_mget_ui32m(&later[8])};
        agrees = KRT_mget_ui32m(&later[4 + 16]) == uint64_t(entry.length) + kLaterFrameBytes &&
                 KRT_mget_ui32m(&later[4 + 28]) == previousSize;
    }
}

// Loads frame n (1-based) into buffer 0 and its block into the record.
uint32_t loadFrame(tKRT_MjpegInfo& info, HandleState& state, uint32_t n)
{
    static const char* const kName = "KRT_MJPEG_ImageRead";
    const FrameEntry& e = state.frames[n - 1];
    state.loaded = 0; // a read that fails part-way leaves no frame whole in the buffer
    FILE* file = KRT_JPEG_get_file_ptr(info.hJpeg);
    uint8_t eoi[2] = {0, 0};
    if (!file || !readAt(file, e.com + 4, info.aucBlock, KRT_MJPEG_BLOCK_BYTES) ||
        !readAt(file, e.data, info.apBuffer[0], e.length) || std::fread(eoi, 1, 2, file) != 2)
        return krt::fail(kName, kDamaged, "Unexpected end of file");
    if (eoi[0] != 0xFF)
        return krt::fail(kName, kDamaged | eoi[0], "Expecting 0xFF marker");
    if (eoi[1] != 0xD9)
        return krt::fail(kName, kDamaged | eoi[1], "Expecting EOI marker");
    KRT_MJPEG_CommentStringParse(&info);
    info.uiDataLength = e.length; // the index's length, checked against the buffer
    info.auiBufferBytes[0] = e.length;
    state.loaded = n;
    return 0;
}

// The frame a read of the next frame gives: the one at the reader's place, the last one past the last frame.
uint32_t nextRead(const HandleState& state)
{
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(state.next, 1), state.frames.size()));
}

// Takes a handle with its JPEG image for a file: the handle, or 0 with the failure in status.
uint32_t openHandle(const char* routine, uint32_t* handle, const char* name, uint32_t& status)
{
    status = 0;
    if (!handle || !name) {
        status = krt::fail(routine, kBadHandle, "No handle or file name");
        return 0;
    }
    const uint32_t h = allocate(name);
    if (!h) {
        status = krt::fail(routine, krt::status(KRT_ERR_OUT_OF_HANDLES, 9), "Run out of MJPEG handles");
        return 0;
    }
    const uint32_t jpeg = KRT_JPEG_image_create();
    if (jpeg > 0xFFFF) {
        release(h);
        status = jpeg;
        return 0;
    }
    g_info[h].hJpeg = jpeg;
    return h;
}

} // namespace

void krt::releaseMjpegImages()
{
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_MJPEG_MAX_HANDLES; ++h)
        if (g_info[h].uiInUse)
            KRT_MJPEG_Close(h);
}

extern "C" {

KRT_API uint32_t KRT_MJPEG_InitLibrary(void)
{
    krt::LibraryLock lock;
    for (uint32_t h = 1; h <= KRT_MJPEG_MAX_HANDLES; ++h) {
        g_info[h] = tKRT_MjpegInfo{};
        g_state[h] = HandleState{};
    }
    return 0;
}

KRT_API uint32_t KRT_MJPEG_CommentStringGenerate(tKRT_MjpegInfo* psInfo)
{
    if (!psInfo)
        return kBadHandle;
    const uint32_t numbers[10] = {psInfo->uiFrameNumber, psInfo->uiDataLength, psInfo->uiTimeStamp,
                                  psInfo->uiCallerValue, psInfo->uiForward,    psInfo->uiUser1,
                                  psInfo->uiUser2,       psInfo->uiBackward,   psInfo->uiUser3,
                                  psInfo->uiUser4};
    for (int i = 0; i < 10; ++i)
        KRT_mput_ui32m(psInfo->aucBlock + 4 * i, numbers[i]);
    std::memcpy(psInfo->aucBlock + 40, psInfo->szText1, KRT_MJPEG_TEXT);
    std::memcpy(psInfo->aucBlock + 168, psInfo->szText2, KRT_MJPEG_TEXT);
    return 0;
}

KRT_API uint32_t KRT_MJPEG_CommentStringParse(tKRT_MjpegInfo* psInfo)
{
    if (!psInfo)
        return kBadHandle;
    uint32_t* numbers[10] = {&psInfo->uiFrameNumber, &psInfo->uiDataLength, &psInfo->uiTimeStamp,
                             &psInfo->uiCallerValue, &psInfo->uiForward,    &psInfo->uiUser1,
                             &psInfo->uiUser2,       &psInfo->uiBackward,   &psInfo->uiUser3,
                             &psInfo->uiUser4};
    for (int i = 0; i < 10; ++i)
        *numbers[i] = KRT_mget_ui32m(psInfo->aucBlock + 4 * i);
    std::memcpy(psInfo->szText1, psInfo->aucBlock + 40, KRT_MJPEG_TEXT);
    std::memcpy(psInfo->szText2, psInfo->aucBlock + 168, KRT_MJPEG_TEXT);
    psInfo->szText1[KRT_MJPEG_TEXT - 1] = '\0';
    psInfo->szText2[KRT_MJPEG_TEXT - 1] = '\0';
    return 0;
}

KRT_API uint32_t KRT_MJPEG_BufferWrite(uint32_t hJpeg, uint8_t* pBuffer, uint32_t* puiLength,
                                       const uint8_t* pBlock)
{
    tKRT_Image* img = krt::record(hJpeg);
    if (!img || !img->psJpeg)
        return krt::fail("KRT_MJPEG_BufferWrite", krtjpeg::kNotJpeg, "Not a JPEG image");
    if (!pBuffer || !puiLength || !pBlock)
        return krt::fail("KRT_MJPEG_BufferWrite", kBadHandle, "No buffer to write to");
    if (uint32_t st = krtjpeg::requireHeldData("KRT_MJPEG_BufferWrite", *img))
        return st;
    if (uint32_t st = requireDefaultHuffmanTables("KRT_MJPEG_BufferWrite", *img))
        return st;
    const Tjpeg& j = *img->psJpeg;
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    out.insert(out.end(), {0xFF, 0xFE, 0x01, 0x2A});
    out.insert(out.end(), pBlock, pBlock + KRT_MJPEG_BLOCK_BYTES);
    const std::vector<int> tables = krtjpeg::writtenQuantisationTables(*img);
    out.insert(out.end(), {0xFF, 0xDB});
    put16(out, uint32_t(2 + 65 * tables.size()));
    for (const int t : tables) {
        out.push_back(uint8_t(t));
        out.insert(out.end(), j.aaucQ[t], j.aaucQ[t] + 64);
    }
    const uint32_t n = krtjpeg::pictureComponents(*img);
    out.insert(out.end(), {0xFF, 0xC0});
    put16(out, 8 + 3 * n);
    out.push_back(uint8_t(j.uiPrecision));
    put16(out, img->uiHeight);
    put16(out, img->uiWidth);
    out.push_back(uint8_t(n));
    for (uint32_t c = 0; c < n; ++c)
        out.insert(out.end(),
                   {uint8_t(c + 1), uint8_t((j.auiH[c] << 4) | (j.auiV[c] & 15)), uint8_t(j.auiTq[c])});
    out.insert(out.end(), {0xFF, 0xDA});
    put16(out, 6 + 2 * n);
    out.push_back(uint8_t(n));
    for (uint32_t c = 0; c < n; ++c)
        out.insert(out.end(), {uint8_t(c + 1), uint8_t(c ? 0x11 : 0x00)});
    out.insert(out.end(), {j.ucSs, j.ucSe, j.ucApprox});
    if (j.uiDataLength && j.pData)
        out.insert(out.end(), j.pData, j.pData + j.uiDataLength);
    out.insert(out.end(), {0xFF, 0xD9});
    std::memcpy(pBuffer, out.data(), out.size());
    *puiLength = uint32_t(out.size());
    return 0;
}

KRT_API uint32_t KRT_MJPEG_Create(uint32_t* puiHandle, const char* pszFileName, uint32_t uiCallerValue,
                                  uint32_t uiCallerWord)
{
    static const char* const kName = "KRT_MJPEG_Create";
    uint32_t status;
    const uint32_t h = openHandle(kName, puiHandle, pszFileName, status);
    if (!h)
        return status;
    tKRT_MjpegInfo& info = g_info[h];
    const uint32_t jpeg = info.hJpeg;
    info.uiCallerValue = uiCallerValue;
    info.uiCallerWord = uiCallerWord;
    KRT_JPEG_set_default_H_tables(jpeg);
    info.pFile = vhfile::OpenRecordingStream(pszFileName);
    if (!info.pFile) {
        const std::string failure = std::string("Failed to create file: ") + std::strerror(errno);
        // The handle goes back: failed creates would otherwise use up the table for good.
        release(h);
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED), failure.c_str());
    }
    *puiHandle = h;
    return 0;
}

KRT_API uint32_t KRT_MJPEG_ImageWrite(uint32_t uiHandle, uint32_t hJpeg)
{
    static const char* const kName = "KRT_MJPEG_ImageWrite";
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    if (!info || !info->pFile)
        return kBadHandle;
    tKRT_Image* img = krt::record(hJpeg);
    if (!img || !img->psJpeg)
        return krt::fail(kName, krtjpeg::kNotJpeg, "Not a JPEG image");
    if (uint32_t st = krtjpeg::requireClaimedData(kName, *img))
        return st;
    if (uint32_t st = requireDefaultHuffmanTables(kName, *img))
        return st;
    HandleState& state = g_state[uiHandle];
    if (!info->apBuffer[0]) {
        const uint64_t size = uint64_t(img->uiBytesPerLine) * img->uiStripLines + 10000;
        if (uint32_t st = allocateBuffers(*info, size, kName))
            return st;
        info->uiWidth = img->uiWidth;
        info->uiHeight = img->uiHeight;
        info->uiIsColour = img->psJpeg->uiScanComponents == 3;
    }
    const uint32_t length = img->psJpeg->uiDataLength;
    if (uint64_t(length) + 1024 > info->uiBufferSize)
        return krt::fail(kName, kMemory | (length & 0xFFFF),
                         "Internal: KRT_MJPEG_DATA_BUFFER_SIZE not large enough.");
    if (length && !img->psJpeg->pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    info->uiBufferIndex ^= 1;
    uint8_t* buffer = info->apBuffer[info->uiBufferIndex];
    if (!info->uiOwnTimeStamp)
        info->uiTimeStamp = uint32_t(std::time(nullptr));
    const bool first = info->uiNumFrames == 0;
    info->uiFrameNumber = info->uiNumFrames + 1;
    info->uiDataLength = length;
    info->uiForward = first ? 0 : length + kLaterFrameBytes;
    info->uiBackward = first ? 0 : state.previousSize;
    KRT_MJPEG_CommentStringGenerate(info);
    uint32_t size = 0;
    if (first) {
        // The first frame's headers come from the image written; they must fit the spare 1024 bytes.
        KRT_MJPEG_BufferWrite(hJpeg, buffer, &size, info->aucBlock);
    } else {
        buffer[0] = 0xFF;
        buffer[1] = 0xFE;
        buffer[2] = 0x01;
        buffer[3] = 0x2A;
        std::memcpy(buffer + 4, info->aucBlock, KRT_MJPEG_BLOCK_BYTES);
        buffer[300] = 0xFF;
        buffer[301] = 0xDA;
        if (length)
            std::memcpy(buffer + 302, img->psJpeg->pData, length);
        buffer[302 + length] = 0xFF;
        buffer[303 + length] = 0xD9;
        size = length + kLaterFrameBytes;
    }
    info->auiBufferBytes[info->uiBufferIndex] = size;
    // Each frame reaches the file at once, through the stream's descriptor so that none of it waits in a
    // buffer: a program that ends without closing keeps what it wrote. A frame that fails part-way (a full
    // disk) is cut off again, so that the file ends with the last whole frame and a later frame, whose
    // backward distance is that frame's size, follows it.
    const krt::Appended appended =
        state.torn ? krt::Appended::Torn : krt::appendWhole(fileno(info->pFile), state.end, {{buffer, size}});
    if (appended != krt::Appended::Whole) {
        // Where the cut failed, a later frame would leave the rest of the torn one behind it.
        state.frameLost = true;
        state.torn = appended == krt::Appended::Torn;
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), "Failed to write file");
    }
    state.end += size;
    state.previousSize = size;
    info->uiNumFrames += 1;
    return 0;
}

KRT_API uint32_t KRT_MJPEG_Open(uint32_t* puiHandle, const char* pszFileName)
{
    static const char* const kName = "KRT_MJPEG_Open";
    uint32_t status;
    const uint32_t h = openHandle(kName, puiHandle, pszFileName, status);
    if (!h)
        return status;
    tKRT_MjpegInfo& info = g_info[h];
    const uint32_t jpeg = info.hJpeg;
    KRT_image_set_infilename(jpeg, pszFileName);
    uint32_t st = KRT_JPEG_file_open(jpeg);
    FILE* file = KRT_JPEG_get_file_ptr(jpeg);
    if (!st && (!file || KRT_image_get_parameter(jpeg, KRT_PARAM_TYPE) == KRT_NO_TYPE))
        st = krt::fail(kName, kDamaged, "No frame in the file");
    if (st) {
        release(h);
        return st;
    }
    info.pFile = file;
    info.uiWidth = KRT_get_width(jpeg);
    info.uiHeight = KRT_get_height(jpeg);
    info.uiIsColour = KRT_JPEG_get_parameter(jpeg, KRT_JPEG_PARAM_SCAN_COMPONENTS) == 3;
    // No frame holds more than the file: the buffers need not be larger.
    const uint64_t frameBytes =
        std::min<uint64_t>(uint64_t(info.uiWidth) * info.uiHeight * 3, fileSize(file)) + 10000;
    if ((st = allocateBuffers(info, frameBytes, kName)) ||
        (st =
             indexFrames(info, g_state[h], file, KRT_JPEG_get_parameter(jpeg, KRT_JPEG_PARAM_DATA_OFFSET))) ||
        (st = loadFrame(info, g_state[h], 1))) {
        release(h);
        return st;
    }
    g_state[h].next = 2;
    info.uiNumFrames = uint32_t(g_state[h].frames.size());
    // The whole frames of a cut file are read; the report says that the file is not whole.
    if (g_state[h].cut)
        krt::fail(kName, kDamaged, "MJPEG file is cut short: its last frame is incomplete");
    *puiHandle = h;
    return 0;
}

static uint32_t readFrameInto(uint32_t uiHandle, uint32_t hImage, int32_t iFrame)
{
    static const char* const kName = "KRT_MJPEG_ImageRead";
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    HandleState& state = g_state[uiHandle];
    if (!info || state.frames.empty())
        return kBadHandle;
    tKRT_Image* img = krt::record(hImage);
    if (!img || !img->psJpeg)
        return krt::fail(kName, krtjpeg::kNotJpeg, "Not a JPEG image");
    const krt::FixedBufferCall call({img}); // the room noted before the image is described for the frame
    krt::DescriptionGuard guard(img);       // a refused read leaves the image as it was
    const uint32_t count = uint32_t(state.frames.size());
    uint32_t target;
    if (iFrame < -1)
        target = 1;
    else if (iFrame == -1 || uint32_t(iFrame) > count)
        target = count;
    else if (iFrame == 0)
        target = nextRead(state);
    else
        target = uint32_t(iFrame);
    // Buffer 0 still holds the frame loaded last whatever skips have moved since: only that frame is there.
    const bool loaded = target == state.loaded;
    if (!loaded)
        if (uint32_t st = loadFrame(*info, state, target))
            return st;
    // A frame this read loaded counts as loaded once the caller's image holds it: a read refused (for room,
    // as a rule) leaves it to be read again, and the retry reports the last frame as a first read does.
    struct Uncount {
        HandleState& state;
        bool armed;
        ~Uncount()
        {
            if (armed)
                state.loaded = 0;
        }
    } uncount{state, !loaded};
    // The caller's image gets the description, the tables and its own copy of the frame's scan.
    if (uint32_t st = KRT_image_copy_parameters(info->hJpeg, hImage))
        return st;
    KRT_JPEG_set_default_H_tables(hImage);
    // The image's compressed data go only once the frame will take their place: a caller's locked buffer
    // stays and must hold the frame, any other image is given a buffer of the frame's size.
    const uint32_t length = info->auiBufferBytes[0];
    Tjpeg& j = *img->psJpeg;
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail("KRT_JPEG_malloc_N_bytes_data", st, "Corrupt image");
    if ((img->uiFlags & KRT_FLAG_LOCKED) && j.pData && !krtjpeg::libraryData(*img, j.pData) &&
        uint64_t(length) + 2 > krtjpeg::dataCapacity(*img))
        return krt::fail(kName, krtjpeg::kBufferFull, "JPEG data buffer too small");
    KRT_JPEG_free_data(hImage);
    if (uint32_t st = KRT_JPEG_malloc_N_bytes_data(hImage, length + 2))
        return st;
    if (length + 2 > krtjpeg::dataCapacity(*img))
        return krt::fail(kName, krtjpeg::kBufferFull, "JPEG data buffer too small");
    std::memcpy(j.pData, info->apBuffer[0], length);
    j.pData[length] = 0xFF;
    j.pData[length + 1] = 0xD9;
    j.pCurrent = j.pData;
    j.uiDataLength = length;
    j.pFile = nullptr;
    img->uiNumFrames = 1;
    krt::claimCompressed(*img);
    state.next = uint64_t(target) + 1;
    uncount.armed = false;
    guard.done();
    return !loaded && target == count ? 1 : 0;
}

KRT_API uint32_t KRT_MJPEG_ImageRead(uint32_t uiHandle, uint32_t hImage, int32_t iFrame)
{
    // A refused read leaves the image as it was: its description and its compressed data's record too. A
    // read of the last frame answers 1, a success.
    uint32_t result = 0;
    const uint32_t st = krt::keepOnRefusal({hImage}, {hImage}, [&] {
        result = readFrameInto(uiHandle, hImage, iFrame);
        return result > 0xFFFF ? result : 0u;
    });
    return st ? st : result;
}

KRT_API uint32_t KRT_MJPEG_ScanForwards(uint32_t uiHandle, uint32_t uiCount)
{
    return KRT_MJPEG_SkipForwards(uiHandle, uiCount);
}

KRT_API uint32_t KRT_MJPEG_ScanBackwards(uint32_t uiHandle, uint32_t uiCount)
{
    return KRT_MJPEG_SkipBackwards(uiHandle, uiCount);
}

// Skipping moves the place of the next read by whole frames, counted from the frame that read would give
// (the last one after the last frame), never past the last frame or before the first; the frame loaded stays
// loaded and the record keeps describing it.
KRT_API uint32_t KRT_MJPEG_SkipForwards(uint32_t uiHandle, uint32_t uiCount)
{
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    HandleState& state = g_state[uiHandle];
    if (!info || state.frames.empty())
        return kBadHandle;
    state.next = std::min<uint64_t>(state.frames.size(), uint64_t(nextRead(state)) + uiCount);
    return 0;
}

KRT_API uint32_t KRT_MJPEG_SkipBackwards(uint32_t uiHandle, uint32_t uiCount)
{
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    HandleState& state = g_state[uiHandle];
    if (!info || state.frames.empty())
        return kBadHandle;
    state.next = uint64_t(std::max<int64_t>(1, int64_t(nextRead(state)) - int64_t(uiCount)));
    return 0;
}

KRT_API uint32_t KRT_MJPEG_GetInfo(uint32_t uiHandle, tKRT_MjpegInfo* psInfo)
{
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    if (!info || !psInfo)
        return kBadHandle;
    std::memcpy(psInfo, info, sizeof *info);
    return 0;
}

KRT_API uint32_t KRT_MJPEG_SetInfo(uint32_t uiHandle, const tKRT_MjpegInfo* psInfo)
{
    krt::LibraryLock lock;
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    if (!info || !psInfo)
        return kBadHandle;
    // Only the caller's fields: the stream, image and buffers stay the library's.
    info->uiCallerWord = psInfo->uiCallerWord;
    info->uiTimeStamp = psInfo->uiTimeStamp;
    info->uiCallerValue = psInfo->uiCallerValue;
    info->uiUser1 = psInfo->uiUser1;
    info->uiUser2 = psInfo->uiUser2;
    info->uiUser3 = psInfo->uiUser3;
    info->uiUser4 = psInfo->uiUser4;
    info->uiOwnTimeStamp = psInfo->uiOwnTimeStamp;
    std::memcpy(info->szText1, psInfo->szText1, KRT_MJPEG_TEXT);
    std::memcpy(info->szText2, psInfo->szText2, KRT_MJPEG_TEXT);
    info->szText1[KRT_MJPEG_TEXT - 1] = '\0';
    info->szText2[KRT_MJPEG_TEXT - 1] = '\0';
    return 0;
}

KRT_API uint32_t KRT_MJPEG_CopyParams(uint32_t uiFrom, uint32_t uiTo)
{
    tKRT_MjpegInfo* from = lookUp(uiFrom);
    tKRT_MjpegInfo* to = lookUp(uiTo);
    if (!from || !to)
        return kBadHandle;
    to->uiTimeStamp = from->uiTimeStamp;
    to->uiCallerValue = from->uiCallerValue;
    to->uiOwnTimeStamp = from->uiOwnTimeStamp;
    // Each text as a string of at most 128 bytes, the rest of the field zero.
    for (auto [out, in] :
         {std::pair<char*, const char*>{to->szText1, from->szText1}, {to->szText2, from->szText2}}) {
        const size_t n = strnlen(in, KRT_MJPEG_TEXT - 1);
        std::memset(out, 0, KRT_MJPEG_TEXT);
        std::memcpy(out, in, n);
    }
    return 0;
}

// Distances are written with every frame; nothing is left to fill in.
KRT_API uint32_t KRT_MJPEG_IndexesAdd(uint32_t uiHandle)
{
    return lookUp(uiHandle) ? 0 : kBadHandle;
}

KRT_API uint8_t* KRT_MJPEG_GetNextMemoryBuffer(uint32_t uiHandle)
{
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    if (!info)
        return nullptr;
    info->uiBufferIndex ^= 1;
    return info->apBuffer[info->uiBufferIndex];
}

KRT_API uint32_t KRT_MJPEG_Close(uint32_t uiHandle)
{
    tKRT_MjpegInfo* info = lookUp(uiHandle);
    if (!info)
        return kBadHandle;
    uint32_t st = 0;
    // A reader's stream belongs to its JPEG image, which closes it; a writer's is closed here.
    const bool writer =
        g_state[uiHandle].frames.empty() && info->pFile && info->pFile != KRT_JPEG_get_file_ptr(info->hJpeg);
    if (writer && std::fclose(info->pFile) != 0)
        st = krt::fail("KRT_MJPEG_Close", krt::status(KRT_ERR_CLOSE_FAILED), "Failed to close file");
    else if (writer && g_state[uiHandle].frameLost)
        st = krt::fail("KRT_MJPEG_Close", krt::status(KRT_ERR_CLOSE_FAILED),
                       "A frame failed to be written: the file holds the frames written whole");
    info->pFile = nullptr;
    release(uiHandle);
    return st;
}

KRT_API uint32_t KRT_MJPEG_DEBUG_DumpData(const tKRT_MjpegInfo*, const char*)
{
    return 0;
}

} // extern "C"
