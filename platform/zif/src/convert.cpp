// ZIF_Convert: checks, the choice of route between two formats, and the line loops of each route.
#include "convert.h"

#include "bayer.h"
#include "rows.h"
#include "zif.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace zif {
namespace {

// Converts one described image into the memory of another, line by line. ZIF_Convert turns both
// handles into views, rejects mismatched sizes and overlapping memory, and passes on to convert;
// there routeOf picks one Route from the two formats, and the switch runs that route's loop.
// checkConversion uses the same routeOf, so what it accepts and what convert carries out cannot
// drift apart. Mosaic sources go through runDemosaic, which wraps line reading and output packing
// as callbacks for demosaic, unless the direct 8-bit path takes the image. Pairs without a
// dedicated route pass through 16-bit RGBA.
enum class Route {
    None,
    Copy,       // same format
    MosaicCopy, // packed or unpacked mosaic into an unpacked mosaic of the same depth
    Demosaic,
    Yuv8,         // YUV 4:2:2 into interleaved 8-bit
    Interleaved8, // interleaved 8-bit into interleaved 8-bit
    Grey8ToColour8,
    GreyToColour8, // wider or packed mono into interleaved 8-bit
    Unpack,        // packed mono into 16-bit mono of the same depth
    GreyTo8,       // 16-bit mono into Mono8
    Generic,       // through 16-bit RGBA
};

// Formats that colour or grey results can be written in. Packed mono, word and YUV 4:2:2 formats
// are absent, so they serve as sources, or as destinations only of a plain copy.
bool encodable(const Format& f)
{
    return (f.kind == Kind::Mono && f.sampleBytes <= 2) || f.kind == Kind::Interleaved;
}

// Formats whose lines can be decoded on their own. Mosaics are left out because their pixels need
// neighbouring lines; routeOf sends them to Demosaic before asking this.
bool decodable(const Format& f)
{
    return f.kind == Kind::Mono || f.kind == Kind::MonoPacked || f.kind == Kind::Interleaved ||
           f.kind == Kind::Word || f.kind == Kind::Yuv422;
}

bool is8(const Format& f)
{
    return f.kind == Kind::Interleaved && f.sampleBytes == 1;
}

// The order of the tests matters: the first match wins, later tests rely on what earlier ones
// ruled out, and Generic comes last because it would also accept the pairs that have a more direct
// route.
Route routeOf(const Format& s, const Format& d)
{
    // Tested before encodable, so that a format that cannot be encoded, such as YUV 4:2:2, can
    // still be copied to itself.
    if (s.code == d.code)
        return Route::Copy;
    // A mosaic can only come from another mosaic of equal depth, and only in unpacked form; colour
    // or grey images are never turned into one.
    if (d.mosaic())
        return s.mosaic() && d.kind == Kind::Mosaic && s.bits == d.bits ? Route::MosaicCopy : Route::None;
    if (!encodable(d))
        return Route::None;
    // This holds for mono destinations as well: a mosaic is demosaiced first and then encoded as
    // grey.
    if (s.mosaic())
        return Route::Demosaic;
    if (!decodable(s))
        return Route::None;
    if (s.kind == Kind::Yuv422 && is8(d))
        return Route::Yuv8;
    if (is8(s) && is8(d))
        return Route::Interleaved8;
    if (s.kind == Kind::Mono && s.sampleBytes == 1 && is8(d))
        return Route::Grey8ToColour8;
    if (((s.kind == Kind::Mono && s.sampleBytes == 2) || s.kind == Kind::MonoPacked) && is8(d))
        return Route::GreyToColour8;
    if (s.kind == Kind::MonoPacked && d.kind == Kind::Mono && d.sampleBytes == 2 && d.bits == s.bits)
        return Route::Unpack;
    if (s.kind == Kind::Mono && s.sampleBytes == 2 && d.kind == Kind::Mono && d.sampleBytes == 1)
        return Route::GreyTo8;
    // What remains includes 16-bit interleaved sources, word formats, and 8-bit mono widened to 16
    // bits.
    return Route::Generic;
}

// An unset or unknown code is not an error; it selects bilinear.
Method methodOf(uint32_t code)
{
    switch (code) {
    case ZBF_BAYDEC_GRADIENT:
        return Method::Gradient;
    case ZBF_BAYDEC_REPLICATE:
        return Method::Replicate;
    default:
        return Method::Bilinear;
    }
}

// A code set on the image takes precedence over the arrangement implied by its format. If that
// code is not recognised the call fails rather than falling back to the format. False means that
// the mosaic cannot be demosaiced, as its colours are unknown.
bool arrangementOf(const View& v, Arrangement& a)
{
    if (v.bayerArrangement != 0)
        return arrangementFromCode(v.bayerArrangement, a);
    if (!v.format->hasArrangement)
        return false;
    a = v.format->arrangement;
    return true;
}

const uint8_t* lineOf(const View& v, uint32_t y)
{
    return v.data + uint64_t(y) * v.stride;
}

// T is the working sample type: uint8_t for unpacked one-byte mosaics, which readSamples8 reads,
// and uint16_t for the others. The callbacks capture locals by reference, which works because
// demosaic finishes with them before this function returns.
template <class T>
void runDemosaic(const View& src, const Format& dst, uint8_t* out, uint64_t outStride,
                 Arrangement arrangement)
{
    const Format& sf = *src.format;
    const uint32_t w = src.width;
    const uint64_t lineBytes = src.lineBytes();
    const uint32_t offset = sf.packed() ? src.packedOffset : 0;
    // The largest value the source depth can hold, 4095 for 12 bits; demosaic clamps gradient
    // estimates to it.
    const uint32_t maxValue = (1u << sf.bits) - 1;

    LineFetch<T> fetch = [&](uint32_t y, T* line) {
        if constexpr (sizeof(T) == 1)
            readSamples8(lineOf(src, y), w, line);
        else
            readSamples(sf, lineOf(src, y), lineBytes, offset, w, line);
    };

    std::vector<uint8_t> narrow;
    std::vector<uint16_t> rgba;
    LineSink<T> sink;
    if (is8(dst)) {
        if constexpr (sizeof(T) == 1) {
            sink = [&](uint32_t y, const T* r, const T* g, const T* b) {
                pack8(dst, r, g, b, w, out + y * outStride);
            };
        } else {
            // Sized once here, before any line is produced, and reused for each line.
            narrow.resize(3 * size_t(w));
            sink = [&](uint32_t y, const T* r, const T* g, const T* b) {
                // Keeps the top eight bits: in a 12-bit mosaic the shift is 4, so 4095 becomes 255
                // and 2048 becomes 128.
                const unsigned down = sf.bits - 8;
                uint8_t* nr = narrow.data();
                uint8_t* ng = nr + w;
                uint8_t* nb = ng + w;
                for (uint32_t i = 0; i < w; ++i) {
                    nr[i] = uint8_t(r[i] >> down);
                    ng[i] = uint8_t(g[i] >> down);
                    nb[i] = uint8_t(b[i] >> down);
                }
                pack8(dst, nr, ng, nb, w, out + y * outStride);
            };
        }
    } else {
        // Destinations other than 8-bit interleaved take the 16-bit RGBA form that encodeLine
        // reads. A mosaic has no alpha, so it is set to full.
        rgba.resize(4 * size_t(w));
        sink = [&](uint32_t y, const T* r, const T* g, const T* b) {
            for (uint32_t i = 0; i < w; ++i) {
                rgba[4 * i] = uint16_t(to16(r[i], sf.bits));
                rgba[4 * i + 1] = uint16_t(to16(g[i], sf.bits));
                rgba[4 * i + 2] = uint16_t(to16(b[i], sf.bits));
                rgba[4 * i + 3] = 0xFFFF;
            }
            encodeLine(dst, rgba.data(), w, out + y * outStride);
        };
    }
    demosaic<T>(w, src.height, arrangement, methodOf(src.bayerMethod), maxValue, fetch, sink);
}

} // namespace

// Fills the view field by field and checks as it goes, so after an error the view may be partly
// filled and must not be used. The order counts: the format is needed for the packing and line
// size checks, and a nonzero height for spanBytes, which subtracts one from it.
int32_t viewOf(ZBF_HANDLE handle, View& view)
{
    ZBF_DESCRIPTION d{};
    if (ZBF_BufferDescribe(handle, &d) != ZBF_OK)
        return ZIF_ERR_INVALID_HANDLE;
    view.format = findFormat(d.format);
    if (view.format == nullptr)
        return ZIF_ERR_UNKNOWN_FORMAT;
    view.data = static_cast<const uint8_t*>(d.address);
    view.width = d.width;
    view.height = d.height;
    view.stride = d.stride;
    view.packedOffset = d.packedOffset;
    view.bayerMethod = d.bayerMethod;
    view.bayerArrangement = d.bayerArrangement;
    if (view.width == 0 || view.height == 0)
        return ZIF_ERR_GEOMETRY;
    if (view.data == nullptr)
        return ZIF_ERR_NULL_ADDRESS;
    // The offset counts pixels into the first packing group, so in a group of four only 0 to 3 are
    // valid.
    if (view.format->packed() && view.packedOffset >= view.format->groupPixels)
        return ZIF_ERR_PACKED_OFFSET;
    // A single line needs no stride; more lines must each hold their pixels.
    if (view.height > 1 && view.stride < view.lineBytes())
        return ZIF_ERR_STRIDE;
    return ZIF_OK;
}

// Applies the checks that depend on the pair of formats; those on a single image are left to
// viewOf, which must have succeeded, since src.format is dereferenced here.
int32_t checkConversion(const View& src, const Format& dst)
{
    const Route route = routeOf(*src.format, dst);
    if (route == Route::None)
        return ZIF_ERR_UNSUPPORTED;
    if (route == Route::Demosaic) {
        Arrangement a;
        if (!arrangementOf(src, a))
            return ZIF_ERR_BAYER_ARRANGEMENT;
        // Mirroring at the edges needs a second line and column; with only one, the remainder in
        // mirror would be taken by zero.
        if (src.width < 2 || src.height < 2)
            return ZIF_ERR_GEOMETRY;
    }
    // Two neighbouring pixels share their colour samples in 4:2:2, so an odd width would end in
    // half a pair. This applies to plain copies too.
    if (src.format->kind == Kind::Yuv422 && (src.width & 1))
        return ZIF_ERR_ODD_WIDTH;
    return ZIF_OK;
}

// Expects `out` to have room for src.height lines at outStride, and not to overlap the source. The
// working vectors of each route are allocated before its first line is written.
int32_t convert(const View& src, const Format& dst, uint8_t* out, uint64_t outStride)
{
    const int32_t status = checkConversion(src, dst);
    if (status != ZIF_OK)
        return status;
    const Format& sf = *src.format;
    const uint32_t w = src.width, h = src.height;
    const uint64_t srcLine = src.lineBytes();
    const uint32_t offset = sf.packed() ? src.packedOffset : 0;
    try {
        switch (routeOf(sf, dst)) {
        case Route::Copy:
            if (sf.packed() && offset != 0)
                return ZIF_ERR_UNSUPPORTED; // the destination has no offset to keep it in
            // Only the bytes that hold pixels are copied, so padding at the end of destination
            // lines stays as it was, and the two strides may differ.
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(out + y * outStride, lineOf(src, y), srcLine);
            return ZIF_OK;
        case Route::MosaicCopy: {
            std::vector<uint16_t> samples(w);
            for (uint32_t y = 0; y < h; ++y) {
                readSamples(sf, lineOf(src, y), srcLine, offset, w, samples.data());
                uint8_t* o = out + y * outStride;
                // routeOf has required equal depths, so narrowing to one byte drops no bits.
                if (dst.sampleBytes == 1)
                    for (uint32_t i = 0; i < w; ++i)
                        o[i] = uint8_t(samples[i]);
                else
                    std::memcpy(o, samples.data(), size_t(w) * 2);
            }
            return ZIF_OK;
        }
        case Route::Demosaic: {
            Arrangement a;
            // The result can be ignored because checkConversion has already resolved the same
            // arrangement successfully.
            arrangementOf(src, a);
            // The direct path handles only unpacked 8-bit bilinear input, and may still decline,
            // for instance for narrow images; the line-by-line route below then does the work.
            if (sf.sampleBytes == 1 && !sf.packed() && methodOf(src.bayerMethod) == Method::Bilinear &&
                bilinear8Direct(src.data, src.stride, w, h, a, dst, out, outStride))
                return ZIF_OK;
            if (sf.sampleBytes == 1 && !sf.packed())
                runDemosaic<uint8_t>(src, dst, out, outStride, a);
            else
                runDemosaic<uint16_t>(src, dst, out, outStride, a);
            return ZIF_OK;
        }
        case Route::Yuv8:
            for (uint32_t y = 0; y < h; ++y)
                yuvToInterleaved8(dst, lineOf(src, y), w, out + y * outStride);
            return ZIF_OK;
        case Route::Interleaved8:
            for (uint32_t y = 0; y < h; ++y)
                interleaved8(sf, dst, lineOf(src, y), w, out + y * outStride);
            return ZIF_OK;
        case Route::Grey8ToColour8:
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* s = lineOf(src, y);
                // Passing the same line as red, green and blue yields neutral grey without a
                // temporary copy.
                pack8(dst, s, s, s, w, out + y * outStride);
            }
            return ZIF_OK;
        case Route::GreyToColour8: {
            std::vector<uint16_t> samples(w);
            std::vector<uint8_t> grey(w);
            // The shift reduces the source depth to eight bits: a 10-bit sample of 1023 is shifted
            // by 2 and becomes 255.
            const unsigned down = sf.bits - 8;
            for (uint32_t y = 0; y < h; ++y) {
                readSamples(sf, lineOf(src, y), srcLine, offset, w, samples.data());
                for (uint32_t i = 0; i < w; ++i)
                    grey[i] = uint8_t(samples[i] >> down);
                pack8(dst, grey.data(), grey.data(), grey.data(), w, out + y * outStride);
            }
            return ZIF_OK;
        }
        case Route::Unpack: {
            std::vector<uint16_t> samples(w);
            for (uint32_t y = 0; y < h; ++y) {
                // The samples keep their depth and are not scaled to the full 16 bits, which is
                // why routeOf asks for equal bits here.
                readSamples(sf, lineOf(src, y), srcLine, offset, w, samples.data());
                std::memcpy(out + y * outStride, samples.data(), size_t(w) * 2);
            }
            return ZIF_OK;
        }
        case Route::GreyTo8: {
            const unsigned down = sf.bits - 8;
            const uint32_t max = (1u << sf.bits) - 1;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* s = lineOf(src, y);
                uint8_t* o = out + y * outStride;
                for (uint32_t i = 0; i < w; ++i) {
                    uint16_t v;
                    // Copying the bytes avoids a 16-bit load from an address that may not be
                    // aligned.
                    std::memcpy(&v, s + 2 * size_t(i), 2);
                    // Bits above the stated depth have to be capped before the shift: in a 10-bit
                    // image a stray 1024 would become 256 and wrap to 0, whereas capped to 1023 it
                    // gives 255.
                    o[i] = uint8_t(std::min<uint32_t>(v, max) >> down);
                }
            }
            return ZIF_OK;
        }
        case Route::Generic: {
            std::vector<uint16_t> rgba(4 * size_t(w));
            std::vector<uint16_t> scratch(2 * size_t(w) + 2);
            for (uint32_t y = 0; y < h; ++y) {
                // Both steps work on a whole line, so a single RGBA buffer serves the entire image
                // regardless of its height.
                decodeLine(sf, lineOf(src, y), srcLine, offset, w, rgba.data(), scratch.data());
                encodeLine(dst, rgba.data(), w, out + y * outStride);
            }
            return ZIF_OK;
        }
        case Route::None:
            break;
        }
    } catch (const std::bad_alloc&) {
        // Allocation failures, including those thrown inside demosaic, become a status here, so
        // that they do not leave through the C entry point.
        return ZIF_ERR_NO_MEMORY;
    }
    return ZIF_ERR_UNSUPPORTED;
}

} // namespace zif

// Both descriptions are validated before anything is compared, and all checks are finished before
// the first write. The destination's format, stride and address come from its own description;
// nothing is allocated for it.
extern "C" ZIF_API int32_t ZIF_Convert(ZBF_HANDLE source, ZBF_HANDLE destination)
{
    using namespace zif;
    View src, dst;
    int32_t status = viewOf(source, src);
    if (status != ZIF_OK)
        return status;
    status = viewOf(destination, dst);
    if (status != ZIF_OK)
        return status;
    if (src.width != dst.width || src.height != dst.height)
        return ZIF_ERR_GEOMETRY;
    // Output lines start at the beginning of a packing group, so a destination that starts inside
    // one cannot be served.
    if (dst.format->packed() && dst.packedOffset != 0)
        return ZIF_ERR_UNSUPPORTED;
    status = checkConversion(src, *dst.format);
    if (status != ZIF_OK)
        return status;
    // Converting in place would read pixels already overwritten.
    const uintptr_t s0 = reinterpret_cast<uintptr_t>(src.data), d0 = reinterpret_cast<uintptr_t>(dst.data);
    // Compares half-open byte ranges: a source at 1000 spanning 400 bytes does not meet a
    // destination at 1400. The ranges include line padding, so two images lying side by side in
    // one buffer count as overlapping even if they share no pixel.
    const bool overlap = s0 < d0 + dst.spanBytes() && d0 < s0 + src.spanBytes();
    if (overlap) {
        if (s0 == d0 && src.stride == dst.stride && src.format == dst.format)
            return ZIF_OK; // the image already is what is asked for
        return ZIF_ERR_OVERLAP;
    }
    // View holds a const pointer because it describes sources as well; the destination is the one
    // image written through it.
    return convert(src, *dst.format, const_cast<uint8_t*>(dst.data), dst.stride);
}
