// Seeded random runs over every exported function of the imaging library that takes an image. Images are made
// every way the interface allows (the library's buffers, callers' buffers with and without a size,
// handle-style images given data, buffers swapped), described and re-described at random, strip sequences
// begun and abandoned, good and damaged files read. Every caller's buffer ends at an inaccessible page and is
// mapped memory, so that the run checks:
//   - no call reads or writes outside a buffer (the guard page; ASan for the library's own buffers),
//   - no call frees a caller's memory (a free of mapped memory aborts),
//   - no conversion succeeds without giving its output the data it describes.
// The function list is the public headers' own: a function that takes an image and is missing from the table
// fails the run. VH_KRT_RANDOM_SEED replays one seed; VH_KRT_RANDOM_SECONDS runs seeds for that long.
// One seed in four is a careful caller's: its buffers handed over without a size are exactly as large as the
// pictures it describes on them and it never describes more, so that whatever the library describes on them
// (a header read, a refused output) must never be taken for a larger buffer.
#include "gfx_test_support.h"
#include "guarded_buffer.h"
#include "krt_bayer.h"
#include "krt_colour.h"
#include "krt_convert.h"
#include "krt_display.h"
#include "krt_draw.h"
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"
#include "krt_process.h"
#include "krt_stream.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
extern "C" int __sanitizer_get_ownership(const volatile void* p) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));

namespace {

using krttest::GuardedBuffer;

// ---- The functions the headers export that take an image -------------------------------------------------

// Handle parameters that are not images.
const std::set<std::string> kOtherHandles = {"hLut", "hKey", "hDisplay", "hMraw", "hWnd", "hDC"};

// Every `KRT_API ... name(params);` of a header whose parameters hold an image handle (`hSomething`) or the
// place of a new one (`phSomething`).
std::set<std::string> exportsTakingImages(const std::string& text)
{
    std::set<std::string> names;
    size_t at = 0;
    while ((at = text.find("KRT_API", at)) != std::string::npos) {
        const size_t end = text.find(';', at);
        const size_t open = text.find('(', at);
        at += 7;
        if (end == std::string::npos || open == std::string::npos || open > end)
            continue;
        if (text.compare(at, 8, " define ") == 0)
            continue;
        size_t nameEnd = open;
        while (nameEnd > at && std::isspace(uint8_t(text[nameEnd - 1])))
            --nameEnd;
        size_t nameStart = nameEnd;
        while (nameStart > at && (std::isalnum(uint8_t(text[nameStart - 1])) || text[nameStart - 1] == '_'))
            --nameStart;
        const std::string name = text.substr(nameStart, nameEnd - nameStart);
        if (name.compare(0, 2, "__") == 0) // the macro's own definition
            continue;
        const size_t close = text.rfind(')', end);
        std::stringstream params(text.substr(open + 1, close - open - 1));
        std::string param;
        bool image = false;
        while (std::getline(params, param, ',')) {
            size_t e = param.size();
            while (e && std::isspace(uint8_t(param[e - 1])))
                --e;
            size_t s = e;
            while (s && (std::isalnum(uint8_t(param[s - 1])) || param[s - 1] == '_'))
                --s;
            std::string word = param.substr(s, e - s);
            if (word.size() > 2 && word[0] == 'p' && word[1] == 'h')
                word = word.substr(1);
            if (word.size() > 1 && word[0] == 'h' && std::isupper(uint8_t(word[1])) &&
                !kOtherHandles.count(word))
                image = true;
        }
        if (image && !name.empty())
            names.insert(name);
    }
    return names;
}

std::set<std::string> headerExports()
{
    std::set<std::string> names;
    for (const std::string dir : {KRT_CORE_HEADERS, KRT_CODEC_HEADERS})
        for (const char* header :
             {"krt_image.h", "krt_handle.h", "krt_process.h", "krt_bayer.h", "krt_convert.h", "krt_colour.h",
              "krt_draw.h", "krt_display.h", "vhl_display.h", "krt_files.h", "krt_jpeg.h", "krt_mjpeg.h",
              "krt_stream.h", "krt_avi.h"}) {
            std::ifstream in(dir + "/" + header);
            if (!in)
                continue;
            std::stringstream text;
            text << in.rdbuf();
            const std::set<std::string> found = exportsTakingImages(text.str());
            names.insert(found.begin(), found.end());
        }
    return names;
}

// The window the display functions draw into (on the virtual display); none without an X display, and the
// display functions then do nothing.
std::unique_ptr<gfxtest::OwnWindow> g_window;

// ---- One run --------------------------------------------------------------------------------------------

constexpr uint32_t kPool = 6; // images a run works on
// A caller's buffer handed over without its size holds whatever its caller describes on it (the library takes
// the caller's word): such buffers hold every picture a run may describe.
constexpr size_t kUnknownRoom = 100 * 100 * 8 + 64;
// The buffer writers (BMP, JPEG, MJPEG) take no room: their callers give one for the largest file image (a
// header, and rows or compressed data no longer than an image's buffer holds).
constexpr size_t kOutputRoom = 2 * kUnknownRoom + 70000;

// What a caller sees of an image: its description, whose buffer it holds and the bytes in it, its compressed
// data. A refused call leaves every image as it was in all of these.
struct ImageState {
    bool exists = false;
    uint32_t type = 0, dataWidth = 0, width = 0, height = 0, depth = 0, alignment = 0, stripLines = 0,
             frames = 0, frame = 0, cmapSize = 0, fieldOrder = 0, flags = 0;
    const uint8_t* data = nullptr;
    std::string bytes;
    const uint8_t* jpegData = nullptr;
    uint32_t jpegLength = 0;
    std::string jpegBytes;
    std::string cmap; // the colour map's entries

    bool operator==(const ImageState& o) const
    {
        return exists == o.exists && type == o.type && dataWidth == o.dataWidth && width == o.width &&
               height == o.height && depth == o.depth && alignment == o.alignment &&
               stripLines == o.stripLines && frames == o.frames && frame == o.frame &&
               cmapSize == o.cmapSize && fieldOrder == o.fieldOrder && flags == o.flags && data == o.data &&
               bytes == o.bytes && jpegData == o.jpegData && jpegLength == o.jpegLength &&
               jpegBytes == o.jpegBytes && cmap == o.cmap;
    }
    // The first thing that differs, for the failure message.
    std::string differenceFrom(const ImageState& o) const
    {
        if (exists != o.exists)
            return "existence";
        if (type != o.type || dataWidth != o.dataWidth || width != o.width || height != o.height ||
            depth != o.depth || alignment != o.alignment || stripLines != o.stripLines ||
            frames != o.frames || frame != o.frame || cmapSize != o.cmapSize || fieldOrder != o.fieldOrder)
            return "description: type " + std::to_string(o.type) + " " + std::to_string(o.width) + "x" +
                   std::to_string(o.height) + ", " + std::to_string(o.stripLines) +
                   " lines this strip, depth " + std::to_string(o.depth) + " became type " +
                   std::to_string(type) + " " + std::to_string(width) + "x" + std::to_string(height) + ", " +
                   std::to_string(stripLines) + " lines, depth " + std::to_string(depth);
        if (flags != o.flags)
            return "flags " + std::to_string(o.flags) + " became " + std::to_string(flags);
        if (data != o.data)
            return "buffer";
        if (bytes != o.bytes)
            return "bytes";
        if (cmap != o.cmap)
            return "colour map";
        return "compressed data";
    }
};

// Calls whose result is a value (any number) or the check of an image they have described as asked (the
// handle-style setters), not a refusal.
const std::set<std::string> kReportsAfterDoing = {
    "KRT_image_get_parameter", "KRT_get_width", "KRT_get_height", "KRT_get_bytes_per_line",
    "KRT_get_lines_this_strip", "KRT_cmap_get_RGB_colour", "KRT_cmap_find_closest_colour",
    "KRT_JPEG_get_parameter", "KRT_cmap_get_occurrences", "KRT_Image_Check", "KRT_Image_ParameterSet",
    "KRT_Image_FlagsSet", "KRT_image_set_parameter",
    // blackens the entries the map's size allows before it
    // reports the first one past it, as documented
    "KRT_cmap_set_type"};

// Readers and decoders that find a fault part-way (a cut or damaged file, a damaged scan): into a buffer the
// library may replace they decode apart and leave the image as it was, but a buffer that stays in place (a
// caller's, or one locked in place) is written as the picture is found (keeping its old bytes would cost a
// copy of every picture read). Their refusals leave every description, buffer and compressed data as they
// were, and the bytes of every image but those whose buffer stays in place.
const std::set<std::string> kRefusalsWritingCallersBuffers = {
    "KRT_Image_FileRead",         "KRT_image_read",
    "KRT_read_TIFF_file",         "KRT_read_BMP_file",
    "KRT_read_EPS_file",          "KRT_MRAW_ImageRead",
    "KRT_MJPEG_ImageRead",        "KRT_Stream_FileRead",
    "KRT_JPEG_decompress",        "KRT_IP_JPEG_Decompress",
    "KRT_Huffman_decode_1_strip", "KRT_JPEG_decompress_1_strip"};

// Calls by which a caller gives an image a description, flags or buffers of its own word: what the image then
// claims is the caller's to keep true. Describing an image as the JPEG of a picture about to be compressed is
// the first step of a compress, taken by a caller who compresses strip by strip; a file opened on (or taken
// from) a JPEG image is where its decoder reads the compressed data from, whatever the buffer holds.
const std::set<std::string> kCallersWord = {
    "KRT_image_set_parameter", "KRT_Image_ParameterSet",    "KRT_image_set_flags", "KRT_Image_FlagsSet",
    "KRT_image_set_ptr",       "KRT_Image_ParameterPtrSet", "KRT_JPEG_set_image",  "KRT_JPEG_file_open",
    "KRT_JPEG_file_close",     "KRT_JPEG_set_file_ptr"};

// Calls that may put compressed data into an image (a JPEG or movie read, a compress, a copy or build of
// compressed data, a frame extracted): new bytes where a claim stood are a new claim, the file's or the
// codec's word, whatever it holds.
const std::set<std::string> kClaimMakers = {"KRT_Image_FileRead",        "KRT_image_read",
                                            "KRT_JPEG_file_read",        "KRT_JPEG_buffer_read",
                                            "KRT_MJPEG_ImageRead",       "KRT_Stream_FileRead",
                                            "KRT_JPEG_compress",         "KRT_IP_JPEG_Compress",
                                            "KRT_JPEG_compress_1_strip", "KRT_image_copy",
                                            "KRT_IP_Image_Copy",         "KRT_JPEG_build_image",
                                            "KRT_JPEG_sequence_build",   "KRT_JPEG_sequence_extract_frame"};

// The files that hold no whole picture (cut short, or a picture in scans of one component each), with the
// bytes each was made of and what it lacks.
struct NotWhole {
    std::string bytes;
    const char* lacks;
};
std::map<std::string, NotWhole> g_cutFiles;

struct Run;
using Call = std::function<uint32_t(Run&)>;
struct Entry {
    const char* name;
    Call call;
};

struct Run {
    std::mt19937_64 rng;
    std::string dir;
    std::vector<uint32_t> images = std::vector<uint32_t>(kPool, 0);
    std::vector<std::unique_ptr<GuardedBuffer>> buffers; // callers' buffers: alive until the run's end
    uint32_t mraw = 0, mjpegReader = 0, mjpegWriter = 0, stream = 0, lut = 0, key = 0;
    uint32_t display = 0; // on the run's window, 0 without one
    std::vector<std::string> files;
    tKRT_ZoomCoeffs* zoomX = nullptr;
    tKRT_ZoomCoeffs* zoomY = nullptr;
    std::unique_ptr<tKRT_HistogramStats> stats = std::make_unique<tKRT_HistogramStats>();
    std::vector<uint8_t> out = std::vector<uint8_t>(1 << 20);
    std::string failure; // the first broken promise
    // A careful caller's run: its buffers of a size not given, by where each begins, with the bytes each
    // holds. The run follows each buffer, not the image first given it: a call may hand it to another image
    // (KRT_image_move, pixel replication by 1), which the caller then describes within it too.
    bool careful = false;
    std::map<const uint8_t*, size_t> exactBuffers;
    // The last image of the pool and the last file a call was given: what a reader read.
    uint32_t lastImage = 0;
    std::string lastFile;

    // The bytes from the image's data to the end of the careful caller's buffer it lies in; 0 for an image
    // that holds no such buffer.
    uint64_t exactRoomOf(uint32_t h) const
    {
        const auto* data = static_cast<const uint8_t*>(KRT_image_get_ptr(h, KRT_PTR_DATA));
        if (!data)
            return 0;
        auto it = exactBuffers.upper_bound(data);
        if (it == exactBuffers.begin())
            return 0;
        --it;
        const uint8_t* end = it->first + it->second;
        return data < end ? uint64_t(end - data) : 0;
    }

    // A careful caller describes no more than its buffer holds: before it checks the description, the width
    // and lines are cut to what the buffer's bytes hold at the widest pixels (8 bytes, lines aligned to 4).
    void keepWithinBuffer(uint32_t h)
    {
        const uint64_t room = exactRoomOf(h);
        if (room == 0)
            return;
        uint32_t width = KRT_get_width(h);
        if (uint64_t(width) * 8 + 4 > room) {
            width = room > 4 ? uint32_t((room - 4) / 8) : 0;
            KRT_image_set_parameter(h, KRT_PARAM_WIDTH, width);
        }
        const uint32_t lines = uint32_t(room / (uint64_t(width) * 8 + 4));
        KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, std::min(KRT_get_height(h), lines));
        KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES,
                                std::min(KRT_image_get_parameter(h, KRT_PARAM_STRIP_LINES), lines));
    }

    uint32_t below(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }
    bool chance(uint32_t percent) { return below(100) < percent; }
    int32_t between(int32_t lo, int32_t hi) { return lo + int32_t(below(uint32_t(hi - lo + 1))); }

    // An image of the pool; now and then none or one that does not exist.
    uint32_t img()
    {
        const uint32_t r = below(100);
        if (r < 2)
            return 0;
        if (r < 4)
            return 60000;
        lastImage = images[below(kPool)];
        return lastImage;
    }
    // A display call on the run's display (now and then a display handle that does not exist), with the
    // client-surface switch drawn too: the image's own memory wrapped, or copied into the display's surface.
    template <class F> uint32_t onDisplay(F call)
    {
        if (!display)
            return 0;
        if (chance(30))
            KRT_display_set_parameter(display, KRT_DISP_PARAM_CLIENT_SURFACE, below(2));
        return call(chance(97) ? display : 31);
    }

    // An image destroyed, and now and then the caller's buffer it held given back (unmapped) when no other
    // image holds it: what a display or any other record kept of it is gone for good.
    uint32_t destroyAndGiveBack(uint32_t slot, uint32_t (*destroy)(uint32_t))
    {
        const uint32_t h = images[slot];
        const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
        const uint8_t* data = im ? im->pData : nullptr;
        const uint32_t st = destroy(h);
        images[slot] = makeImage();
        if (!data || !chance(50))
            return st;
        for (uint32_t other = 1; other < 256; ++other) {
            const tKRT_Image* o = static_cast<tKRT_Image*>(KRT_image_get_ptr(other, KRT_PTR_RECORD));
            if (o && (o->pData == data || (o->psJpeg && o->psJpeg->pData == data)))
                return st;
        }
        for (auto it = buffers.begin(); it != buffers.end(); ++it)
            if ((*it)->data() == data) {
                exactBuffers.erase(data);
                buffers.erase(it);
                break;
            }
        return st;
    }

    uint32_t typeOf(uint32_t h) const { return h ? KRT_image_get_parameter(h, KRT_PARAM_TYPE) & 0xFFFF : 0; }
    uint32_t mode()
    {
        static const uint32_t kModes[] = {
            0, KRT_STRIP_PROCESS, KRT_STRIP_PROCESS, KRT_STRIP_PROCESS, KRT_STRIP_RESET, 1, 2};
        return kModes[below(7)];
    }
    uint32_t type()
    {
        static const uint32_t kTypes[] = {KRT_Y8,     KRT_Y8,     KRT_PALETTED, KRT_RGB8,   KRT_RGB15,
                                          KRT_RGB16,  KRT_RGB24,  KRT_BGR24,    KRT_RGBX32, KRT_BGRX32,
                                          KRT_XBGR32, KRT_YUV422, KRT_CMYK32,   KRT_Y16,    KRT_XRGB32,
                                          KRT_RGGB32, KRT_RGGB64, KRT_HSI,      KRT_BILEVEL};
        return chance(3) ? below(200) : kTypes[below(sizeof kTypes / sizeof *kTypes)];
    }
    // Sizes of pictures; a description never needs more than kUnknownRoom bytes (100 lines of 100 pixels of
    // at most 8 bytes).
    uint32_t size() { return chance(5) ? below(101) : between(0, 40); }
    uint32_t small(uint32_t n) { return below(n); }
    const char* file()
    {
        lastFile = files[below(uint32_t(files.size()))];
        return lastFile.c_str();
    }
    std::string outFile() { return dir + "/out" + std::to_string(below(3)); }

    GuardedBuffer& newBuffer(size_t bytes)
    {
        buffers.push_back(std::make_unique<GuardedBuffer>(bytes));
        return *buffers.back();
    }

    // A new image made one of the ways the interface allows.
    uint32_t makeImage()
    {
        uint32_t h = 0;
        switch (below(7)) {
        case 0: // the library's buffer for a description
            h = KRT_image_create();
            describe(h);
            KRT_image_malloc_a_strip(h);
            break;
        case 1: // a handle-style image with a buffer of its own
            KRT_Image_Create(&h, size() * 16, nullptr);
            break;
        case 2: { // a handle-style image on a caller's buffer of a given size
            GuardedBuffer& b = newBuffer(1 + size() * 16);
            KRT_Image_Create(&h, uint32_t(b.size()), b.data());
            break;
        }
        case 3: { // ... of a size not given
            GuardedBuffer& b = newBuffer(careful ? 16 + below(3000) : kUnknownRoom);
            KRT_Image_Create(&h, 0, b.data());
            if (careful) {
                exactBuffers[b.data()] = b.size();
                describe(h);
            }
            break;
        }
        case 4: { // a caller's buffer handed over, locked and not the library's
            h = KRT_image_create();
            describe(h);
            KRT_image_check(h);
            const size_t described = size_t(KRT_get_height(h)) * KRT_get_bytes_per_line(h);
            GuardedBuffer& b = newBuffer(careful ? std::max<size_t>(16, described) : kUnknownRoom);
            KRT_image_set_flags(h, KRT_FLAG_NOT_OWNED | (chance(70) ? KRT_FLAG_LOCKED : 0), 1);
            KRT_image_set_ptr(h, KRT_PTR_DATA, b.data());
            if (careful) {
                exactBuffers[b.data()] = b.size();
                keepWithinBuffer(h);
                KRT_image_check(h);
            }
            break;
        }
        case 5: // a JPEG image
            h = KRT_JPEG_image_create();
            describe(h);
            break;
        default: // a made picture
            h = KRT_image_create();
            KRT_ImageMake(h, size(), size(), type(), below(8));
            break;
        }
        return h;
    }

    // A description drawn at random (a caller describing its image).
    void describe(uint32_t h)
    {
        KRT_image_set_parameter(h, KRT_PARAM_TYPE, type());
        KRT_image_set_parameter(h, KRT_PARAM_WIDTH, size());
        const uint32_t height = size();
        KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, height);
        KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, chance(70) ? height : size());
        KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, chance(50) ? 1 : (chance(50) ? 4 : 2));
        if (chance(30))
            KRT_image_set_parameter(h, KRT_PARAM_DATA_WIDTH, between(1, 16));
        keepWithinBuffer(h);
        if (chance(80) || exactRoomOf(h))
            KRT_image_check(h);
    }

    // A caller's buffer given to an image in place of the one it holds (kept the caller's).
    void swapBuffer(uint32_t h)
    {
        GuardedBuffer& b = newBuffer(kUnknownRoom);
        KRT_Image_Buffer_Free(h); // the caller gives back what the library allocated first
        KRT_image_set_flags(h, KRT_FLAG_NOT_OWNED | KRT_FLAG_LOCKED, 1);
        describeWithinUnknownRoom(h);
        if (chance(50))
            KRT_image_set_ptr(h, KRT_PTR_DATA, b.data());
        else
            KRT_Image_ParameterPtrSet(h, KRT_PTR_DATA, b.data());
    }

    // A buffer handed over without a size holds the picture described on the image when the library meets it
    // (the library's rule). A picture a library call left on the image (an enlarged output's set-up, a header
    // read) may be larger than the run's buffers: the caller first describes the picture its buffer holds.
    void describeWithinUnknownRoom(uint32_t h)
    {
        const auto beyond = [h] {
            const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
            return im && (im->uiStripBytes > kUnknownRoom ||
                          uint64_t(im->uiHeight) * im->uiBytesPerLine > kUnknownRoom ||
                          uint64_t(im->uiStripLines) * im->uiBytesPerLine > kUnknownRoom);
        };
        for (int attempt = 0; attempt < 4 && beyond(); ++attempt) {
            describe(h);
            KRT_image_check(h);
        }
        if (beyond()) {
            KRT_image_set_parameter(h, KRT_PARAM_TYPE, KRT_Y8);
            for (uint32_t p : {KRT_PARAM_WIDTH, KRT_PARAM_HEIGHT, KRT_PARAM_STRIP_LINES})
                KRT_image_set_parameter(h, p, 16);
            KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, 1);
            KRT_image_check(h);
        }
    }

    bool callersBuffer(const uint8_t* p) const
    {
        for (const auto& b : buffers)
            if (p >= b->data() && p < b->data() + b->size())
                return true;
        return false;
    }

    // Every image that holds a caller's buffer (pixels or compressed data) still says it is not the
    // library's: the library would free it otherwise.
    void ownershipKept(const char* name)
    {
        if (!failure.empty())
            return;
        for (uint32_t h = 1; h < 256; ++h) {
            const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
            if (!im || (im->uiFlags & KRT_FLAG_NOT_OWNED))
                continue;
            if (callersBuffer(im->pData) || (im->psJpeg && callersBuffer(im->psJpeg->pData)))
                failure = std::string(name) + " left a caller's buffer in an image that the library may free";
        }
        // No buffer is held by two images: the one that frees it would leave the other pointing at nothing.
        std::map<const uint8_t*, uint32_t> holders;
        for (uint32_t h = 1; h < 256 && failure.empty(); ++h) {
            const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
            if (!im)
                continue;
            for (const uint8_t* p : {im->pData, im->psJpeg ? im->psJpeg->pData : nullptr}) {
                if (!p)
                    continue;
                const auto it = holders.find(p);
                if (it != holders.end() && it->second != h)
                    failure = std::string(name) + " left one buffer held by two images (" +
                              std::to_string(it->second) + ", " + std::to_string(h) +
                              (p == im->pData ? ", pixels)" : ", compressed data)");
                holders[p] = h;
            }
        }
    }

    // Bytes of a buffer the library allocated (pixels always start their allocation).
    static size_t allocatedBytes(const uint8_t* p)
    {
        if (__sanitizer_get_ownership)
            return __sanitizer_get_ownership(p) ? __sanitizer_get_allocated_size(p) : 0;
        return malloc_usable_size(const_cast<uint8_t*>(p));
    }

    // Bytes a buffer holds as far as the run knows them: a caller's buffer from the pointer to its end, the
    // library's as large as the image describes its strip (never more than the run's largest picture).
    size_t knownBytes(const uint8_t* p, size_t described) const
    {
        for (const auto& b : buffers)
            if (p >= b->data() && p < b->data() + b->size())
                return std::min(described, size_t(b->data() + b->size() - p));
        return std::min(described, kUnknownRoom);
    }

    ImageState stateOf(uint32_t h) const
    {
        ImageState st;
        const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
        if (!im)
            return st;
        st.exists = true;
        st.type = im->uiType;
        st.dataWidth = im->uiType == KRT_Y8 ? 8 : im->uiDataWidth; // a check says 8 for grey bytes
        st.width = im->uiWidth;
        st.height = im->uiHeight;
        st.depth = im->uiDepth;
        st.alignment = im->uiAlignment;
        st.stripLines = im->uiStripLines;
        st.frames = std::max(im->uiNumFrames, 1u); // a check raises 0 to 1: the same count
        st.frame = im->uiFrame;
        st.cmapSize = im->uiCmapSize;
        st.fieldOrder = im->uiFieldOrder;
        st.flags = im->uiFlags;
        st.data = im->pData;
        // The library's strip of an image it described holds its strip bytes; the bytes read are those.
        if (im->pData && callersBuffer(im->pData))
            st.bytes.assign(reinterpret_cast<const char*>(im->pData), knownBytes(im->pData, kUnknownRoom));
        else if (im->pData)
            st.bytes.assign(reinterpret_cast<const char*>(im->pData), allocatedBytes(im->pData));
        if (im->pCmap)
            st.cmap.assign(reinterpret_cast<const char*>(im->pCmap), 4 * KRT_CMAP_ENTRIES);
        if (im->psJpeg) {
            st.jpegData = im->psJpeg->pData;
            st.jpegLength = im->psJpeg->uiDataLength;
            if (st.jpegData && callersBuffer(st.jpegData))
                st.jpegBytes.assign(reinterpret_cast<const char*>(st.jpegData),
                                    knownBytes(st.jpegData, st.jpegLength));
        }
        return st;
    }

    std::vector<ImageState> snapshot() const
    {
        std::vector<ImageState> states;
        for (uint32_t h : images)
            states.push_back(stateOf(h));
        return states;
    }

    // A refused call (a status above 0xFFFF) left every image as it found it.
    void refusalChangedNothing(const char* name, uint32_t st, const std::vector<ImageState>& before)
    {
        if (st <= 0xFFFF || !failure.empty() || kReportsAfterDoing.count(name))
            return;
        const bool inPlaceBytesMayChange = kRefusalsWritingCallersBuffers.count(name) != 0;
        for (size_t i = 0; i < images.size() && failure.empty(); ++i) {
            ImageState now = stateOf(images[i]);
            if (inPlaceBytesMayChange && now.data && now.data == before[i].data &&
                (before[i].flags & (KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED))) {
                // A handle-style image's compressed data share its buffer: written over, they are no longer
                // claimed (no flag, no length); left as they were, they still are.
                if (now.jpegData == now.data && now.bytes != before[i].bytes && now.jpegLength == 0 &&
                    !(now.flags & KRT_FLAG_JPEG)) {
                    now.jpegLength = before[i].jpegLength;
                    now.flags |= before[i].flags & KRT_FLAG_JPEG;
                }
                now.bytes = before[i].bytes;
                if (now.jpegData == now.data)
                    now.jpegBytes = before[i].jpegBytes;
            }
            if (!(now == before[i]))
                failure = std::string(name) + " was refused (" + std::to_string(st) + ") and changed image " +
                          std::to_string(images[i]) + " (its " + now.differenceFrom(before[i]) + ")";
        }
    }

    // A copy (or a conversion into the input's own type) that succeeded gave its output the input's pixels:
    // every line of the strip, the pixels of each line.
    void copied(const char* name, uint32_t st, uint32_t input, uint32_t output, uint32_t target)
    {
        if (st != 0 || !failure.empty())
            return;
        const tKRT_Image* in = static_cast<tKRT_Image*>(KRT_image_get_ptr(input, KRT_PTR_RECORD));
        const tKRT_Image* out = static_cast<tKRT_Image*>(KRT_image_get_ptr(output, KRT_PTR_RECORD));
        if (!in || !out || in == out || in->uiType != target || in->uiStripLines == 0 || !in->pData)
            return;
        if ((in->uiFlags & KRT_FLAG_JPEG) && in->psJpeg && in->psJpeg->pData && out->psJpeg) {
            // A picture held as compressed data: a copy of them as such holds the input's (a conversion
            // decodes them, and a handle-style image's pixel buffer holds them, not its picture).
            const uint32_t length = in->psJpeg->uiDataLength;
            if ((out->uiFlags & KRT_FLAG_JPEG) &&
                (!out->psJpeg->pData || out->psJpeg->uiDataLength != length ||
                 std::memcmp(in->psJpeg->pData, out->psJpeg->pData, length) != 0))
                failure =
                    std::string(name) + " succeeded and left its output without the input's compressed data";
            return;
        }
        // A line's pixels are its bytes less the alignment's padding, as the image describes them (a mosaic's
        // line holds a byte or two per pixel whatever its depth says); the padding is not copied, and the
        // output's may be another (its own line alignment).
        const size_t line = in->uiBytesPerLine - std::min(in->uiPadding, in->uiBytesPerLine);
        if (!out->pData || out->uiType != in->uiType || out->uiWidth != in->uiWidth ||
            out->uiStripLines < in->uiStripLines ||
            out->uiBytesPerLine - std::min(out->uiPadding, out->uiBytesPerLine) < line) {
            failure = std::string(name) + " succeeded and left its output without the input's picture";
            return;
        }
        for (uint32_t y = 0; y < in->uiStripLines && failure.empty(); ++y)
            if (std::memcmp(in->pData + size_t(y) * in->uiBytesPerLine,
                            out->pData + size_t(y) * out->uiBytesPerLine, line) != 0)
                failure = std::string(name) + " succeeded and left line " + std::to_string(y) +
                          " of its output unlike the input's";
    }

    // What an image flagged as holding compressed data claims: where they are, how long, whether they decode,
    // and the picture the image is described as.
    struct Claim {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        bool decodes = false;
        uint32_t width = 0, height = 0;
        std::string bytes;
    };
    std::map<uint32_t, Claim> claims() const
    {
        std::map<uint32_t, Claim> found;
        for (uint32_t h : images) {
            const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
            if (!im || !(im->uiFlags & KRT_FLAG_JPEG) || !im->psJpeg || !im->psJpeg->pData ||
                im->psJpeg->uiDataLength == 0)
                continue;
            const uint32_t decoded = KRT_image_create();
            // The bytes claimed that lie in the buffer (a length may say more: the decoder refuses it).
            const uint8_t* p = im->psJpeg->pData;
            const size_t held = callersBuffer(p)
                                    ? knownBytes(p, im->psJpeg->uiDataLength)
                                    : std::min<size_t>(im->psJpeg->uiDataLength, allocatedBytes(p));
            // Only a decode into a whole picture of the size described says the data hold it (an image of
            // fewer strip lines asks for less, or none).
            const bool decodes =
                KRT_JPEG_decompress(h, decoded) == 0 && KRT_image_get_ptr(decoded, KRT_PTR_DATA) &&
                KRT_get_height(decoded) && KRT_get_width(decoded) == im->uiWidth &&
                KRT_get_height(decoded) == im->uiHeight && KRT_get_lines_this_strip(decoded) == im->uiHeight;
            found[h] = Claim{p,
                             im->psJpeg->uiDataLength,
                             decodes,
                             im->uiWidth,
                             im->uiHeight,
                             std::string(reinterpret_cast<const char*>(p), held)};
            KRT_image_destroy(decoded);
        }
        return found;
    }

    // No call but a caller's own description leaves a claim behind: compressed data that decoded before the
    // call and are still claimed where they were, as long, still decode and are of the picture the image is
    // described as. A call that wrote something else over them, or described the image anew (another size),
    // ended the claim. A call that may put compressed data there and succeeded may have put the same bytes
    // anew (a plain picture padded to whole blocks codes alike at several heights; a frame extracted from a
    // sequence in the same buffer): they are the call's new claim, as good as the file, codec or input that
    // gave them.
    void claimsHold(const char* name, uint32_t st, const std::map<uint32_t, Claim>& before)
    {
        if (!failure.empty() || kCallersWord.count(name))
            return;
        for (const auto& [h, now] : claims()) {
            const auto was = before.find(h);
            if (was == before.end() || !was->second.decodes || was->second.data != now.data ||
                was->second.length != now.length ||
                (kClaimMakers.count(name) && (st == 0 || was->second.bytes != now.bytes)))
                continue;
            if (!now.decodes)
                failure = std::string(name) + " left image " + std::to_string(h) + " flagged as holding " +
                          std::to_string(now.length) + " bytes of JPEG data that no longer decode";
            else if (now.width != was->second.width || now.height != was->second.height)
                failure = std::string(name) + " described image " + std::to_string(h) + " anew as " +
                          std::to_string(now.width) + "x" + std::to_string(now.height) +
                          " and left it flagged as holding the JPEG data of its " +
                          std::to_string(was->second.width) + "x" + std::to_string(was->second.height) +
                          " picture";
            if (!failure.empty())
                return;
        }
    }

    // The compressed lengths of images that claim no compressed data, by image.
    std::map<uint32_t, uint32_t> unclaimedLengths() const
    {
        std::map<uint32_t, uint32_t> found;
        for (uint32_t h : images) {
            const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
            if (im && im->psJpeg && im->psJpeg->uiDataLength && !(im->uiFlags & KRT_FLAG_JPEG))
                found[h] = im->psJpeg->uiDataLength;
        }
        return found;
    }

    // A compressed length travels only with its claim: no call but a caller's own word (and the core step of
    // a compress, which codes into an image its caller described as a JPEG) leaves an image holding a length
    // of compressed data it does not claim, where it held none or another.
    void noLengthWithoutClaim(const char* name, const std::map<uint32_t, uint32_t>& before)
    {
        if (!failure.empty() || kCallersWord.count(name) || std::string(name) == "KRT_JPEG_compress_1_strip")
            return;
        for (const auto& [h, length] : unclaimedLengths()) {
            const auto was = before.find(h);
            if (was == before.end() || was->second != length) {
                failure = std::string(name) + " left image " + std::to_string(h) + " holding " +
                          std::to_string(length) + " bytes of compressed length that it does not claim";
                return;
            }
        }
    }

    // A file cut short is no whole picture: a reader of whole pictures never answers success for it.
    void cutFileRefused(const char* name, uint32_t st)
    {
        if (!failure.empty() || st != 0)
            return;
        const std::string entry = name;
        std::string read;
        if (entry == "KRT_JPEG_buffer_read") {
            read = lastFile;
        } else if (entry == "KRT_Image_FileRead" || entry == "KRT_JPEG_file_read") {
            const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(lastImage, KRT_PTR_RECORD));
            // An image without lines this strip asks a set-up read for the description alone: the headers.
            const bool setUp = entry == "KRT_Image_FileRead" && im && im->uiStripLines == 0;
            read = im && !setUp ? im->szInFileName : "";
        }
        const auto cut = g_cutFiles.find(read);
        if (cut == g_cutFiles.end())
            return;
        // A writer given the file's name may have written a whole picture over it since.
        std::ifstream in(read, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes == cut->second.bytes)
            failure = entry + " answered success for " + read + ", " + cut->second.lacks + " (" +
                      std::to_string(bytes.size()) + " bytes)";
    }

    // A conversion that succeeded on a strip with lines gave its output the data it describes.
    void outputFilled(const char* name, uint32_t st, uint32_t input, uint32_t output, uint32_t mode)
    {
        if (st != 0 || mode != KRT_STRIP_PROCESS || !failure.empty())
            return;
        const tKRT_Image* in = static_cast<tKRT_Image*>(KRT_image_get_ptr(input, KRT_PTR_RECORD));
        const tKRT_Image* out = static_cast<tKRT_Image*>(KRT_image_get_ptr(output, KRT_PTR_RECORD));
        if (!in || !out || in == out || in->uiStripLines == 0 || in->uiWidth == 0 || out->uiStripLines == 0)
            return;
        // A copy between JPEG images copies the compressed data alone.
        if (in->psJpeg && in->psJpeg->pData && out->psJpeg)
            return;
        if (!out->pData)
            failure = std::string(name) + " succeeded and left its output without data";
    }
};

// Calls a careful caller's run leaves out: its own descriptions of any size, and the calls that give its
// images other buffers (the run follows each image's buffer).
const std::set<std::string> kNotCareful = {"KRT_image_set_parameter",
                                           "KRT_Image_ParameterSet",
                                           "KRT_image_copy_parameters",
                                           "KRT_image_copy_parameters_raw",
                                           "KRT_Image_Create",
                                           "KRT_Image_Destroy",
                                           "KRT_image_destroy",
                                           "KRT_ImageUnlockAndDestroy",
                                           "KRT_image_move"};

// The input type a conversion copies unchanged (its own target), 0 for the operations that convert every
// input.
uint32_t sameTypeOf(const std::string& name)
{
    static const std::map<std::string, uint32_t> kCopies = {
        {"KRT_convert_to_Y8", KRT_Y8},         {"KRT_convert_to_BGR24", KRT_BGR24},
        {"KRT_convert_to_RGB24", KRT_RGB24},   {"KRT_convert_to_BGRX32", KRT_BGRX32},
        {"KRT_convert_to_RGBX32", KRT_RGBX32}, {"KRT_convert_to_XBGR32", KRT_XBGR32},
        {"KRT_convert_to_XRGB32", KRT_XRGB32}, {"KRT_convert_to_RGB15", KRT_RGB15},
        {"KRT_convert_to_RGB16", KRT_RGB16},   {"KRT_convert_to_Y16", KRT_Y16},
        {"KRT_convert_to_YUV422", KRT_YUV422}};
    const auto it = kCopies.find(name);
    return it == kCopies.end() ? 0 : it->second;
}

// ---- The table ------------------------------------------------------------------------------------------

#define E(expr) [](Run& r) -> uint32_t { return (expr); }
#define E0(expr)                                                                                             \
    [](Run& r) -> uint32_t {                                                                                 \
        (void)(expr);                                                                                        \
        return 0;                                                                                            \
    }
#define CONVERSION(f)                                                                                        \
    {                                                                                                        \
#f, [](Run& r) -> uint32_t {                                                                         \
            const uint32_t in = r.img(), out = r.img(), m = r.mode();                                        \
            const uint32_t st = f(in, out, m);                                                               \
            r.outputFilled(#f, st, in, out, m);                                                              \
            if (uint16_t(m) == KRT_STRIP_PROCESS)                                                            \
                r.copied(#f, st, in, out, sameTypeOf(#f));                                                   \
            return st;                                                                                       \
        }       \
    }

std::vector<Entry> table()
{
    static const KRT_MATRIX3x3 kMatrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    static const tKRT_Kernel3x3 kKernel{{1, 2, 1, 2, 4, 2, 1, 2, 1}};
    return {
        // Bayer mosaics
        {"KRT_BAY_RGGB32_to_BGRX32", E(KRT_BAY_RGGB32_to_BGRX32(r.img(), r.img(), r.small(5), r.small(5), r.mode()))},
        {"KRT_BAY_RGGB32_to_RGB16", E(KRT_BAY_RGGB32_to_RGB16(r.img(), r.img(), r.small(5), r.small(5), r.mode()))},
        {"KRT_BAY_ColorBalance", E(KRT_BAY_ColorBalance(r.img(), r.img(), r.small(8192), r.small(8192), r.small(8192)))},
        CONVERSION(KRT_BAY_RGB24_to_RGGB32),
        {"KRT_BAY_RGGB32_map_to_RGB24", E(KRT_BAY_RGGB32_map_to_RGB24(r.img(), r.img(), r.small(4), r.mode()))},
        CONVERSION(KRT_BAY_RGGB32_map_to_Y8),
        {"KRT_IP_Bayer_Convert_to_BGRX32",
         E(KRT_IP_Bayer_Convert_to_BGRX32(r.img(), r.img(), r.small(5), r.chance(80) ? &kMatrix : nullptr, r.small(4), r.small(5)))},
        {"KRT_IP_Bayer_Convert_to_BGRX32_Sub2", E(KRT_IP_Bayer_Convert_to_BGRX32_Sub2(r.img(), r.img(), r.small(5)))},
        {"KRT_IP_Bayer_Convert_to_ThreePlanes",
         E(KRT_IP_Bayer_Convert_to_ThreePlanes(r.img(), r.img(), r.img(), r.img(), r.small(5)))},
        {"KRT_IP_Bayer_Map_to_RGB24", E(KRT_IP_Bayer_Map_to_RGB24(r.img(), r.img(), r.small(4)))},
        {"KRT_IP_ColorBalance", E(KRT_IP_ColorBalance(r.img(), r.img(), r.between(-100, 3000), r.between(-100, 3000), r.between(-100, 3000)))},
        {"KRT_IP_ImageOperation_Matrix3x3", E(KRT_IP_ImageOperation_Matrix3x3(r.img(), r.chance(90) ? &kMatrix : nullptr, r.small(4)))},
        // Look-up tables and chroma key
        {"KRT_LUT_apply", E(KRT_LUT_apply(r.img(), r.img(), r.chance(90) ? r.lut : 77, 0))},
        {"KRT_CK_calibrate", E(KRT_CK_calibrate(r.img(), r.key, r.mode()))},
        {"KRT_CK_chroma_key", E(KRT_CK_chroma_key(r.img(), r.img(), r.img(), r.small(16), r.key, r.small(3), r.mode()))},
        // Conversions
        {"KRT_image_convert", [](Run& r) -> uint32_t {
             const uint32_t in = r.img(), out = r.img(), m = r.mode();
             const uint32_t target = r.chance(30) ? r.typeOf(in) : r.type();
             const uint32_t st = KRT_image_convert(in, out, target, r.chance(20) ? KRT_FLAG_LOCKED : 0, m);
             r.outputFilled("KRT_image_convert", st, in, out, m);
             if (uint16_t(m) == KRT_STRIP_PROCESS && target != KRT_PALETTED)
                 r.copied("KRT_image_convert", st, in, out, target);
             return st;
         }},
        CONVERSION(KRT_convert_to_Y8), CONVERSION(KRT_convert_to_paletted), CONVERSION(KRT_convert_to_BGR24),
        CONVERSION(KRT_convert_to_RGB24), CONVERSION(KRT_convert_to_BGRX32), CONVERSION(KRT_convert_to_RGBX32),
        CONVERSION(KRT_convert_to_XBGR32), CONVERSION(KRT_convert_to_XRGB32), CONVERSION(KRT_convert_to_RGB15),
        CONVERSION(KRT_convert_to_RGB16), CONVERSION(KRT_convert_to_Y16), CONVERSION(KRT_YUV422_to_BGR24),
        CONVERSION(KRT_YUV422_to_RGB24), CONVERSION(KRT_YUV422_to_BGRX32), CONVERSION(KRT_YUV422_to_RGBX32),
        CONVERSION(KRT_YUV422_to_XBGR32), CONVERSION(KRT_YUV422_to_XRGB32), CONVERSION(KRT_YUV422_to_RGB15),
        CONVERSION(KRT_YUV422_to_RGB16), CONVERSION(KRT_YUV422_to_HSI), CONVERSION(KRT_YUV422_to_Y8),
        CONVERSION(KRT_YUV422_to_Y16), CONVERSION(KRT_convert_to_YUV422), CONVERSION(KRT_convert_to_RGB8),
        CONVERSION(KRT_convert_to_RGB8_dither), CONVERSION(KRT_convert_to_CMYK32),
        CONVERSION(KRT_paletted_to_RGB24_or_Y8),
        {"KRT_SPL_field_to_frame", E(KRT_SPL_field_to_frame(r.img(), r.img(), r.small(4)))},
        {"KRT_SPL_2fields_to_frame", E(KRT_SPL_2fields_to_frame(r.img(), r.img(), r.img(), r.mode()))},
        CONVERSION(KRT_SPL_interlace_frame),
        {"KRT_SPL_Y8_to_pseudo_colour", E(KRT_SPL_Y8_to_pseudo_colour(r.img(), r.img(), 0, r.mode()))},
        CONVERSION(KRT_SPL_HSI_to_RGB_pseudo_colour), CONVERSION(KRT_SPL_YUV422_to_RGB_pseudo_colour),
        {"KRT_SPL_Data32_to_Y8", E(KRT_SPL_Data32_to_Y8(r.img(), r.img(), r.small(40), r.mode()))},
        {"KRT_SPL_XXXX32_to_Y8", E(KRT_SPL_XXXX32_to_Y8(r.img(), r.img(), r.small(5), r.mode()))},
        {"KRT_convert_to_DIB_w31", E(KRT_convert_to_DIB_w31(r.img(), r.img(), r.small(2) ? KRT_FLAG_DIB : 0, r.mode()))},
        {"KRT_generate_RGB16_to_paletted_LUT", E(KRT_generate_RGB16_to_paletted_LUT(r.img()))},
        {"KRT_generate_Y8_to_paletted_LUT", E(KRT_generate_Y8_to_paletted_LUT(r.img()))},
        {"KRT_generate_Y16_to_paletted_LUT", E(KRT_generate_Y16_to_paletted_LUT(r.img()))},
        {"KRT_generate_YUV422_to_paletted_LUT", E(KRT_generate_YUV422_to_paletted_LUT(r.img()))},
        {"KRT_image_conv_LUT_generate", E(KRT_image_conv_LUT_generate(r.img(), 200 + r.small(7)))},
        {"KRT_image_conv_LUT_save", E(KRT_image_conv_LUT_save(r.img(), 200 + r.small(7), r.outFile().c_str()))},
        {"KRT_image_conv_LUT_load", E(KRT_image_conv_LUT_load(r.img(), 200 + r.small(7), r.file()))},
        CONVERSION(KRT_YUV422_to_BGR24_LUT), CONVERSION(KRT_YUV422_to_RGB24_LUT),
        CONVERSION(KRT_YUV422_to_BGRX32_LUT), CONVERSION(KRT_YUV422_to_RGBX32_LUT),
        CONVERSION(KRT_YUV422_to_XBGR32_LUT), CONVERSION(KRT_YUV422_to_XRGB32_LUT),
        CONVERSION(KRT_YUV422_to_RGB16_LUT), CONVERSION(KRT_YUV422_to_RGB15_LUT),
        CONVERSION(KRT_YUV422_to_paletted_LUT), CONVERSION(KRT_convert_to_paletted_LUT),
        // Drawing
        {"KRT_DrawPixel", E(KRT_DrawPixel(r.img(), r.small(10), r.between(-5, 90), r.between(-5, 90)))},
        {"KRT_DrawLine", E(KRT_DrawLine(r.img(), r.between(-5, 90), r.between(-5, 90), r.between(-5, 90), r.between(-5, 90), r.small(10), 0, 0))},
        {"KRT_DrawBox", E(KRT_DrawBox(r.img(), r.between(-5, 90), r.between(-5, 90), r.between(-5, 90), r.between(-5, 90), r.small(10), 0, 0))},
        {"KRT_DrawBoxFill", E(KRT_DrawBoxFill(r.img(), r.between(-5, 90), r.between(-5, 90), r.between(-5, 90), r.between(-5, 90), r.small(10), 0))},
        {"KRT_DrawCircle", E(KRT_DrawCircle(r.img(), r.between(-5, 90), r.between(-5, 90), r.small(60), r.small(10)))},
        {"KRT_draw_text", E(KRT_draw_text(r.img(), "Ag 12:34", r.small(4), r.small(90), r.small(90), 1 + r.small(5), r.small(17)))},
        {"KRT_DrawText", E(KRT_DrawText(r.img(), "Xy", r.small(4), r.between(-5, 90), r.between(-5, 90), 1 + r.small(5), r.small(17)))},
        {"KRT_draw_timestamp", E(KRT_draw_timestamp(r.img(), r.small(4), r.small(90), r.small(90), 1 + r.small(5), r.small(17)))},
        {"KRT_ImageMake", E(KRT_ImageMake(r.img(), r.size(), r.size(), r.type(), r.small(9)))},
        {"KRT_test_pattern", E(KRT_test_pattern(r.img(), r.mode()))},
        // Handle-style images
        {"KRT_Image_Create", [](Run& r) -> uint32_t {
             const uint32_t slot = r.small(kPool);
             KRT_image_destroy(r.images[slot]);
             r.images[slot] = r.makeImage();
             return 0;
         }},
        {"KRT_Image_Destroy", E(r.destroyAndGiveBack(r.small(kPool), KRT_Image_Destroy))},
        // Display handles, on the run's window
        {"KRT_DRV_display_image", E(r.onDisplay([&](uint32_t d) { return KRT_DRV_display_image(d, r.img(), r.mode()); }))},
        {"KRT_display_image", E(r.onDisplay([&](uint32_t d) { return KRT_display_image(d, r.img(), r.mode()); }))},
        {"KRT_display_DIB", E(r.onDisplay([&](uint32_t d) { return KRT_display_DIB(d, r.img(), r.mode()); }))},
        {"KRT_display_DDB", E(r.onDisplay([&](uint32_t d) { return KRT_display_DDB(d, r.img(), r.mode()); }))},
        {"KRT_display_print_DIB", E(r.onDisplay([&](uint32_t d) { return KRT_display_print_DIB(d, r.img(), r.between(-5, 200)); }))},
        {"KRT_display_direct_draw_w95", E(r.onDisplay([&](uint32_t d) { return KRT_display_direct_draw_w95(d, r.img()); }))},
        {"UpdateDirectDrawClientSurface", E(r.onDisplay([&](uint32_t d) { return UpdateDirectDrawClientSurface(d, r.img()); }))},
        {"UpdateDirectDrawSurface", E(r.onDisplay([&](uint32_t d) { return UpdateDirectDrawSurface(d, r.img()); }))},
        {"KRT_Display_Image", E(r.onDisplay([&](uint32_t d) { return KRT_Display_Image(d, r.img(), r.mode()); }))},
        {"KRT_Image_Buffer_Free", E(KRT_Image_Buffer_Free(r.img()))},
        {"KRT_Image_Check", E(KRT_Image_Check(r.img()))},
        {"KRT_Image_ParameterSet", E(KRT_Image_ParameterSet(r.img(), 10 + r.small(18), r.size()))},
        {"KRT_Image_ParameterGet", [](Run& r) -> uint32_t {
             uint32_t v = 0;
             return KRT_Image_ParameterGet(r.img(), 10 + r.small(18), &v);
         }},
        {"KRT_Image_ParameterPtrGet", [](Run& r) -> uint32_t {
             void* p = nullptr;
             return KRT_Image_ParameterPtrGet(r.img(), 100 + r.small(7), &p);
         }},
        {"KRT_Image_ParameterPtrSet", E0(r.swapBuffer(r.images[r.small(kPool)]))},
        {"KRT_Image_FlagsGet", E(KRT_Image_FlagsGet(r.img(), 1u << r.small(12)))},
        // The ownership flags stay as the image's maker set them: clearing them hands a caller's buffer over.
        {"KRT_Image_FlagsSet", E(KRT_Image_FlagsSet(r.img(), (1u << r.small(12)) & ~(KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED), r.small(2)))},
        {"KRT_Image_FilenameSet", E(KRT_Image_FilenameSet(r.img(), KRT_FILENAME_IN + r.small(2), r.chance(50) ? r.file() : r.outFile().c_str()))},
        {"KRT_Image_FilenameGet", [](Run& r) -> uint32_t {
             char name[600];
             return KRT_Image_FilenameGet(r.img(), KRT_FILENAME_IN + r.small(2), name);
         }},
        {"KRT_Image_FileRead", [](Run& r) -> uint32_t {
             const uint32_t h = r.img();
             KRT_image_set_infilename(h, r.file());
             return KRT_Image_FileRead(h);
         }},
        {"KRT_Image_FileWrite", [](Run& r) -> uint32_t {
             const uint32_t h = r.img();
             KRT_image_set_outfilename(h, r.outFile().c_str());
             return KRT_Image_FileWrite(h, r.chance(50) ? uint32_t(KRT_FILE_JPEG) : r.small(12));
         }},
        {"KRT_Draw_Text", E(KRT_Draw_Text(r.img(), "Hi", r.chance(80) ? 0 : 517, r.small(90), r.small(90), 1 + r.small(5), r.small(17)))},
        // Records
        {"KRT_image_destroy", E(r.destroyAndGiveBack(r.small(kPool), KRT_image_destroy))},
        {"KRT_ImageUnlockAndDestroy", E(r.destroyAndGiveBack(r.small(kPool), KRT_ImageUnlockAndDestroy))},
        {"KRT_image_check", E(KRT_image_check(r.img()))},
        {"KRT_image_calc_total_strips", E(KRT_image_calc_total_strips(r.img()))},
        {"KRT_image_get_parameter", E(KRT_image_get_parameter(r.img(), 10 + r.small(18)))},
        {"KRT_image_set_parameter", [](Run& r) -> uint32_t {
             const uint32_t id = 10 + r.small(18);
             // Lengths of compressed data are claimed beyond any buffer now and then.
             return KRT_image_set_parameter(r.img(), id, id == KRT_PARAM_JPEG_LENGTH ? r.small(70000) : r.size());
         }},
        {"KRT_image_get_ptr", E0(KRT_image_get_ptr(r.img(), 100 + r.small(7)))},
        {"KRT_image_set_ptr", E0(r.swapBuffer(r.images[r.small(kPool)]))},
        {"KRT_image_get_flags", E(KRT_image_get_flags(r.img(), 1u << r.small(12)))},
        {"KRT_image_set_flags", E(KRT_image_set_flags(r.img(), (1u << r.small(12)) & ~(KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED), r.small(2)))},
        {"KRT_get_width", E(KRT_get_width(r.img()))},
        {"KRT_get_height", E(KRT_get_height(r.img()))},
        {"KRT_get_bytes_per_line", E(KRT_get_bytes_per_line(r.img()))},
        {"KRT_get_lines_this_strip", E(KRT_get_lines_this_strip(r.img()))},
        {"KRT_get_depth", E(KRT_get_depth(r.img()))},
        {"KRT_image_malloc_a_strip", [](Run& r) -> uint32_t {
             // A strip for an image without one (a buffer held would be lost, as the interface says).
             const uint32_t h = r.img();
             if (KRT_image_get_ptr(h, KRT_PTR_DATA))
                 return 0;
             return KRT_image_malloc_a_strip(h);
         }},
        {"KRT_image_free_data", E(KRT_image_free_data(r.img()))},
        {"KRT_malloc_N_lines", E0(std::free(KRT_malloc_N_lines(r.img(), r.small(8))))},
        {"KRT_image_copy_parameters", E(KRT_image_copy_parameters(r.img(), r.img()))},
        {"KRT_image_copy_parameters_raw", E(KRT_image_copy_parameters_raw(r.img(), r.img()))},
        {"KRT_image_copy", [](Run& r) -> uint32_t {
             const uint32_t in = r.img(), out = r.img();
             const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(in, KRT_PTR_RECORD));
             const uint32_t st = KRT_image_copy(in, out);
             r.copied("KRT_image_copy", st, in, out, im ? im->uiType : 0);
             return st;
         }},
        {"KRT_image_move", E(KRT_image_move(r.img(), r.img()))},
        {"KRT_image_set_infilename", E(KRT_image_set_infilename(r.img(), r.file()))},
        {"KRT_image_set_outfilename", E(KRT_image_set_outfilename(r.img(), r.outFile().c_str()))},
        {"KRT_image_get_infilename", E0(KRT_image_get_infilename(r.img()))},
        {"KRT_image_get_outfilename", E0(KRT_image_get_outfilename(r.img()))},
        {"KRT_copy_outfilename", E(KRT_copy_outfilename(r.img(), r.img()))},
        // Colour maps
        {"KRT_cmap_get_RGB_colour", E(KRT_cmap_get_RGB_colour(r.img(), r.small(300)))},
        {"KRT_cmap_set_RGB_colour", E(KRT_cmap_set_RGB_colour(r.img(), r.small(300), r.small(256), r.small(256), r.small(256)))},
        {"KRT_cmap_set_colour", E(KRT_cmap_set_colour(r.img(), r.small(300), r.small(1 << 24)))},
        {"KRT_cmap_set_type", E(KRT_cmap_set_type(r.img(), r.small(8)))},
        {"KRT_cmap_is_grayscale", E(KRT_cmap_is_grayscale(r.img()))},
        {"KRT_image_is_colour", E(KRT_image_is_colour(r.img()))},
        {"KRT_cmap_find_closest_colour", E(KRT_cmap_find_closest_colour(r.img(), r.small(256), r.small(256), r.small(256)))},
        {"KRT_cmap_copy", E(KRT_cmap_copy(r.img(), r.img()))},
        {"KRT_cmap_destroy_info", E(KRT_cmap_destroy_info(r.img()))},
        {"KRT_cmap_generate", E(KRT_cmap_generate(r.img(), r.small(300), r.mode()))},
        {"KRT_cmap_get_occurrences", E(KRT_cmap_get_occurrences(r.img(), r.small(5000)))},
        // Processing
        {"KRT_IP_crop", [](Run& r) -> uint32_t {
             tKRT_Roi box{r.size(), r.size(), r.size(), r.size()};
             return KRT_IP_crop(r.img(), r.img(), &box, r.mode());
         }},
        {"KRT_IP_image_insert", E(KRT_IP_image_insert(r.img(), r.img(), r.small(50), r.small(50)))},
        CONVERSION(KRT_IP_mirror_image),
        {"KRT_IP_mirror", [](Run& r) -> uint32_t {
             tKRT_Roi box{r.size(), r.size(), r.size(), r.size()};
             return KRT_IP_mirror(r.img(), r.img(), &box, r.mode());
         }},
        {"KRT_IP_rotate_image", E(KRT_IP_rotate_image(r.img(), r.img(), 90 * r.small(5)))},
        {"KRT_IP_extract_region", E(KRT_IP_extract_region(r.img(), r.img(), 0, r.size(), r.size(), r.size(), r.mode()))},
        {"KRT_IP_bilinear_zoom", [](Run& r) -> uint32_t {
             tKRT_Roi box{r.small(20), r.small(20), r.size(), r.size()};
             const uint32_t w = r.size(), h = r.size();
             if (r.chance(70))
                 KRT_IP_bilinear_zoom_setup(&box, w, h, r.zoomX, r.zoomY);
             return KRT_IP_bilinear_zoom(r.img(), r.img(), &box, w, h, r.zoomX, r.zoomY, r.mode());
         }},
        {"KRT_IP_pixel_rep", E(KRT_IP_pixel_rep(r.img(), r.img(), r.small(5), r.mode()))},
        {"KRT_IP_subsample", E(KRT_IP_subsample(r.img(), r.img(), r.small(5)))},
        {"KRT_IP_Subsample_by_Binning", E(KRT_IP_Subsample_by_Binning(r.img(), r.img(), r.small(5)))},
        {"KRT_IP_scale", E(KRT_IP_scale(r.img(), r.img(), r.size(), r.size(), r.mode()))},
        {"KRT_IP_filter_3x3", E(KRT_IP_filter_3x3(r.img(), r.img(), r.chance(95) ? &kKernel : nullptr, r.mode()))},
        {"KRT_IP_threshold_grayscale", E(KRT_IP_threshold_grayscale(r.img(), r.img(), r.small(256), r.small(256), r.mode()))},
        {"KRT_IP_ShadingCorrection", E(KRT_IP_ShadingCorrection(r.img(), r.img(), r.img(), r.img()))},
        {"KRT_IP_ShadingCorrection_Generate", E(KRT_IP_ShadingCorrection_Generate(r.img(), r.img(), r.img(), r.img()))},
        {"KRT_IP_histogram_generate", [](Run& r) -> uint32_t {
             tKRT_Histogram histogram;
             return KRT_IP_histogram_generate(r.img(), &histogram, r.mode());
         }},
        {"KRT_IP_generate_averages", [](Run& r) -> uint32_t {
             tKRT_Average averages;
             return KRT_IP_generate_averages(r.img(), &averages, r.mode());
         }},
        {"KRT_IP_motion_detect", [](Run& r) -> uint32_t {
             int32_t result = 0;
             return KRT_IP_motion_detect(r.img(), r.img(), r.between(-5, 300), r.small(9), &result);
         }},
        {"KRT_IP_Histogram_Statistics", E(KRT_IP_Histogram_Statistics(r.img(), r.stats.get()))},
        {"KRT_IP_Frame_to_Field", E(KRT_IP_Frame_to_Field(r.img(), r.img(), r.small(3)))},
        {"KRT_IP_ImageOperation", E(KRT_IP_ImageOperation(r.img(), r.img(), 716 + r.small(8)))},
        {"KRT_IP_PixelOperation", E(KRT_IP_PixelOperation(r.img(), 716 + r.small(7), r.small(1u << 31)))},
        {"KRT_IP_Crop_Image", [](Run& r) -> uint32_t {
             tKRT_Roi box{r.size(), r.size(), r.size(), r.size()};
             return KRT_IP_Crop_Image(r.img(), r.img(), &box);
         }},
        {"KRT_IP_Field_to_Frame", E(KRT_IP_Field_to_Frame(r.img(), r.img(), r.small(4)))},
        {"KRT_IP_Image_Convert", [](Run& r) -> uint32_t {
             const uint32_t in = r.img(), out = r.img(), target = r.chance(30) ? KRT_get_depth(in) ? r.typeOf(in) : r.type() : r.type();
             const uint32_t st = KRT_IP_Image_Convert(in, out, target, 0);
             r.copied("KRT_IP_Image_Convert", st, in, out, target);
             return st;
         }},
        {"KRT_IP_Image_Copy", [](Run& r) -> uint32_t {
             const uint32_t in = r.img(), out = r.img();
             const tKRT_Image* im = static_cast<tKRT_Image*>(KRT_image_get_ptr(in, KRT_PTR_RECORD));
             const uint32_t st = KRT_IP_Image_Copy(in, out);
             r.copied("KRT_IP_Image_Copy", st, in, out, im ? im->uiType : 0);
             return st;
         }},
        {"KRT_IP_JPEG_Compress", E(KRT_IP_JPEG_Compress(r.img(), r.img()))},
        {"KRT_IP_JPEG_Decompress", E(KRT_IP_JPEG_Decompress(r.img(), r.img()))},
        {"KRT_IP_Subsample", E(KRT_IP_Subsample(r.img(), r.img(), r.small(5)))},
        {"KRT_IP_LUT_Apply", E(KRT_IP_LUT_Apply(r.img(), r.img(), r.lut))},
        // Files
        {"KRT_MRAW_ImageWrite", E(KRT_MRAW_ImageWrite(r.mraw, r.img()))},
        {"KRT_MRAW_ImageRead", [](Run& r) -> uint32_t {
             uint32_t reader = 0;
             if (KRT_MRAW_Open(&reader, r.file()) != 0)
                 return 0;
             const uint32_t st = KRT_MRAW_ImageRead(reader, r.img(), r.between(-2, 3));
             KRT_MRAW_Close(reader);
             return st;
         }},
        {"KRT_write_TIFF_file", E(KRT_write_TIFF_file(r.img(), r.mode()))},
        {"KRT_read_TIFF_file", E(KRT_read_TIFF_file(r.img(), r.mode()))},
        {"KRT_image_read", E(KRT_image_read(r.img(), r.chance(95) ? 0 : 3, r.mode()))},
        {"KRT_image_write", E(KRT_image_write(r.img(), 0, r.small(12), r.mode()))},
        {"KRT_write_raw_data_file", E(KRT_write_raw_data_file(r.img(), r.mode()))},
        {"KRT_write_BMP_file", E(KRT_write_BMP_file(r.img(), r.mode()))},
        {"KRT_read_BMP_file", E(KRT_read_BMP_file(r.img(), r.mode()))},
        {"KRT_image_write_BMP_buffer", [](Run& r) -> uint32_t {
             GuardedBuffer& b = r.newBuffer(kOutputRoom);
             uint32_t length = uint32_t(b.size());
             return KRT_image_write_BMP_buffer(r.img(), b.data(), &length);
         }},
        {"KRT_write_EPS_file", E(KRT_write_EPS_file(r.img(), r.mode()))},
        {"KRT_read_EPS_file", E(KRT_read_EPS_file(r.img(), r.mode()))},
        // JPEG
        {"KRT_JPEG_set_Quality_factor", E(KRT_JPEG_set_Quality_factor(r.img(), r.between(-1, 420)))},
        {"KRT_JPEG_set_Quantization_factor", E(KRT_JPEG_set_Quantization_factor(r.img(), r.between(-1, 420)))},
        {"KRT_JPEG_make_Q_tables", E(KRT_JPEG_make_Q_tables(r.img()))},
        {"KRT_JPEG_Q_table_to_zero", E(KRT_JPEG_Q_table_to_zero(r.img()))},
        {"KRT_JPEG_ConvertToMonoYUV", E(KRT_JPEG_ConvertToMonoYUV(r.img()))},
        {"KRT_JPEG_set_default_H_tables", E(KRT_JPEG_set_default_H_tables(r.img()))},
        {"KRT_JPEG_set_image", E(KRT_JPEG_set_image(r.img(), r.img()))},
        {"KRT_JPEG_get_parameter", E(KRT_JPEG_get_parameter(r.img(), 600 + r.small(3)))},
        {"KRT_JPEG_get_file_ptr", E0(KRT_JPEG_get_file_ptr(r.img()))},
        {"KRT_JPEG_set_file_ptr", [](Run& r) -> uint32_t {
             const uint32_t h = r.img(); // its own file again: a file the library opened stays the library's
             return KRT_JPEG_set_file_ptr(h, KRT_JPEG_get_file_ptr(h));
         }},
        {"KRT_JPEG_malloc_N_bytes_data", E(KRT_JPEG_malloc_N_bytes_data(r.img(), r.size() * 32))},
        {"KRT_JPEG_Q_table_print", E(KRT_JPEG_Q_table_print(r.img()))},
        {"KRT_print_Huffman_tables", E(KRT_print_Huffman_tables(r.img()))},
        {"KRT_JPEG_generate_H_codetable_LUTs", E(KRT_JPEG_generate_H_codetable_LUTs(r.img()))},
        {"KRT_JPEG_compress", E(KRT_JPEG_compress(r.img(), r.img()))},
        {"KRT_pad_to_MCU_1_strip", E(KRT_pad_to_MCU_1_strip(r.img(), r.img()))},
        {"KRT_JPEG_compress_1_strip", E(KRT_JPEG_compress_1_strip(r.img(), r.img()))},
        {"KRT_JPEG_decompress", E(KRT_JPEG_decompress(r.img(), r.img()))},
        {"KRT_Huffman_decode_1_strip", E(KRT_Huffman_decode_1_strip(r.img(), r.img()))},
        {"KRT_JPEG_izz_1_strip", E(KRT_JPEG_izz_1_strip(r.img(), r.img()))},
        {"KRT_JPEG_IDCT_1_strip", E(KRT_JPEG_IDCT_1_strip(r.img(), r.img()))},
        {"KRT_JPEG_block_to_raster_1_strip", E(KRT_JPEG_block_to_raster_1_strip(r.img(), r.img()))},
        {"KRT_JPEG_decompress_1_strip", E(KRT_JPEG_decompress_1_strip(r.img(), r.img(), r.img(), r.img(), r.img()))},
        {"KRT_JPEG_buffer_write", [](Run& r) -> uint32_t {
             GuardedBuffer& b = r.newBuffer(kOutputRoom);
             uint32_t length = uint32_t(b.size());
             return KRT_JPEG_buffer_write(r.img(), b.data(), &length);
         }},
        {"KRT_JPEG_file_write", E(KRT_JPEG_file_write(r.img()))},
        {"KRT_JPEG_buffer_read", [](Run& r) -> uint32_t {
             std::ifstream in(r.file(), std::ios::binary);
             std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             GuardedBuffer& b = r.newBuffer(bytes.size() + 1);
             if (!bytes.empty())
                 std::memcpy(b.data(), bytes.data(), bytes.size());
             return KRT_JPEG_buffer_read(r.img(), b.data(), uint32_t(bytes.size()));
         }},
        {"KRT_JPEG_file_read", E(KRT_JPEG_file_read(r.img()))},
        {"KRT_JPEG_file_open", E(KRT_JPEG_file_open(r.img()))},
        {"KRT_JPEG_file_close", E(KRT_JPEG_file_close(r.img()))},
        {"KRT_JPEG_sequence_calc_length", E(KRT_JPEG_sequence_calc_length(r.img()))},
        {"KRT_JPEG_sequence_set_start_frame", E(KRT_JPEG_sequence_set_start_frame(r.img(), r.small(4)))},
        {"KRT_JPEG_sequence_extract_frame", E(KRT_JPEG_sequence_extract_frame(r.img(), r.img(), r.small(4)))},
        {"KRT_JPEG_malloc_data", E(KRT_JPEG_malloc_data(r.img()))},
        {"KRT_JPEG_free_data", E(KRT_JPEG_free_data(r.img()))},
        {"KRT_JPEG_destroy_Tjpeg", E(KRT_JPEG_destroy_Tjpeg(r.img()))},
        {"KRT_JPEG_copy_parameters", E(KRT_JPEG_copy_parameters(r.img(), r.img()))},
        {"KRT_JPEG_build_image", E(KRT_JPEG_build_image(r.img(), r.img(), r.mode()))},
        {"KRT_JPEG_sequence_build", E(KRT_JPEG_sequence_build(r.img(), r.img()))},
        {"KRT_MJPEG_ImageWrite", E(KRT_MJPEG_ImageWrite(r.mjpegWriter, r.img()))},
        {"KRT_MJPEG_ImageRead", [](Run& r) -> uint32_t {
             if (!r.mjpegReader)
                 KRT_MJPEG_Open(&r.mjpegReader, r.file());
             return r.mjpegReader ? KRT_MJPEG_ImageRead(r.mjpegReader, r.img(), r.between(-2, 4)) : 0;
         }},
        {"KRT_MJPEG_BufferWrite", [](Run& r) -> uint32_t {
             GuardedBuffer& b = r.newBuffer(kOutputRoom);
             uint32_t length = uint32_t(b.size());
             static const uint8_t kBlock[KRT_MJPEG_BLOCK_BYTES] = {};
             return KRT_MJPEG_BufferWrite(r.img(), b.data(), &length, kBlock);
         }},
        {"KRT_Stream_FileWrite", E(KRT_Stream_FileWrite(r.stream, r.img()))},
        {"KRT_Stream_FileRead", E(KRT_Stream_FileRead(r.stream, r.img(), r.small(3), r.chance(50) ? KRT_RGB24 : 8))},
    };
}

// ---- Files ----------------------------------------------------------------------------------------------

#ifndef KRT_JPEGTRAN
#define KRT_JPEGTRAN ""
#endif

// The colour picture of a JPEG file again in scans of fewer components than its frame (one scan each, in two
// orders; luminance alone, then both chroma), as jpegtran's scan scripts write it: no reader takes any part
// of it for the whole picture. None where jpegtran is missing.
void addNonInterleaved(const std::string& jpeg, const std::string& dir, std::vector<std::string>& files)
{
    if (!*KRT_JPEGTRAN)
        return;
    int n = 0;
    for (const char* script : {"0;1;2;", "2;0;1;", "0;1 2;"}) {
        const std::string scans = dir + "/scans" + std::to_string(n);
        const std::string name = dir + "/noninterleaved" + std::to_string(n++);
        std::ofstream(scans) << script;
        if (krttest::runTool(std::string(KRT_JPEGTRAN) + " -scans " + krttest::quoted(scans) + " -outfile " +
                             krttest::quoted(name) + " " + krttest::quoted(jpeg))
                .exitCode != 0)
            continue;
        std::ifstream in(name, std::ios::binary);
        g_cutFiles[name] = {std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                            "a picture in scans of part of its components"};
        files.push_back(name);
    }
}

// Good files of every reader's format, and damaged copies of them (cut short, bytes changed).
std::vector<std::string> makeFiles(const std::string& dir)
{
    std::vector<std::string> files;
    std::set<std::string> pictures; // the files of one picture each (not movies)
    const uint32_t grey = krttest::describedImage(KRT_Y8, 24, 16);
    const uint32_t colour = krttest::describedImage(KRT_BGR24, 32, 16);
    for (uint32_t h : {grey, colour}) {
        auto* p = static_cast<uint8_t*>(KRT_image_get_ptr(h, KRT_PTR_DATA));
        for (uint32_t i = 0; i < KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES); ++i)
            p[i] = uint8_t(i * 13);
    }
    int n = 0;
    for (uint32_t h : {grey, colour}) {
        for (uint32_t format : {KRT_FILE_TIFF, KRT_FILE_BMP, KRT_FILE_EPS}) {
            const std::string name = dir + "/good" + std::to_string(n++);
            KRT_image_set_outfilename(h, name.c_str());
            if (KRT_image_write(h, 0, format, KRT_STRIP_PROCESS) == 0) {
                files.push_back(name);
                pictures.insert(name);
            }
        }
        const uint32_t jpeg = KRT_JPEG_image_create();
        if (KRT_JPEG_compress(h, jpeg) == 0) {
            const std::string name = dir + "/good" + std::to_string(n++);
            KRT_image_set_outfilename(jpeg, name.c_str());
            if (KRT_JPEG_file_write(jpeg) == 0) {
                files.push_back(name);
                pictures.insert(name);
                if (h == colour)
                    addNonInterleaved(name, dir, files);
            }
            const std::string movie = dir + "/good" + std::to_string(n++);
            uint32_t writer = 0;
            if (KRT_MJPEG_Create(&writer, movie.c_str(), 0, 0) == 0) {
                KRT_MJPEG_ImageWrite(writer, jpeg);
                KRT_MJPEG_ImageWrite(writer, jpeg);
                KRT_MJPEG_Close(writer);
                files.push_back(movie);
            }
        }
        KRT_image_destroy(jpeg);
        const std::string mraw = dir + "/good" + std::to_string(n++);
        uint32_t writer = 0;
        if (KRT_MRAW_Create(&writer, mraw.c_str()) == 0) {
            KRT_MRAW_ImageWrite(writer, h);
            KRT_MRAW_ImageWrite(writer, h);
            KRT_MRAW_Close(writer);
            files.push_back(mraw);
        }
    }
    KRT_image_destroy(grey);
    KRT_image_destroy(colour);
    std::mt19937 rng(7);
    const size_t good = files.size();
    for (size_t i = 0; i < good; ++i) {
        std::ifstream in(files[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Single pictures cut where pixels or the stream's end are missing: in the header, part-way, before
        // the last pixels, and in a JPEG stream at every segment boundary and before its end marker. (A
        // movie cut short keeps its whole frames: it is damaged below.)
        const bool picture = pictures.count(files[i]) != 0;
        const bool jpeg =
            picture && bytes.size() > 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8;
        std::vector<size_t> cuts;
        if (picture && bytes.size() > 40)
            cuts = {2, bytes.size() / 4, bytes.size() / 2, bytes.size() - 40};
        if (jpeg) {
            for (size_t at = 2; at + 1 < bytes.size(); ++at)
                if (uint8_t(bytes[at]) == 0xFF && uint8_t(bytes[at + 1]) != 0 &&
                    (uint8_t(bytes[at + 1]) < 0xD0 || uint8_t(bytes[at + 1]) > 0xD7))
                    cuts.push_back(at);
            cuts.push_back(bytes.size() - 1);
        }
        for (size_t k = 0; k < cuts.size(); ++k) {
            const std::string name = dir + "/cut" + std::to_string(i) + "_" + std::to_string(k);
            g_cutFiles[name] = {bytes.substr(0, cuts[k]), "a file cut short"};
            std::ofstream(name, std::ios::binary) << g_cutFiles[name].bytes;
            files.push_back(name);
        }
        for (int copy = 0; copy < 3; ++copy) {
            std::string damaged = bytes;
            if (copy == 0)
                damaged.resize(damaged.size() / 2);
            else
                for (int k = 0; k < 8 && !damaged.empty(); ++k)
                    damaged[rng() % damaged.size()] = char(rng());
            const std::string name = dir + "/damaged" + std::to_string(i) + "_" + std::to_string(copy);
            std::ofstream(name, std::ios::binary) << damaged;
            files.push_back(name);
        }
    }
    files.push_back(dir + "/missing");
    return files;
}

// ---- The run --------------------------------------------------------------------------------------------

volatile uint64_t g_currentSeed = 0;

void tellSeed()
{
    char text[96];
    const int n =
        std::snprintf(text, sizeof text, "krt random run failed: replay with VH_KRT_RANDOM_SEED=%llu\n",
                      static_cast<unsigned long long>(g_currentSeed));
    if (n > 0)
        (void)!write(2, text, size_t(n));
}

void onFatalSignal(int signal)
{
    tellSeed();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

uint64_t envNumber(const char* name, uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// One seed: a fresh library, the pool of images, the handles, a few hundred calls; then everything released.
std::string runSeed(uint64_t seed, const std::vector<Entry>& entries, const std::string& dir,
                    const std::vector<std::string>& files, const std::unique_ptr<tKRT_ZoomCoeffs[]>& zoom)
{
    Run r;
    r.rng.seed(seed);
    r.careful = seed % 4 == 0;
    r.dir = dir;
    r.files = files;
    r.zoomX = &zoom[0];
    r.zoomY = &zoom[1];
    for (uint32_t& h : r.images)
        h = r.makeImage();
    KRT_MRAW_Create(&r.mraw, (dir + "/run.mraw").c_str());
    KRT_MJPEG_Create(&r.mjpegWriter, (dir + "/run.mjpg").c_str(), 0, 0);
    r.lut = KRT_LUT_create(r.chance(50) ? 256 : 65536, 1);
    KRT_LUT_generate(r.lut, 128, 128, 100, 100, 100, 100);
    r.key = KRT_CK_create();
    if (g_window) {
        r.display = KRT_display_create();
        if (r.display >= 32 || KRT_display_init(r.display, g_window->hwnd()) != 0)
            r.display = 0;
    }
    if (KRT_Stream_Create(&r.stream) == 0) {
        KRT_Stream_FilenameSet(r.stream, KRT_STREAM_NAME_OUTPUT, (dir + "/run.avi").c_str());
        KRT_Stream_FilenameSet(r.stream, KRT_STREAM_NAME_INPUT, r.file());
        if (r.chance(50))
            KRT_Stream_OpenForOutput(r.stream);
        else
            KRT_Stream_OpenForInput(r.stream);
    }
    const uint32_t steps = 100 + r.below(300);
    for (uint32_t step = 0; step < steps && r.failure.empty(); ++step) {
        const uint32_t pick = r.below(100);
        if (pick < 8) {
            r.describe(r.images[r.below(kPool)]); // the caller describes an image anew
            continue;
        }
        const Entry& e = entries[r.below(uint32_t(entries.size()))];
        if (r.careful && kNotCareful.count(e.name))
            continue;
        const std::vector<ImageState> before = r.snapshot();
        const auto claimed = r.claims();
        const auto unclaimed = r.unclaimedLengths();
        r.lastImage = 0;
        r.lastFile.clear();
        const uint32_t st = e.call(r);
        r.ownershipKept(e.name);
        r.refusalChangedNothing(e.name, st, before);
        r.claimsHold(e.name, st, claimed);
        r.noLengthWithoutClaim(e.name, unclaimed);
        r.cutFileRefused(e.name, st);
    }
    if (!r.failure.empty()) {
        // The images are left as the failure found them: releasing them could free a caller's buffer.
        std::fprintf(stderr, "krt random run: %s (seed %llu)\n", r.failure.c_str(),
                     static_cast<unsigned long long>(seed));
        for (auto& b : r.buffers)
            b.release();
        return r.failure;
    }
    KRT_MJPEG_Close(r.mjpegWriter);
    if (r.mjpegReader)
        KRT_MJPEG_Close(r.mjpegReader);
    KRT_MRAW_Close(r.mraw);
    KRT_Stream_Destroy(r.stream);
    KRT_LUT_destroy(r.lut);
    KRT_CK_destroy(r.key);
    if (r.display)
        KRT_display_destroy(r.display); // its slot serves the next seed: every seed draws on a display
    KRT_image_destroy(KRT_ALL_HANDLES); // frees the library's buffers and none of the callers'
    return r.failure;
}

int32_t quiet(int32_t, const char*, uint32_t, const char*)
{
    return 0;
}

class RandomImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        KRT_Init();
        KRT_Stream_Library_Open();
        KRT_ErrHandlerInstall(quiet);
    }
    void TearDown() override
    {
        // The window goes before the process ends, also when a run failed and left the test early.
        g_window.reset();
        KRT_image_destroy(KRT_ALL_HANDLES);
    }
};

// The table covers every function of the headers that takes an image.
TEST_F(RandomImages, TheTableHoldsEveryExportTakingAnImage)
{
    const std::set<std::string> exported = headerExports();
    ASSERT_GT(exported.size(), 150u) << "the headers were not found: " << KRT_CORE_HEADERS << ", "
                                     << KRT_CODEC_HEADERS;
    std::set<std::string> covered;
    for (const Entry& e : table())
        covered.insert(e.name);
    for (const std::string& name : exported)
        EXPECT_TRUE(covered.count(name)) << name << " takes an image and is missing from the random table";
    for (const std::string& name : covered)
        EXPECT_TRUE(exported.count(name)) << name << " is in the table but not among the headers' exports";
}

TEST_F(RandomImages, NoCallReachesOutsideABufferOrFreesACallersMemory)
{
    vhtest::ScopedTempDir dir("krt-random");
    const std::vector<std::string> files = makeFiles(dir.str());
    const std::vector<Entry> entries = table();
    auto zoom = std::make_unique<tKRT_ZoomCoeffs[]>(2);
    std::signal(SIGSEGV, onFatalSignal);
    std::signal(SIGBUS, onFatalSignal);
    std::signal(SIGABRT, onFatalSignal);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(tellSeed);

    // Without a display the display functions are left out, and the test says so as a skip at its end.
    const bool drawn = vhgfx::DisplayAvailable();
    if (drawn)
        g_window = std::make_unique<gfxtest::OwnWindow>(160, 120);
    const uint64_t replay = envNumber("VH_KRT_RANDOM_SEED", 0);
    const uint64_t seconds = envNumber("VH_KRT_RANDOM_SECONDS", 3);
    // VH_KRT_RANDOM_FIRST runs the seeds from a given one on (a failure that needs the seeds before it).
    const uint64_t from = envNumber("VH_KRT_RANDOM_FIRST", 0);
    const uint64_t first =
        replay ? replay
        : from ? from
               : uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) & 0xFFFFFFFFFFu;
    std::fprintf(stderr, "krt random run: first seed %llu (replay one seed with VH_KRT_RANDOM_SEED=<seed>)\n",
                 static_cast<unsigned long long>(first));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t runs = 0;
    for (uint64_t seed = first;; ++seed) {
        g_currentSeed = seed;
        const std::string failure = runSeed(seed, entries, dir.str(), files, zoom);
        ++runs;
        ASSERT_TRUE(failure.empty()) << failure << " (replay with VH_KRT_RANDOM_SEED=" << seed << ")";
        if (replay || std::chrono::steady_clock::now() >= end)
            break;
    }
    std::fprintf(stderr, "krt random run: %llu seeds\n", static_cast<unsigned long long>(runs));
    g_window.reset();
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGBUS, SIG_DFL);
    std::signal(SIGABRT, SIG_DFL);
    if (!drawn)
        GTEST_SKIP() << "no X display (the GUI tests run under xvfb-run): the display functions are not drawn";
}

} // namespace
