// The JPEG sub-record: creation, quality factor and quantisation tables, default Huffman tables, frame
// set-up, accessors, and the compressed-data buffers (allocation, freeing, copies, sequence append and
// compaction).
#include "image_view.h"
#include "jpeg_internal.h"
#include "output_guard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>

using namespace krtjpeg;

namespace {

constexpr uint32_t kRange = krt::status(KRT_ERR_BAD_PARAMETER);

uint32_t notJpeg(const char* routine)
{
    return krt::fail(routine, kNotJpeg, "Not a JPEG image");
}

void setQualityTables(Tjpeg& j)
{
    const float s = 16.0f / float(j.uiQuality);
    for (int i = 0; i < 64; ++i) {
        const int n = kZigzag[i];
        int qy = int(float(kBaseLuma[n]) * s + 0.5f);
        int qc = int(float(kBaseChroma[n]) * s + 0.5f);
        qy = qy < 1 ? 1 : (qy > 255 ? 255 : qy);
        qc = qc < 1 ? 1 : (qc > 255 ? 255 : qc);
        j.aaucQ[0][i] = uint8_t(qy);
        j.aaucQ[1][i] = uint8_t(qc);
        j.aaiReciprocal[0][i] = (qy / 2 + 65536) / qy;
        j.aaiReciprocal[1][i] = (qc / 2 + 65536) / qc;
    }
}

// The selectors of tables 0 (luminance) and 1 (chrominance): the decoders and the writers take each
// component's table from its selector, and a luminance selector left from a stream read earlier would name
// another table than the one the picture is quantised with.
void setTwoTableHeader(Tjpeg& j)
{
    j.uiDqtLength = 132;
    j.uiNumQTables = 2;
    j.auiTq[0] = 0;
    j.auiTq[1] = 1;
    j.auiTq[2] = 1;
    j.uiQDefined |= 3;
}

// Size of the open file of the sub-record (its position kept), -1 when unknown.
int64_t fileLength(FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

} // namespace

namespace krtjpeg {

namespace {
// Compressed-data buffers the library allocated: the library frees them whatever the image's ownership flags
// (which speak of the buffers its callers handed over), and frees no other buffer of an image whose flags say
// the data is not the library's.
std::mutex g_allocatedMutex;
std::unordered_set<uintptr_t> g_allocated; // addresses, compared only, never followed
uintptr_t addressOf(const uint8_t* data)
{
    return reinterpret_cast<uintptr_t>(data);
}
} // namespace

uint32_t newData(const char* routine, const tKRT_Image& image, uint8_t*& buffer, uint32_t& bytes)
{
    uint64_t size;
    if (image.psJpeg->pFile) {
        const int64_t length = fileLength(image.psJpeg->pFile);
        size = length < 0 ? 0 : uint64_t(length);
        size += size & 1;
    } else {
        size = uint64_t(image.uiBytesPerLine) * image.uiStripLines + 10000;
    }
    if (size < 4096)
        size = 4200;
    if (size > 0xFFFFFFF0u)
        return krt::fail(routine, krt::status(KRT_ERR_MEMORY, uint32_t(size)));
    buffer = allocateData(size_t(size));
    if (!buffer)
        return krt::fail(routine, krt::status(KRT_ERR_MEMORY, uint32_t(size)));
    bytes = uint32_t(size);
    return 0;
}

uint8_t* allocateData(size_t bytes)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (buffer) {
        std::lock_guard<std::mutex> lock(g_allocatedMutex);
        g_allocated.insert(addressOf(buffer));
    }
    return buffer;
}

bool libraryData(const tKRT_Image& image, const uint8_t* data)
{
    if (!data)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_allocatedMutex);
        if (g_allocated.count(addressOf(data)))
            return true;
    }
    return !(image.uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) && data != image.pData;
}

void releaseData(const uint8_t* data)
{
    {
        std::lock_guard<std::mutex> lock(g_allocatedMutex);
        g_allocated.erase(addressOf(data));
    }
    std::free(const_cast<uint8_t*>(data));
}

bool growData(Tjpeg& jpeg, uint32_t bytes)
{
    const uintptr_t old = addressOf(jpeg.pData);
    auto* grown = static_cast<uint8_t*>(std::realloc(jpeg.pData, bytes));
    if (!grown)
        return false;
    {
        std::lock_guard<std::mutex> lock(g_allocatedMutex);
        g_allocated.erase(old);
        g_allocated.insert(addressOf(grown));
    }
    if (jpeg.pCurrent == jpeg.pData || !jpeg.pCurrent)
        jpeg.pCurrent = grown;
    jpeg.pData = grown;
    jpeg.uiDataSize = bytes;
    return true;
}

uint32_t dataCapacity(const tKRT_Image& image)
{
    const Tjpeg& j = *image.psJpeg;
    if (j.uiDataSize)
        return j.uiDataSize;
    // The image's own fixed buffer serving as the compressed data (the handle-style images) holds its room.
    if (j.pData && j.pData == image.pData && krt::fixedBuffer(image))
        return uint32_t(std::min<uint64_t>(krt::fixedRoom(image), 0xFFFFFFFFu));
    // A caller's buffer of unknown size holds what the library would have allocated.
    uint64_t size = uint64_t(image.uiBytesPerLine) * image.uiStripLines + 10000;
    return size < 4096 ? 4200 : uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size);
}

uint32_t requireKnownDataSize(const char* routine, const tKRT_Image& image)
{
    const Tjpeg& j = *image.psJpeg;
    // The image's own fixed pixel buffer serving as its compressed data has the room noted for it.
    const bool ownPixels = j.pData && j.pData == image.pData && krt::fixedBuffer(image);
    if (!j.pData || j.uiDataSize || ownPixels)
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_allocatedMutex);
        if (g_allocated.count(addressOf(j.pData)))
            return 0;
    }
    return krt::fail(routine, krt::status(KRT_ERR_NOT_SUPPORTED), "JPEG data buffer of unknown size");
}

uint32_t requireHeldData(const char* routine, const tKRT_Image& image)
{
    const Tjpeg& j = *image.psJpeg;
    if (!j.uiDataLength)
        return 0;
    if (!j.pData)
        return krt::fail(routine, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    uint64_t held = j.uiDataSize;
    if (j.pData == image.pData)
        held = held ? std::min<uint64_t>(held, krt::heldBytes(image)) : krt::heldBytes(image);
    if (held && j.uiDataLength > held)
        return krt::fail(routine, krt::status(KRT_ERR_CORRUPT_IMAGE), "Compressed data beyond its buffer");
    return 0;
}

uint32_t requireClaimedData(const char* routine, const tKRT_Image& image)
{
    if (!(image.uiFlags & KRT_FLAG_JPEG) || !image.psJpeg || !image.psJpeg->uiDataLength)
        return krt::fail(routine, kNotJpeg, "Image holds no JPEG data");
    return requireHeldData(routine, image);
}

} // namespace krtjpeg

extern "C" {

KRT_API uint32_t KRT_JPEG_image_create(void)
{
    const uint32_t handle = KRT_image_create();
    if (handle > 0xFFFF)
        return handle;
    auto* j = static_cast<Tjpeg*>(std::calloc(1, sizeof(Tjpeg)));
    if (!j)
        return krt::fail("KRT_JPEG_image_create", krt::status(KRT_ERR_MEMORY));
    std::memset(j->acComment, ' ', sizeof j->acComment);
    j->uiQuality = 32;
    krt::record(handle)->psJpeg = j;
    return handle;
}

KRT_API uint32_t KRT_JPEG_set_Quality_factor(uint32_t hImage, int32_t iQuality)
{
    static const char* const kName = "KRT_JPEG_set_Quality_factor";
    Tjpeg* j = sub(hImage);
    if (!j)
        return notJpeg(kName);
    if (uint16_t(iQuality - 1) >= 400)
        return krt::fail(kName, kRange, "Q factor of range");
    j->uiQuality = uint16_t(iQuality);
    return 0;
}

KRT_API uint32_t KRT_JPEG_set_Quantization_factor(uint32_t hImage, int32_t iFactor)
{
    static const char* const kName = "KRT_JPEG_set_Quantization_factor";
    Tjpeg* j = sub(hImage);
    if (!j)
        return notJpeg(kName);
    if (uint16_t(iFactor - 2) > 798)
        return krt::fail(kName, kRange, "Q factor of range");
    j->uiQuality = uint16_t(int((50.0f / float(iFactor)) * 16.0f));
    return 0;
}

KRT_API uint32_t KRT_JPEG_make_Q_tables(uint32_t hImage)
{
    Tjpeg* j = sub(hImage);
    if (!j)
        return notJpeg("KRT_JPEG_make_Q_tables");
    setQualityTables(*j);
    setTwoTableHeader(*j);
    return 0;
}

KRT_API uint32_t KRT_JPEG_Q_table_to_zero(uint32_t hImage)
{
    Tjpeg* j = sub(hImage);
    if (!j)
        return notJpeg("KRT_JPEG_make_Q_tables_zero");
    std::memset(j->aaucQ[0], 0, 2 * 64);
    std::memset(j->aaiReciprocal, 0, sizeof j->aaiReciprocal);
    setTwoTableHeader(*j);
    return 0;
}

KRT_API uint32_t KRT_JPEG_ConvertToMonoYUV(uint32_t hImage)
{
    Tjpeg* j = sub(hImage);
    if (!j)
        return notJpeg("KRT_JPEG_ConvertToMonoYUV");
    // The chroma components are dequantised with the table they name: they are pointed at a zeroed table
    // that the luminance does not name (table 1, else 2), so that the luminance keeps its own.
    const int chroma = tableNumber(*j, 0) == 1 ? 2 : 1;
    std::memset(j->aaucQ[chroma], 0, 64);
    j->auiTq[1] = j->auiTq[2] = uint16_t(chroma);
    j->uiQDefined |= uint16_t(1u << chroma);
    return 0;
}

KRT_API uint32_t KRT_JPEG_set_default_H_tables(uint32_t hImage)
{
    Tjpeg* j = sub(hImage);
    if (!j)
        return notJpeg("KRT_JPEG_set_default_H_tables");
    static const uint16_t kIds[4] = {0x00, 0x01, 0x10, 0x11};
    for (int s = 0; s < 4; ++s) {
        const HuffSpec& spec = defaultSpec(s);
        std::memcpy(j->aaucBits[s], spec.bits, 16);
        std::memset(j->aaucValues[s], 0, 256);
        std::memcpy(j->aaucValues[s], spec.values, spec.count);
        j->auiSlot[s] = kIds[s];
    }
    j->auiSlot[4] = KRT_JPEG_EMPTY_SLOT;
    j->uiDhtLength = 416;
    return 0;
}

KRT_API uint32_t KRT_JPEG_set_image(uint32_t hSource, uint32_t hJpeg)
{
    return krt::keepOnRefusal({hJpeg}, {hSource, hJpeg}, [&]() -> uint32_t {
        static const char* const kName = "KRT_JPEG_set_image";
        tKRT_Image* src = krt::record(hSource);
        tKRT_Image* img = krt::record(hJpeg);
        if (!src)
            return krt::fail(kName, kNotJpeg, "Input image does not exist");
        if (!img || !img->psJpeg)
            return notJpeg(kName);
        // The JPEG image is described for the source without being filled: the description is the library's,
        // not its caller's word on the size of a buffer it holds.
        const krt::FixedBufferCall call({img});
        Tjpeg& j = *img->psJpeg;
        j.uiNumQTables = 0;
        img->uiWidth = src->uiWidth;
        img->uiHeight = src->uiHeight;
        img->uiDepth = src->uiDepth;
        img->uiStripLines = src->uiStripLines;
        // Compressed data it held are of the picture it described before, not of the one to be compressed:
        // no length of them is kept under the new description.
        krt::dropCompressedClaim(*img);
        krt::claimCompressed(*img);
        img->uiNumFrames = 1;
        j.uiPrecision = 8;
        if (KRT_image_is_colour(hSource) == 1) {
            KRT_image_set_parameter(hJpeg, KRT_PARAM_TYPE, KRT_YUV422);
            const uint16_t h[3] = {2, 1, 1}, v[3] = {1, 1, 1};
            std::memcpy(j.auiH, h, sizeof h);
            std::memcpy(j.auiV, v, sizeof v);
            j.uiFrameHeaderLength = 17;
            j.uiScanHeaderLength = 12;
            j.uiScanComponents = 3;
        } else {
            KRT_image_set_parameter(hJpeg, KRT_PARAM_TYPE, KRT_Y8);
            const uint16_t h[3] = {1, 0, 0}, v[3] = {1, 0, 0};
            std::memcpy(j.auiH, h, sizeof h);
            std::memcpy(j.auiV, v, sizeof v);
            j.uiFrameHeaderLength = 11;
            j.uiScanHeaderLength = 8;
            j.uiScanComponents = 1;
        }
        j.ucSs = 0;
        j.ucSe = 63;
        j.ucApprox = 0;
        if (uint32_t st = KRT_image_check(hJpeg))
            return krt::fail(kName, st, "Corrupt image - probably an internal error");
        return 0;
    });
}

KRT_API uint32_t KRT_JPEG_get_parameter(uint32_t hImage, uint32_t uiId)
{
    static const char* const kName = "KRT_JPEG_get_parameter";
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail(kName, kNotJpeg);
    if (!img->psJpeg)
        return notJpeg(kName);
    switch (uint16_t(uiId)) {
    case KRT_JPEG_PARAM_SCAN_COMPONENTS:
        return img->psJpeg->uiScanComponents;
    case KRT_JPEG_PARAM_DATA_OFFSET:
        return img->psJpeg->uiDataOffset;
    case KRT_JPEG_PARAM_NUM_QTABLES:
        return img->psJpeg->uiNumQTables;
    default:
        return krt::fail(kName, kRange, "Unknown parameter");
    }
}

KRT_API FILE* KRT_JPEG_get_file_ptr(uint32_t hImage)
{
    Tjpeg* j = sub(hImage);
    return j ? j->pFile : nullptr;
}

KRT_API uint32_t KRT_JPEG_set_file_ptr(uint32_t hImage, FILE* pFile)
{
    static const char* const kName = "KRT_JPEG_set_file_ptr";
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail(kName, kNotJpeg);
    if (!img->psJpeg)
        return notJpeg(kName);
    img->psJpeg->pFile = pFile;
    return 0;
}

KRT_API uint32_t KRT_JPEG_malloc_N_bytes_data(uint32_t hImage, uint32_t uiBytes)
{
    static const char* const kName = "KRT_JPEG_malloc_N_bytes_data";
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_Image* img = krt::record(hImage);
    if (!img->psJpeg)
        return notJpeg(kName);
    Tjpeg& j = *img->psJpeg;
    if ((img->uiFlags & KRT_FLAG_LOCKED) && j.pData)
        return 0;
    auto* buffer = allocateData(uiBytes);
    if (!buffer)
        return krt::fail(kName, krt::status(KRT_ERR_MEMORY, uiBytes));
    // A buffer still held is the library's own (callers free the data first); it would otherwise leak.
    if (libraryData(*img, j.pData))
        releaseData(j.pData);
    j.pData = buffer;
    j.uiDataSize = uiBytes ? uiBytes : 1; // what it holds: 0 would say "a caller's buffer of unknown size"
    return 0;
}

KRT_API uint32_t KRT_JPEG_Q_table_print(uint32_t hImage)
{
    return sub(hImage) ? 0 : notJpeg("KRT_JPEG_make_Q_tables");
}

KRT_API uint32_t KRT_print_Huffman_tables(uint32_t hImage)
{
    static const char* const kName = "KRT_print_Huffman_tables";
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail(kName, kNotJpeg);
    if (!img->psJpeg)
        return krt::fail(kName, kNotJpeg | 1, "Not a JPEG type image");
    return 0;
}

// One routine that does nothing, exported under four names.
KRT_API uint32_t KRT_ImageCheck2(void)
{
    return 0;
}
KRT_API uint32_t KRT_print_jpeg_image(void) __attribute__((alias("KRT_ImageCheck2")));
KRT_API uint32_t KRT_print_cmap(void) __attribute__((alias("KRT_ImageCheck2")));
KRT_API uint32_t KRT_print_image(void) __attribute__((alias("KRT_ImageCheck2")));

// ---- Compressed-data buffers ----

KRT_API uint32_t KRT_JPEG_malloc_data(uint32_t hImage)
{
    static const char* const kName = "KRT_JPEG_malloc_data";
    if (uint32_t st = KRT_image_check(hImage))
        return krt::fail(kName, st, "Corrupt image");
    tKRT_Image* img = krt::record(hImage);
    if (!img->psJpeg)
        return notJpeg(kName);
    Tjpeg& j = *img->psJpeg;
    if ((img->uiFlags & KRT_FLAG_LOCKED) && j.pData)
        return 0;
    krt::LibraryLock lock;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    if (uint32_t st = newData(kName, *img, buffer, size))
        return st;
    if (libraryData(*img, j.pData))
        releaseData(j.pData);
    j.pData = buffer;
    j.uiDataSize = size;
    return 0;
}

KRT_API uint32_t KRT_JPEG_free_data(uint32_t hImage)
{
    tKRT_Image* img = krt::record(hImage);
    if (!img)
        return krt::fail("KRT_image_get_flags", kNotJpeg);
    if (!img->psJpeg)
        return 0;
    krt::LibraryLock lock;
    Tjpeg& j = *img->psJpeg;
    if (libraryData(*img, j.pData)) {
        releaseData(j.pData);
        j.pData = nullptr;
        j.pCurrent = nullptr;
        j.uiDataLength = 0;
        j.uiDataSize = 0;
    }
    return 0;
}

KRT_API uint32_t KRT_JPEG_destroy_Tjpeg(uint32_t hImage)
{
    tKRT_Image* img = krt::record(hImage);
    if (!img || !img->psJpeg)
        return 0;
    if (img->psJpeg->pData)
        KRT_JPEG_free_data(hImage);
    // A file left open by the header reader would otherwise stay open for good.
    if (img->psJpeg->pFile)
        std::fclose(img->psJpeg->pFile);
    std::free(img->psJpeg);
    img->psJpeg = nullptr; // the image is no JPEG image any more: nothing may reach the freed record
    return 0;
}

KRT_API uint32_t KRT_JPEG_copy_parameters(uint32_t hSource, uint32_t hDestination)
{
    Tjpeg* in = sub(hSource);
    Tjpeg* out = sub(hDestination);
    if (!in || !out)
        return krt::fail("KRT_JPEG_copy_parameters", kNotJpeg);
    if (in == out)
        return 0;
    // The destination keeps its own buffer but is described anew with the source's frame and tables: the
    // compressed data left there are no picture of it any more, and the source's length would describe bytes
    // it does not hold. It claims none and holds no length until a call puts compressed data there.
    FILE* file = out->pFile;
    uint8_t* data = out->pData;
    const uint32_t size = out->uiDataSize;
    *out = *in;
    out->pFile = file;
    out->pData = data;
    out->uiDataSize = size;
    krt::dropCompressedClaim(*krt::record(hDestination));
    return 0;
}

KRT_API uint32_t KRT_JPEG_build_image(uint32_t hSource, uint32_t hDestination, uint32_t uiMode)
{
    return krt::keepOnRefusal({hDestination}, {hSource, hDestination}, [&]() -> uint32_t {
        static const char* const kName = "KRT_JPEG_build_image";
        tKRT_Image* in = krt::record(hSource);
        if (!in)
            return krt::fail(kName, kNotJpeg, "Input image does not exist");
        tKRT_Image* out = krt::record(hDestination);
        if (!out)
            return krt::fail(kName, kNotJpeg, "Output image does not exist");
        if (!in->psJpeg || !out->psJpeg)
            return notJpeg(kName);
        if (uint32_t st = KRT_image_check(hSource))
            return krt::fail(kName, st, "Corrupt image");
        if (in->uiStripLines == 0)
            return 0;
        if (uint32_t st = krt::requireDistinct(kName, {hSource}, {hDestination}))
            return st;
        if (uint32_t st = requireHeldData(kName, *in))
            return st;
        const uint32_t length = in->psJpeg->uiDataLength;
        const bool process = uint16_t(uiMode) == KRT_STRIP_PROCESS;
        // Only compressed data the input claims are copied: bytes it does not claim are no picture of it.
        if (process && length && !(in->uiFlags & KRT_FLAG_JPEG))
            return krt::fail(kName, kNotJpeg, "Image holds no JPEG data");
        if (process && length && !in->psJpeg->pData)
            return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
        const krt::FixedBufferCall call({out}); // the room noted before the destination is described anew
        if (uint32_t st = KRT_image_copy_parameters(hSource, hDestination))
            return st;
        // The destination holds the input's compressed data as its picture (the input's claim of them).
        if (in->uiFlags & KRT_FLAG_JPEG)
            krt::claimCompressed(*out);
        out->psJpeg->uiDataLength = 0;
        if (uint32_t st = KRT_image_check(hDestination))
            return krt::fail(kName, st, "Corrupt image");
        out->uiStripLines = out->uiHeight;
        // The destination's new compressed data are had, and measured against the input's, before its old
        // data go: a caller's locked buffer stays in place, any other image gets a buffer of the library's.
        Tjpeg& o = *out->psJpeg;
        const bool inPlace = (out->uiFlags & KRT_FLAG_LOCKED) && o.pData && !libraryData(*out, o.pData);
        Tjpeg fresh = o;
        if (!inPlace)
            if (uint32_t st = newData("KRT_JPEG_malloc_data", *out, fresh.pData, fresh.uiDataSize))
                return st;
        const uint32_t capacity = inPlace ? dataCapacity(*out) : fresh.uiDataSize;
        if (process && length > capacity) {
            if (inPlace || (out->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) ||
                !growData(fresh, length)) {
                if (!inPlace)
                    releaseData(fresh.pData);
                return krt::fail(kName, kBufferFull, "JPEG data buffer too small");
            }
        }
        KRT_image_free_data(hDestination);
        if (!inPlace) {
            if (libraryData(*out, o.pData))
                releaseData(o.pData);
            o.pData = fresh.pData;
            o.uiDataSize = fresh.uiDataSize;
        }
        if (process) {
            if (length)
                std::memcpy(o.pData, in->psJpeg->pData, length);
            o.uiDataLength += length;
            if (in->uiStripLines < in->uiHeight)
                return 0;
        } else if (uint16_t(uiMode) != KRT_STRIP_RESET) {
            return 0;
        }
        o.pCurrent = o.pData;
        if (out->uiFlags & KRT_FLAG_LOCKED)
            return 0;
        return KRT_JPEG_sequence_build(0, hDestination);
    });
}

KRT_API uint32_t KRT_JPEG_sequence_build(uint32_t hSource, uint32_t hDestination)
{
    static const char* const kName = "KRT_JPEG_sequence_build";
    tKRT_Image* out = krt::record(hDestination);
    if (!out || !out->psJpeg)
        return notJpeg(kName);
    Tjpeg& o = *out->psJpeg;
    krt::LibraryLock lock;
    // The data already built are read (copied or appended to) no further than their buffer holds.
    if (uint32_t st = requireHeldData(kName, *out))
        return st;
    if (hSource == 0) {
        // A caller's buffer stays the caller's: a compact copy could never be freed by the library.
        if (out->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED))
            return 0;
        const uint32_t length = o.uiDataLength;
        auto* buffer = allocateData(length);
        if (!buffer)
            return krt::fail(kName, krt::status(KRT_ERR_MEMORY, length));
        if (length)
            std::memcpy(buffer, o.pData, length);
        KRT_JPEG_free_data(hDestination);
        o.pData = buffer;
        o.pCurrent = buffer;
        o.uiDataLength = length;
        o.uiDataSize = length ? length : 1;
        return 0;
    }
    tKRT_Image* in = krt::record(hSource);
    if (!in || !in->psJpeg)
        return notJpeg(kName);
    const Tjpeg& s = *in->psJpeg;
    // Only a frame the source claims is appended: bytes it does not claim are no frame of it.
    if (s.uiDataLength && !(in->uiFlags & KRT_FLAG_JPEG))
        return krt::fail(kName, kNotJpeg, "Image holds no JPEG data");
    if (s.uiDataLength && !s.pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    if (uint32_t st = requireHeldData(kName, *in))
        return st;
    // Growing the destination's buffer would move the data being appended.
    if (uint32_t st = krt::requireDistinct(kName, {hSource}, {hDestination}))
        return st;
    // Frames are appended to the frames the destination claims: bytes it holds without claiming them are no
    // frames of it, and the sequence begins anew over them. Every frame then held is claimed.
    const uint32_t held = (out->uiFlags & KRT_FLAG_JPEG) ? o.uiDataLength : 0;
    const uint64_t need = uint64_t(held) + (held ? 2 : 0) + s.uiDataLength;
    if (need > 0xFFFFFFF0u)
        return krt::fail(kName, kBufferFull, "JPEG data buffer too small");
    if (uint32_t st = requireKnownDataSize(kName, *out))
        return st;
    if (!o.pData || need > dataCapacity(*out)) {
        const bool owned = !(out->uiFlags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED)) || !o.pData;
        const uint64_t grown = need * 3 / 2 + 4096;
        if (!owned || !growData(o, uint32_t(grown > 0xFFFFFFF0u ? need : grown)))
            return krt::fail(kName, kBufferFull, "JPEG data buffer too small");
    }
    o.uiDataLength = held;
    uint8_t* write = o.pData + held;
    if (held) {
        write[0] = 0xFF;
        write[1] = 0xD0;
        write += 2;
        o.uiDataLength += 2;
    }
    if (s.uiDataLength)
        std::memcpy(write, s.pData, s.uiDataLength);
    o.uiDataLength += s.uiDataLength;
    out->uiNumFrames += 1;
    if (o.uiDataLength)
        krt::claimCompressed(*out);
    return 0;
}

} // extern "C"
