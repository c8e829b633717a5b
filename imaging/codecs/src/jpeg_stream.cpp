// JPEG interchange streams: the writer (memory and file) and the three readers (memory, whole file, headers
// of a file left open at its scan).
#include "jpeg_internal.h"
#include "output_guard.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

using namespace krtjpeg;

namespace {

constexpr uint32_t kOpen = krt::status(KRT_ERR_OPEN_FAILED);
constexpr uint32_t kClose = krt::status(KRT_ERR_CLOSE_FAILED);
constexpr uint32_t kCorrupt = krt::status(KRT_ERR_CORRUPT_IMAGE);
constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);

// ---- Writer ----

// The identifier of the Huffman table the decoders take from a slot: the stream's, else the default one
// loaded into an empty slot before decoding.
int slotTableId(const Tjpeg& j, int slot)
{
    static const int kDefaultIds[4] = {0x00, 0x01, 0x10, 0x11};
    uint32_t values = 0;
    for (uint8_t n : j.aaucBits[slot])
        values += n;
    return (j.auiSlot[slot] == KRT_JPEG_EMPTY_SLOT || values == 0 ? kDefaultIds[slot] : j.auiSlot[slot]) &
           0x0F;
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void buildStream(const tKRT_Image& img, const char* trailer, bool withDht, std::vector<uint8_t>& out)
{
    const Tjpeg& j = *img.psJpeg;
    static const uint8_t kHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                    0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    out.insert(out.end(), kHead, kHead + sizeof kHead);
    const size_t trailerLength = std::strlen(trailer);
    out.push_back(0xFF);
    out.push_back(0xFE);
    put16(out, uint32_t(2 + KRT_JPEG_COMMENT_BYTES + trailerLength));
    out.insert(out.end(), j.acComment, j.acComment + KRT_JPEG_COMMENT_BYTES);
    out.insert(out.end(), trailer, trailer + trailerLength);
    const std::vector<int> tables = writtenQuantisationTables(img);
    if (!tables.empty()) {
        out.push_back(0xFF);
        out.push_back(0xDB);
        put16(out, uint32_t(2 + 65 * tables.size()));
        for (const int t : tables) {
            out.push_back(uint8_t(t));
            out.insert(out.end(), j.aaucQ[t], j.aaucQ[t] + 64);
        }
    }
    const uint32_t components = pictureComponents(img);
    out.push_back(0xFF);
    out.push_back(0xC0);
    put16(out, 8 + 3 * components);
    out.push_back(uint8_t(j.uiPrecision));
    put16(out, img.uiHeight);
    put16(out, img.uiWidth);
    out.push_back(uint8_t(components));
    for (uint32_t c = 0; c < components; ++c) {
        out.push_back(uint8_t(c + 1));
        out.push_back(uint8_t((j.auiH[c] << 4) | (j.auiV[c] & 15)));
        out.push_back(uint8_t(j.auiTq[c]));
    }
    // Every slot's table goes out under the identifier the scan selects it by: the stream's own, or the
    // default table the decoders load into a slot the stream left empty. A stream written without tables
    // (an AVI frame) still carries them when the scan was coded with others than the defaults, which a
    // decoder would take in their place.
    if (withDht || !holdsDefaultHuffmanTables(j)) {
        std::vector<uint8_t> tablesBytes;
        for (int s = 0; s < 4; ++s) {
            uint32_t count = 0;
            for (int i = 0; i < 16; ++i)
                count += j.aaucBits[s][i];
            const bool own = j.auiSlot[s] != KRT_JPEG_EMPTY_SLOT && count != 0;
            const HuffSpec& fallback = defaultSpec(s);
            const uint8_t* bits = own ? j.aaucBits[s] : fallback.bits;
            const uint8_t* values = own ? j.aaucValues[s] : fallback.values;
            count = own ? std::min<uint32_t>(count, 256) : fallback.count;
            tablesBytes.push_back(uint8_t((s >= 2 ? 0x10 : 0x00) | slotTableId(j, s)));
            tablesBytes.insert(tablesBytes.end(), bits, bits + 16);
            tablesBytes.insert(tablesBytes.end(), values, values + count);
        }
        if (!tablesBytes.empty()) {
            out.push_back(0xFF);
            out.push_back(0xC4);
            put16(out, uint32_t(2 + tablesBytes.size()));
            out.insert(out.end(), tablesBytes.begin(), tablesBytes.end());
        }
    }
    out.push_back(0xFF);
    out.push_back(0xDA);
    put16(out, 6 + 2 * components);
    out.push_back(uint8_t(components));
    // Each component selects the tables its data were coded with by the identifiers the image holds them
    // under (those of the DHT above; without it, a reader must hold them under these identifiers itself).
    for (uint32_t c = 0; c < components; ++c) {
        const int dc = c == 0 ? 0 : 1, ac = c == 0 ? 2 : 3;
        out.push_back(uint8_t(c + 1));
        out.push_back(uint8_t(slotTableId(j, dc) << 4 | slotTableId(j, ac)));
    }
    out.push_back(j.ucSs);
    out.push_back(j.ucSe);
    out.push_back(j.ucApprox);
    if (j.uiDataLength && j.pData)
        out.insert(out.end(), j.pData, j.pData + j.uiDataLength);
    out.push_back(0xFF);
    out.push_back(0xD9);
}

// ---- Readers ----

enum class Kind { memory, file, open };

// Bytes of a stream in memory or in a file, with the count of bytes consumed.
class Source {
public:
    Source(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    explicit Source(FILE* file) : file_(file)
    {
        struct stat st;
        size_ = fstat(fileno(file), &st) == 0 ? uint64_t(st.st_size) : 0;
        pos_ = uint64_t(ftello(file));
    }
    int get()
    {
        if (pos_ >= size_)
            return -1;
        if (file_) {
            const int c = std::fgetc(file_);
            if (c < 0)
                return -1;
            ++pos_;
            return c;
        }
        return data_[pos_++];
    }
    // Two bytes big-endian, -1 at the end.
    int32_t get16()
    {
        const int a = get();
        const int b = get();
        return a < 0 || b < 0 ? -1 : (a << 8) | b;
    }
    bool skip(uint64_t n)
    {
        if (n > size_ - pos_)
            return false;
        pos_ += n;
        return file_ ? fseeko(file_, off_t(pos_), SEEK_SET) == 0 : true;
    }
    bool read(uint8_t* out, uint32_t n)
    {
        if (n > size_ - pos_)
            return false;
        if (file_ && std::fread(out, 1, n, file_) != n)
            return false;
        if (!file_)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool back(uint64_t n)
    {
        pos_ -= n;
        return file_ ? fseeko(file_, off_t(pos_), SEEK_SET) == 0 : true;
    }
    uint64_t position() const { return pos_; }
    uint64_t size() const { return size_; }
    uint64_t left() const { return size_ - pos_; }

private:
    const uint8_t* data_ = nullptr;
    FILE* file_ = nullptr;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

// The scan a read copies out of its stream, held apart from the image until the whole stream is read: a
// stream refused after its scan header leaves the image's pixel and compressed data as they were. The scan
// goes into a fresh buffer of the library's that becomes the image's compressed data on commit (no copy), or
// into a caller's locked buffer where it lies, whose bytes the scan may cover are kept aside first (only
// there).
class StagedScan {
public:
    StagedScan() = default;
    ~StagedScan() { drop(); }
    StagedScan(const StagedScan&) = delete;
    StagedScan& operator=(const StagedScan&) = delete;

    // Where the scan goes and how many bytes it may take; `most` bounds the bytes a scan read from the rest
    // of the stream can take.
    uint32_t begin(const char* routine, Kind kind, tKRT_Image& image, uint32_t memoryBytes, uint64_t most)
    {
        drop(); // an earlier scan of the same stream
        Tjpeg& j = *image.psJpeg;
        inPlace_ = (image.uiFlags & KRT_FLAG_LOCKED) && j.pData && !libraryData(image, j.pData);
        if (inPlace_) {
            to_ = j.pData;
            capacity_ = dataCapacity(image);
            saved_.assign(to_, to_ + std::min<uint64_t>(capacity_, most));
        } else if (kind == Kind::memory) {
            fresh_ = allocateData(memoryBytes);
            if (!fresh_)
                return krt::fail(routine, kBufferFull);
            to_ = fresh_;
            capacity_ = memoryBytes ? memoryBytes : 1;
        } else {
            if (newData(routine, image, fresh_, capacity_))
                return krt::fail(routine, kBufferFull);
            to_ = fresh_;
        }
        staged_ = true;
        return 0;
    }
    uint8_t* data() const { return to_; }
    uint32_t capacity() const { return capacity_; }
    void setLength(uint32_t n) { length_ = n; }
    uint32_t length() const { return length_; }

    // The whole stream was read: the image's old data go and the scan is its compressed data.
    void commit(uint32_t handle)
    {
        if (!staged_)
            return;
        KRT_image_free_data(handle);
        Tjpeg& j = *krt::record(handle)->psJpeg;
        if (!inPlace_) {
            j.pData = fresh_;
            j.uiDataSize = capacity_;
            fresh_ = nullptr;
        }
        j.uiDataLength = length_;
        j.pCurrent = j.pData;
        staged_ = false;
        saved_ = {};
    }

private:
    void drop()
    {
        if (inPlace_ && staged_ && !saved_.empty())
            std::memcpy(to_, saved_.data(), saved_.size());
        if (fresh_)
            releaseData(fresh_);
        fresh_ = to_ = nullptr;
        staged_ = inPlace_ = false;
        saved_ = {};
    }

    uint8_t* fresh_ = nullptr;
    uint8_t* to_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    bool inPlace_ = false;
    bool staged_ = false;
    std::vector<uint8_t> saved_;
};

struct Parse {
    const char* name;
    Kind kind;
    uint32_t handle;
    tKRT_Image* img;
    Tjpeg* j;
    Source& src;
    bool sawDht = false;
    bool sawDqt = false;
    bool sawFrame = false;
    uint8_t frameIds[3] = {}; // the frame's component identifiers, which the scan must name in their order
    // A scan was copied whole up to its marker, and the end-of-image marker came after it: only then is the
    // picture whole. A stream cut at a segment boundary or inside its scan is refused, not taken for one.
    bool scanCopied = false;
    bool endAfterScan = false;
    StagedScan scan{};

    uint32_t truncated() const
    {
        return krt::fail(name, kCorrupt,
                         kind == Kind::memory ? "Unexpected end of JPEG stream" : "Unexpected end of file");
    }
    // Length of a segment whose body must lie inside the data; -1 after a report.
    int32_t segmentLength(uint32_t& status)
    {
        const int32_t length = src.get16();
        if (length < 2 || uint64_t(length - 2) > src.left()) {
            status = truncated();
            return -1;
        }
        return length;
    }
};

uint32_t readFrame(Parse& p)
{
    uint32_t st = 0;
    const int32_t lf = p.segmentLength(st);
    if (lf < 0)
        return st;
    if (lf < 8)
        return p.truncated();
    Tjpeg& j = *p.j;
    tKRT_Image& img = *p.img;
    uint8_t head[6] = {};
    p.src.read(head, 6);
    const uint32_t nf = head[5];
    if (nf > 3 || nf == 0 || nf == 2)
        return krt::fail(p.name, kUnsupported, "Unsupported image depth");
    if (uint32_t(lf) != 8 + 3 * nf)
        return p.truncated();
    const uint32_t height = (uint32_t(head[1]) << 8) | head[2];
    const uint32_t width = (uint32_t(head[3]) << 8) | head[4];
    if (width == 0 || height == 0)
        return krt::fail(p.name, kUnsupported, "Image width or height 0");
    j.uiFrameHeaderLength = uint16_t(lf);
    j.uiPrecision = head[0];
    img.uiHeight = height;
    img.uiStripLines = height;
    img.uiWidth = width;
    img.uiNumFrames = 1;
    std::memset(j.auiH, 0, sizeof j.auiH);
    std::memset(j.auiV, 0, sizeof j.auiV);
    for (uint32_t c = 0; c < nf; ++c) {
        uint8_t comp[3] = {};
        p.src.read(comp, 3);
        p.frameIds[c] = comp[0];
        j.auiH[c] = comp[1] >> 4;
        j.auiV[c] = comp[1] & 15;
        j.auiTq[c] = comp[2];
    }
    uint32_t type;
    if (nf == 1) {
        type = KRT_Y8;
    } else if (j.auiH[1] == 1 && j.auiH[2] == 1 && j.auiH[0] == 2 && j.auiV[0] == 1) {
        type = KRT_YUV422;
    } else if (j.auiH[1] == 1 && j.auiH[2] == 1 && j.auiH[0] == 2 && j.auiV[0] == 2) {
        type = KRT_JPEG_STAGE_106;
    } else if (j.auiH[0] == 1 && j.auiH[1] == 1 && j.auiH[2] == 1) {
        type = KRT_RGB24;
    } else {
        // Every component sampled alike is 4:4:4, which the decoders have no raster for (as FFmpeg's
        // yuvj444p, 2x2 each, or cjpeg's -sample 2x2,2x2,2x2): the text says so.
        const bool alike = j.auiH[1] == j.auiH[0] && j.auiH[2] == j.auiH[0] && j.auiV[1] == j.auiV[0] &&
                           j.auiV[2] == j.auiV[0];
        char text[96];
        std::snprintf(text, sizeof text, "Unknown colour image format (%ssampling %ux%u, %ux%u, %ux%u)",
                      alike ? "4:4:4, " : "", j.auiH[0], j.auiV[0], j.auiH[1], j.auiV[1], j.auiH[2],
                      j.auiV[2]);
        return krt::fail(p.name, kUnsupported, text);
    }
    KRT_image_set_parameter(p.handle, KRT_PARAM_TYPE, type);
    p.sawFrame = true;
    // The lines' length and the strip's bytes follow the picture read, also where only the header is read: a
    // caller's buffer of no given size is measured against the picture the library left on it.
    KRT_image_check(p.handle);
    return 0;
}

uint32_t readHuffman(Parse& p)
{
    uint32_t st = 0;
    const int32_t lh = p.segmentLength(st);
    if (lh < 0)
        return st;
    Tjpeg& j = *p.j;
    // The slots are cleared by the first DHT segment only: most encoders write one segment per table.
    if (!p.sawDht) {
        for (auto& slot : j.auiSlot)
            slot = KRT_JPEG_EMPTY_SLOT;
        j.uiDhtLength = 0;
        p.sawDht = true;
    }
    j.uiDhtLength = uint16_t(j.uiDhtLength + lh - 2);
    int32_t left = lh - 2;
    while (left > 0) {
        if (left < 17)
            return p.truncated();
        const int id = p.src.get();
        // Tables of class 0 (DC) and 1 (AC) under identifiers 0 to 3 only: others are no baseline or
        // extended table, and a writer would give them out under identifiers no decoder takes.
        if ((id >> 4) > 1 || (id & 0x0F) > 3) {
            char text[64];
            std::snprintf(text, sizeof text, "Huffman table class %d, identifier %d not supported", id >> 4,
                          id & 0x0F);
            return krt::fail(p.name, kUnsupported, text);
        }
        uint8_t bits[16];
        p.src.read(bits, 16);
        uint32_t count = 0;
        for (uint8_t b : bits)
            count += b;
        if (count > 256)
            return krt::fail(p.name, kUnsupported, "Huffman table with more than 256 values");
        if (int32_t(17 + count) > left)
            return p.truncated();
        const int slot = id == 0 ? 0 : (id <= 0x0F ? 1 : (id == 0x10 ? 2 : 3));
        j.auiSlot[slot] = uint16_t(id);
        std::memcpy(j.aaucBits[slot], bits, 16);
        std::memset(j.aaucValues[slot], 0, 256);
        p.src.read(j.aaucValues[slot], count);
        Code scratch[256];
        if (!buildCodes(bits, j.aaucValues[slot], count, scratch, 256))
            return krt::fail(p.name, kUnsupported, "Huffman table codes overflow");
        left -= int32_t(17 + count);
    }
    return 0;
}

uint32_t readQuantisation(Parse& p)
{
    uint32_t st = 0;
    const int32_t lq = p.segmentLength(st);
    if (lq < 0)
        return st;
    Tjpeg& j = *p.j;
    j.uiDqtLength = uint16_t(p.sawDqt ? j.uiDqtLength + lq - 2 : lq);
    p.sawDqt = true;
    j.uiNumQTables = uint16_t(j.uiNumQTables + lq / 65);
    int32_t left = lq - 2;
    while (left > 0) {
        const int id = p.src.get();
        if (id > 15)
            return krt::fail(p.name, kUnsupported, "16 bit integer precision not supported");
        if (id > 3)
            return krt::fail(p.name, kUnsupported, "Quantisation table identifier above 3");
        if (left < 65)
            return p.truncated();
        p.src.read(j.aaucQ[id], 64);
        j.uiQDefined |= uint16_t(1u << id);
        left -= 65;
    }
    return 0;
}

// Copies the scan up to the next marker (stuffing and RSTn included) into the data buffer.
uint32_t copyScan(Parse& p)
{
    uint8_t* to = p.scan.data();
    const uint32_t capacity = p.scan.capacity();
    uint32_t n = 0;
    for (;;) {
        const int b = p.src.get();
        if (b < 0)
            break;
        if (b == 0xFF) {
            const int m = p.src.get();
            if (m < 0) {
                p.src.back(1);
                break;
            }
            if (m != 0 && (m < 0xD0 || m > 0xD7)) {
                p.src.back(2);
                break;
            }
            if (m != 0)
                p.img->uiNumFrames += 1;
            if (n + 2 > capacity)
                return krt::fail(p.name, kBufferFull, "JPEG data buffer too small");
            to[n++] = 0xFF;
            to[n++] = uint8_t(m);
            continue;
        }
        if (n + 1 > capacity)
            return krt::fail(p.name, kBufferFull, "JPEG data buffer too small");
        to[n++] = uint8_t(b);
    }
    p.scan.setLength(n);
    return 0;
}

// Reads the scan's component selectors and its spectral selection. The decoders take the components in the
// frame's order, luminance with the slots of tables 0 and chroma with the other slots, over the whole
// spectrum at once: a scan that names other components (one twice, or out of order), selects other tables or
// holds a part of the spectrum or of the bits would decode into another picture than the file's, and is
// refused.
uint32_t checkScanSelectors(Parse& p, int ns)
{
    const Tjpeg& j = *p.j;
    uint8_t selectors[6] = {};
    p.src.read(selectors, uint64_t(2) * ns);
    char text[112];
    for (int c = 0; c < ns; ++c) {
        if (selectors[2 * c] != p.frameIds[c]) {
            std::snprintf(text, sizeof text,
                          "Scan component %d is not the frame's component %d (identifier %d)",
                          selectors[2 * c], c + 1, p.frameIds[c]);
            return krt::fail(p.name, kCorrupt, text);
        }
        const int dc = selectors[2 * c + 1] >> 4, ac = selectors[2 * c + 1] & 0x0F;
        if (dc != slotTableId(j, c ? 1 : 0) || ac != slotTableId(j, c ? 3 : 2)) {
            std::snprintf(text, sizeof text,
                          "Huffman table selection not supported (component %d: DC %d, AC %d)", c + 1, dc,
                          ac);
            return krt::fail(p.name, kUnsupported, text);
        }
    }
    const int ss = p.src.get(), se = p.src.get(), approx = p.src.get();
    if (ss != 0 || se != 63 || approx != 0) {
        std::snprintf(text, sizeof text, "Not a sequential scan (Ss %d, Se %d, Ah %d, Al %d)", ss, se,
                      approx >> 4, approx & 0x0F);
        return krt::fail(p.name, kUnsupported, text);
    }
    return 0;
}

uint32_t readScanHeader(Parse& p, bool& stop)
{
    uint32_t st = 0;
    const int32_t ls = p.segmentLength(st);
    if (ls < 0)
        return st;
    // Without a frame header the scan would be taken for a picture of the image's earlier size and type.
    if (!p.sawFrame)
        return krt::fail(p.name, kCorrupt, "Scan before the frame header");
    Tjpeg& j = *p.j;
    const int ns = p.src.get();
    if (ls < 6 || ls != 6 + 2 * ns)
        return p.truncated();
    // The decoders and writers take the picture from one interleaved scan of every component: a scan of
    // fewer (a non-interleaved stream, one scan per component) or a second scan would leave the picture held
    // in part, and is refused before anything of the image changes.
    const int components = int(pictureComponents(*p.img));
    if (p.scanCopied)
        return krt::fail(p.name, kUnsupported, "More than one scan in the picture (not supported)");
    if (ns != components) {
        char text[112];
        std::snprintf(text, sizeof text,
                      "Non-interleaved scan (%d of the frame's %d components) is not supported", ns,
                      components);
        return krt::fail(p.name, kUnsupported, text);
    }
    if (uint32_t refused = checkScanSelectors(p, ns))
        return refused;
    j.uiScanHeaderLength = uint16_t(ls);
    j.uiScanComponents = uint16_t(ns);
    // An abbreviated stream decodes with the tables an earlier stream or compression left in the record; a
    // table that was never loaded would dequantise every block to flat grey, and a component naming one must
    // not be dequantised with another table in its place.
    for (int c = 0; c < components; ++c) {
        const int t = j.auiTq[c];
        if (t > 3 || !(j.uiQDefined & (1u << t))) {
            char text[64];
            std::snprintf(text, sizeof text, "Quantisation table %d was not defined", t);
            return krt::fail(p.name, kCorrupt, text);
        }
    }
    j.ucSs = 0;
    j.ucSe = 63;
    j.ucApprox = 0;
    j.uiDataOffset = uint32_t(p.src.position());
    switch (p.kind) {
    case Kind::memory:
    case Kind::file:
        if (KRT_image_check(p.handle))
            return krt::fail(p.name, kBufferFull);
        if ((st = p.scan.begin(p.name, p.kind, *p.img, uint32_t(p.src.size()), p.src.left())))
            return st;
        p.img->uiNumFrames = 1;
        if ((st = copyScan(p)))
            return st;
        // A scan header with no data after it holds none of the picture's blocks.
        if (p.scan.length() == 0)
            return krt::fail(p.name, kCorrupt, "Scan without data");
        p.scanCopied = true;
        p.endAfterScan = false;
        return 0;
    case Kind::open:
        KRT_JPEG_free_data(p.handle);
        stop = true;
        return 0;
    }
    return 0;
}

uint32_t parse(Parse& p)
{
    const krt::FixedBufferCall call(
        {p.img}); // a fixed buffer met here first has the room of the picture it held
    Tjpeg& j = *p.j;
    j.uiDhtLength = 0;
    j.uiDqtLength = 0;
    j.uiNumQTables = 0;
    if (p.src.get() != 0xFF)
        return krt::fail(p.name, kCorrupt, "Expecting PREFIX marker");
    if (p.src.get() != 0xD8)
        return krt::fail(p.name, kCorrupt, "Expecting SOI marker");
    for (;;) {
        if (p.kind == Kind::memory ? p.src.left() < 2 : p.src.left() == 0)
            break;
        const int b = p.src.get();
        if (b != 0xFF)
            return krt::fail(p.name, kCorrupt | uint32_t(b), "Expecting 0xFF marker code");
        int marker = p.src.get();
        while (marker == 0xFF)
            marker = p.src.get();
        if (marker < 0)
            break;
        uint32_t st = 0;
        bool stop = false;
        int32_t length;
        // After the scan nothing may describe the picture anew: a frame, tables or a scan there would make
        // the picture read another than the one whose scan was copied (a second scan is refused as such).
        if (p.scanCopied && (marker == 0xC0 || marker == 0xC4 || marker == 0xDB || marker == 0xDA) &&
            (p.endAfterScan || marker != 0xDA))
            return krt::fail(p.name, kCorrupt,
                             p.endAfterScan ? "Picture segment after the end of image"
                                            : "Picture segment after its scan");
        switch (marker) {
        case 0xC0:
            st = readFrame(p);
            break;
        case 0xC4:
            st = readHuffman(p);
            break;
        case 0xDB:
            st = readQuantisation(p);
            break;
        case 0xDD:
            if (p.kind != Kind::memory)
                return krt::fail(p.name, kUnsupported, "Define Restart Interval not supported");
            if ((length = p.segmentLength(st)) < 0)
                return st;
            if (length != 4)
                return p.truncated();
            if (p.src.get16() != 0)
                return krt::fail(p.name, kUnsupported, "Define Restart Interval not supported");
            break;
        case 0xE1:
            if (p.kind != Kind::file)
                return krt::fail(p.name, (p.kind == Kind::open ? kCorrupt : kUnsupported) | uint32_t(marker),
                                 "Unrecognised marker detected");
            [[fallthrough]];
        case 0xE0:
            if ((length = p.segmentLength(st)) < 0)
                return st;
            p.src.skip(uint64_t(length - 2));
            break;
        case 0xFE:
            if ((length = p.segmentLength(st)) < 0)
                return st;
            if (p.kind != Kind::open) {
                const uint32_t take = uint32_t(length - 2) < KRT_JPEG_COMMENT_BYTES ? uint32_t(length - 2)
                                                                                    : KRT_JPEG_COMMENT_BYTES;
                p.src.read(reinterpret_cast<uint8_t*>(j.acComment), take);
                p.src.skip(uint64_t(length - 2) - take);
            } else {
                p.src.skip(uint64_t(length - 2));
            }
            break;
        case 0xD9:
            // The picture ends here; one that has not begun (no scan, or for the header reader no scan
            // header) is no picture.
            if (p.kind == Kind::open || !p.scanCopied)
                return krt::fail(p.name, kCorrupt, "End of image before its scan");
            p.endAfterScan = true;
            if (p.kind == Kind::file)
                return 0;
            break;
        case 0xDA:
            st = readScanHeader(p, stop);
            break;
        default:
            return krt::fail(p.name, (p.kind == Kind::open ? kCorrupt : kUnsupported) | uint32_t(marker),
                             "Unrecognised marker detected");
        }
        if (st)
            return st;
        if (stop)
            return 0;
    }
    // The data ran out: before the scan (the header reader's stop), inside it, or before the end of image.
    if (!p.endAfterScan)
        return p.truncated();
    return 0;
}

// Opens the image's input file for one of the file readers; the stream is held by the sub-record. A file
// the image held open already (`earlier`) stays open until the read succeeds, and is the image's again when
// it fails.
uint32_t openInput(const char* name, uint32_t handle, Tjpeg*& j, FILE*& earlier)
{
    tKRT_Image* img = krt::record(handle);
    if (!img || !img->psJpeg)
        return krt::fail(name, kOpen, "The KRT image handle refers to a non-JPEG image");
    j = img->psJpeg;
    FILE* file = std::fopen(img->szInFileName, "rb");
    if (!file)
        return krt::fail(name, kOpen, "Failed to open JPEG file");
    earlier = j->pFile;
    j->pFile = file;
    return 0;
}

void closeInput(Tjpeg& j)
{
    if (j.pFile)
        std::fclose(j.pFile);
    j.pFile = nullptr;
}

uint32_t readFile(const char* name, uint32_t handle, Kind kind)
{
    Tjpeg* j = nullptr;
    FILE* earlier = nullptr;
    if (uint32_t st = openInput(name, handle, j, earlier))
        return st;
    tKRT_Image* img = krt::record(handle);
    Source src(j->pFile);
    Parse p{name, kind, handle, img, j, src};
    uint32_t st = parse(p);
    if (st == 0 && kind == Kind::file)
        st = KRT_JPEG_file_close(handle);
    if (st != 0) {
        closeInput(*j);
        j->pFile = earlier;
        return st;
    }
    if (earlier)
        std::fclose(earlier);
    p.scan.commit(handle);
    // The header reader leaves the scan in the file: compressed data left in a buffer that stays (a
    // caller's) are of the picture described before, and no length of them is kept.
    if (kind == Kind::open)
        krt::dropCompressedClaim(*img);
    krt::claimCompressed(*img);
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_JPEG_buffer_write(uint32_t hJpeg, uint8_t* pBuffer, uint32_t* puiLength)
{
    static const char* const kName = "KRT_JPEG_buffer_write";
    tKRT_Image* img = krt::record(hJpeg);
    if (!img || !img->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    if (!pBuffer || !puiLength)
        return krt::fail(kName, krt::status(KRT_ERR_BAD_PARAMETER), "No buffer to write to");
    if (uint32_t st = requireClaimedData(kName, *img))
        return st;
    std::vector<uint8_t> out;
    out.reserve(1024 + img->psJpeg->uiDataLength);
    buildStream(*img, "VHL KRT", !(img->uiFlags & KRT_FLAG_STREAM_WRITE), out);
    std::memcpy(pBuffer, out.data(), out.size());
    *puiLength = uint32_t(out.size());
    return 0;
}

KRT_API uint32_t KRT_JPEG_file_write(uint32_t hJpeg)
{
    static const char* const kName = "KRT_JPEG_file_write";
    tKRT_Image* img = krt::record(hJpeg);
    if (!img || !img->psJpeg)
        return krt::fail(kName, kNotJpeg, "Not a JPEG image");
    if (uint32_t st = requireClaimedData(kName, *img))
        return st;
    std::vector<uint8_t> out;
    buildStream(*img, "Generated by Varnholt's KRT Library", true, out);
    krt::WholeFile file(img->szOutFileName);
    if (!file)
        return krt::fail(kName, kOpen, ("Failed to create file: " + file.reason()).c_str());
    const bool written = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    if (!written || !file.save())
        return krt::fail(kName, kClose, file.failure().c_str());
    return 0;
}

KRT_API uint32_t KRT_JPEG_buffer_read(uint32_t hJpeg, const uint8_t* pBuffer, uint32_t uiSize)
{
    return krt::keepOnRefusal({hJpeg}, {hJpeg}, [&]() -> uint32_t {
        static const char* const kName = "KRT_JPEG_buffer_read";
        tKRT_Image* img = krt::record(hJpeg);
        if (!img || !img->psJpeg)
            return krt::fail(kName, kOpen, "The KRT image handle refers to a non-JPEG image");
        if (!pBuffer)
            return krt::fail(kName, kOpen, "No buffer to read from");
        Source src(pBuffer, uiSize);
        Parse p{kName, Kind::memory, hJpeg, img, img->psJpeg, src};
        if (uint32_t st = parse(p))
            return st;
        img->psJpeg->pFile = nullptr; // the data are in memory now
        p.scan.commit(hJpeg);
        krt::claimCompressed(*img);
        return 0;
    });
}

KRT_API uint32_t KRT_JPEG_file_read(uint32_t hJpeg)
{
    return krt::keepOnRefusal(
        {hJpeg}, {hJpeg}, [&]() -> uint32_t { return readFile("KRT_JPEG_file_read", hJpeg, Kind::file); });
}

KRT_API uint32_t KRT_JPEG_file_open(uint32_t hJpeg)
{
    return krt::keepOnRefusal(
        {hJpeg}, {hJpeg}, [&]() -> uint32_t { return readFile("KRT_JPEG_file_open", hJpeg, Kind::open); });
}

KRT_API uint32_t KRT_JPEG_file_close(uint32_t hJpeg)
{
    Tjpeg* j = sub(hJpeg);
    if (!j || !j->pFile)
        return 0;
    if (std::fclose(j->pFile) != 0) {
        j->pFile = nullptr; // the stream is gone whatever fclose says
        return krt::fail("KRT_JPEG_file_close", kClose, "Failed to close file");
    }
    j->pFile = nullptr;
    return 0;
}

} // extern "C"
