// Bayer demosaicing: nearest, bilinear and median-of-four fills into BGRX32 or RGB16, one loop per scheme and
// arrangement for the interior and the border rules at the edges.
#include "image_view.h"
#include "krt_bayer.h"
#include "output_guard.h"
#include "strip_protocol.h"
#include "yuv_rules.h"

#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using krt::fail;
using krt::status;

constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);

// Site kinds: red, blue, green on a line with red, green on a line with blue.
enum Site { R, B, GR, GB };

// Site of (line parity, column parity) per arrangement (index arrangement - 1).
constexpr Site kSites[4][2][2] = {
    {{R, GR}, {GB, B}}, // RGGB
    {{GR, R}, {B, GB}}, // GRBG
    {{GB, B}, {R, GR}}, // GBRG
    {{B, GB}, {GR, R}}, // BGGR
};

struct Mosaic {
    const uint8_t* data;
    uint32_t stride, width, height;
    int at(int64_t y, int64_t x) const { return data[size_t(y) * stride + size_t(x)]; }
};

struct Rgb {
    int r, g, b;
};

// The two output layouts.
struct OutBgrx {
    static constexpr int bpp = 4;
    static void put(uint8_t* p, const Rgb& c)
    {
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
    }
};
struct OutRgb16 {
    static constexpr int bpp = 2;
    static void put(uint8_t* p, const Rgb& c)
    {
        const uint16_t w = krt::packRgb16(uint8_t(c.r), uint8_t(c.g), uint8_t(c.b));
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
    }
};

inline int median4(int a, int b, int c, int d)
{
    const int lo = std::min(std::min(a, b), std::min(c, d));
    const int hi = std::max(std::max(a, b), std::max(c, d));
    return (a + b + c + d - lo - hi) >> 1;
}

// Gives the pixel its own sample in its own colour and the two others as line and column (or orthogonal and
// diagonal) colours.
inline Rgb assemble(Site site, int own, int a, int b)
{
    switch (site) {
    case R:
        return {own, a, b}; // a green, b blue
    case B:
        return {b, a, own}; // a green, b red
    case GR:
        return {a, own, b}; // a red (line), b blue (column)
    default:
        return {b, own, a}; // a blue (line), b red (column)
    }
}

// ---- Interior: one loop per scheme and site pair ----------------------------------------------------------

template <int Scheme, Site S> inline Rgb interior(const uint8_t* p, ptrdiff_t s)
{
    const int own = p[0];
    if (Scheme == KRT_BAYER_NEAREST) {
        if (S == R || S == B)
            return assemble(S, own, p[-1], p[-s - 1]);
        return assemble(S, own, p[-1], p[-s]);
    }
    if (S == R || S == B) {
        const int n = p[-s], w = p[-1], e = p[1], so = p[s];
        const int nw = p[-s - 1], ne = p[-s + 1], sw = p[s - 1], se = p[s + 1];
        if (Scheme == KRT_BAYER_MEDIAN)
            return assemble(S, own, median4(n, w, e, so), median4(nw, ne, sw, se));
        return assemble(S, own, (n + w + e + so) >> 2, (nw + ne + sw + se) >> 2);
    }
    return assemble(S, own, (p[-1] + p[1]) >> 1, (p[-s] + p[s]) >> 1);
}

#ifdef __SSE2__
// Bilinear interior into BGRX32, eight pixels per step in 16-bit lanes: every candidate mean is formed for
// every lane, and each channel takes per lane the one its site uses (lanes 0, 2, 4, 6 hold the site First).

// Red (0), green (1) or blue (2) of a site from its own sample and the four means.
template <Site S, int Channel>
inline __m128i siteChannel(__m128i own, __m128i cross, __m128i diagonal, __m128i across, __m128i down)
{
    if (Channel == 1)
        return S == R || S == B ? cross : own;
    const bool red = Channel == 0;
    switch (S) {
    case R:
        return red ? own : diagonal;
    case B:
        return red ? diagonal : own;
    case GR:
        return red ? across : down; // red along the line, blue along the column
    default:
        return red ? down : across; // blue along the line, red along the column
    }
}

template <Site First, Site Second, int Channel>
inline __m128i laneChannel(__m128i firstLanes, __m128i own, __m128i cross, __m128i diagonal, __m128i across,
                           __m128i down)
{
    const __m128i a = siteChannel<First, Channel>(own, cross, diagonal, across, down);
    const __m128i b = siteChannel<Second, Channel>(own, cross, diagonal, across, down);
    return _mm_packus_epi16(_mm_or_si128(_mm_and_si128(firstLanes, a), _mm_andnot_si128(firstLanes, b)),
                            _mm_setzero_si128());
}

// Converts from x while eight pixels and their right-hand neighbours lie before `to`; gives the next x.
template <Site First, Site Second>
uint32_t bilinearBgrx(const uint8_t* in, ptrdiff_t s, uint8_t* out, uint32_t x, uint32_t to)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstLanes = _mm_set1_epi32(0x0000FFFF);
    const __m128i keep = _mm_set1_epi32(int(0xFF000000u)); // the fourth byte stays as the buffer held it
    auto load = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    for (; x + 8 <= to; x += 8) {
        const uint8_t* p = in + x;
        const __m128i n = load(p - s), so = load(p + s), w = load(p - 1), e = load(p + 1);
        const __m128i own = load(p);
        const __m128i across = _mm_add_epi16(w, e), down = _mm_add_epi16(n, so);
        const __m128i cross = _mm_srli_epi16(_mm_add_epi16(across, down), 2);
        const __m128i diagonal =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(load(p - s - 1), load(p - s + 1)),
                                         _mm_add_epi16(load(p + s - 1), load(p + s + 1))),
                           2);
        const __m128i h = _mm_srli_epi16(across, 1), v = _mm_srli_epi16(down, 1);
        const __m128i r = laneChannel<First, Second, 0>(firstLanes, own, cross, diagonal, h, v);
        const __m128i g = laneChannel<First, Second, 1>(firstLanes, own, cross, diagonal, h, v);
        const __m128i b = laneChannel<First, Second, 2>(firstLanes, own, cross, diagonal, h, v);
        const __m128i bg = _mm_unpacklo_epi8(b, g), rx = _mm_unpacklo_epi8(r, zero);
        __m128i* q = reinterpret_cast<__m128i*>(out + size_t(x) * 4);
        _mm_storeu_si128(q,
                         _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), _mm_unpacklo_epi16(bg, rx)));
        _mm_storeu_si128(
            q + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q + 1), keep), _mm_unpackhi_epi16(bg, rx)));
    }
    return x;
}
#endif

template <int Scheme, Site Odd, Site Even, class Out>
void interiorLine(const uint8_t* in, ptrdiff_t s, uint8_t* out, uint32_t from, uint32_t to)
{
    uint32_t x = from; // odd
#ifdef __SSE2__
    if constexpr (Scheme == KRT_BAYER_BILINEAR && std::is_same_v<Out, OutBgrx>)
        x = bilinearBgrx<Odd, Even>(in, s, out, x, to);
#endif
    for (; x + 1 < to; x += 2) {
        Out::put(out + size_t(x) * Out::bpp, interior<Scheme, Odd>(in + x, s));
        Out::put(out + size_t(x + 1) * Out::bpp, interior<Scheme, Even>(in + x + 1, s));
    }
    if (x < to)
        Out::put(out + size_t(x) * Out::bpp, interior<Scheme, Odd>(in + x, s));
}

template <int Scheme, class Out> using LineFn = void (*)(const uint8_t*, ptrdiff_t, uint8_t*, uint32_t, uint32_t);

template <int Scheme, class Out> LineFn<Scheme, Out> lineFor(Site even, Site odd)
{
#define KRT_BAYER_PAIR(E, O)                                                                                         \
    if (even == E && odd == O)                                                                                       \
        return interiorLine<Scheme, O, E, Out>;
    KRT_BAYER_PAIR(R, GR)
    KRT_BAYER_PAIR(GR, R)
    KRT_BAYER_PAIR(GB, B)
    KRT_BAYER_PAIR(B, GB)
#undef KRT_BAYER_PAIR
    return nullptr;
}

// ---- Borders -----------------------------------------------------------------------------------------------

// Nearest: the line above becomes the line below on the first line, the column left the column right in the
// first column.
Rgb nearestBorder(const Mosaic& m, Site site, int64_t y, int64_t x, bool greenFromRight)
{
    const int64_t up = y == 0 ? 1 : -1;
    const int64_t left = x == 0 ? 1 : -1;
    const int own = m.at(y, x);
    if (site == R || site == B) {
        int green = m.at(y, x + left);
        if (x == 0 && y > 0 && !greenFromRight)
            green = m.at(y - 1, x);
        return assemble(site, own, green, m.at(y + up, x + left));
    }
    return assemble(site, own, m.at(y, x + left), m.at(y + up, x));
}

// Bilinear and median on a border: means of the neighbours inside the image, along the border.
Rgb meanBorder(const Mosaic& m, Site site, int64_t y, int64_t x)
{
    const bool top = y == 0, bottom = y + 1 == m.height, left = x == 0, right = x + 1 == m.width;
    const bool horizontalEdge = top || bottom, verticalEdge = left || right;
    const int own = m.at(y, x);
    auto mean = [](int sum, int n) { return n == 4 ? sum >> 2 : (n == 2 ? sum >> 1 : sum); };
    int hSum = 0, hN = 0, vSum = 0, vN = 0;
    if (!left)
        hSum += m.at(y, x - 1), ++hN;
    if (!right)
        hSum += m.at(y, x + 1), ++hN;
    if (!top)
        vSum += m.at(y - 1, x), ++vN;
    if (!bottom)
        vSum += m.at(y + 1, x), ++vN;
    if (site == GR || site == GB)
        return assemble(site, own, mean(hSum, hN), mean(vSum, vN));
    int green;
    if (horizontalEdge && verticalEdge)
        green = (m.at(y, x + (left ? 1 : -1)) + m.at(y + (top ? 1 : -1), x)) >> 1;
    else if (horizontalEdge)
        green = mean(hSum, hN);
    else if (verticalEdge)
        green = mean(vSum, vN);
    else
        green = (hSum + vSum) >> 2;
    int dSum = 0, dN = 0;
    for (int dy : {-1, 1})
        for (int dx : {-1, 1})
            if (y + dy >= 0 && y + dy < m.height && x + dx >= 0 && x + dx < m.width)
                dSum += m.at(y + dy, x + dx), ++dN;
    return assemble(site, own, green, mean(dSum, dN));
}

template <class Out>
void demosaic(const Mosaic& m, uint8_t* out, uint32_t outStride, uint32_t scheme, uint32_t colour,
              bool greenFromRight)
{
    const auto& sites = kSites[colour - 1];
    const uint32_t w = m.width, h = m.height;
    auto border = [&](uint32_t y, uint32_t x) {
        const Site site = sites[y & 1][x & 1];
        const Rgb c = scheme == KRT_BAYER_NEAREST ? nearestBorder(m, site, y, x, greenFromRight)
                                                  : meanBorder(m, site, y, x);
        Out::put(out + size_t(y) * outStride + size_t(x) * Out::bpp, c);
    };
    // The nearest scheme needs no neighbour below or to the right: only the first line and column are borders.
    const bool nearest = scheme == KRT_BAYER_NEAREST;
    const uint32_t lastInner = nearest ? h : h - 1;
    const uint32_t innerTo = nearest ? w : w - 1;
    for (uint32_t y = 0; y < h; ++y) {
        const bool borderLine = y == 0 || y >= lastInner;
        if (borderLine) {
            for (uint32_t x = 0; x < w; ++x)
                border(y, x);
            continue;
        }
        border(y, 0);
        const Site even = sites[y & 1][0], odd = sites[y & 1][1];
        const uint8_t* in = m.data + size_t(y) * m.stride;
        uint8_t* o = out + size_t(y) * outStride;
        const ptrdiff_t s = ptrdiff_t(m.stride);
        switch (scheme) {
        case KRT_BAYER_NEAREST:
            lineFor<KRT_BAYER_NEAREST, Out>(even, odd)(in, s, o, 1, innerTo);
            break;
        case KRT_BAYER_BILINEAR:
            lineFor<KRT_BAYER_BILINEAR, Out>(even, odd)(in, s, o, 1, innerTo);
            break;
        default:
            lineFor<KRT_BAYER_MEDIAN, Out>(even, odd)(in, s, o, 1, innerTo);
            break;
        }
        if (!nearest && w > 1)
            border(y, w - 1);
    }
}

// Checks shared by both operations, in their order.
uint32_t checkInput(const char* name, uint32_t input, bool acceptY8, uint32_t scheme, uint32_t colour)
{
    if (uint32_t st = KRT_image_check(input))
        return fail(name, st, "Corrupt image");
    const tKRT_Image& in = *krt::record(input);
    if (in.uiType != KRT_RGGB32 && !(acceptY8 && in.uiType == KRT_Y8))
        return fail(name, kUnsupported, "Input must be KRT_RGGB32 only");
    if (scheme < 1 || scheme > 3)
        return fail(name, kUnsupported, "Invalid Bayer Decoding Scheme");
    if (colour < 1 || colour > 4)
        return fail(name, kUnsupported, "Invalid Bayer Pixel Colour");
    return 0;
}

// Fills the whole output from the whole input (the input's strip already made to cover every line).
template <class Out>
uint32_t convertWhole(const char* name, uint32_t input, uint32_t output, uint32_t scheme, uint32_t colour,
                      bool greenFromRight)
{
    const tKRT_Image& in = *krt::record(input);
    if (in.uiWidth < 2 || in.uiHeight < 2)
        return fail(name, kUnsupported, "Image must be at least 2 by 2");
    if (uint32_t viewSt = krt::checkView(name, in, krt::Extent::Height))
        return viewSt;
    if (uint32_t st = krt::requireWholeImage(name, in))
        return st;
    if (uint32_t st = krt::requireDistinct(name, {input}, {output}))
        return st;
    krt::record(output)->uiStripLines = in.uiHeight;
    if (uint32_t st = krt::freshStrip(output))
        return st;
    const tKRT_Image& out = *krt::record(output);
    const Mosaic m{in.pData, in.uiBytesPerLine, in.uiWidth, in.uiHeight};
    demosaic<Out>(m, out.pData, out.uiBytesPerLine, scheme, colour, greenFromRight);
    return 0;
}

krt::StripState g_rgb16;

} // namespace

extern "C" {

KRT_API uint32_t KRT_BAY_RGGB32_to_BGRX32(uint32_t hInput, uint32_t hOutput, uint32_t uiScheme, uint32_t uiColour,
                                          uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_BAY_RGGB32_to_BGRX32";
        if (uint32_t st = checkInput(kName, hInput, true, uiScheme, uiColour))
            return st;
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiStripLines == 0)
            return krt::describeTyped(kName, hInput, hOutput, KRT_BGRX32, false);
        if (uint32_t st = krt::describeTyped(kName, hInput, hOutput, KRT_BGRX32, true))
            return st;
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return st;
        in.uiStripLines = in.uiHeight;
        if (uint16_t(uiMode) != KRT_STRIP_PROCESS)
            return 0;
        return convertWhole<OutBgrx>(kName, hInput, hOutput, uiScheme, uiColour, uiColour == KRT_BAYER_GRBG);
    });
}

KRT_API uint32_t KRT_BAY_RGGB32_to_RGB16(uint32_t hInput, uint32_t hOutput, uint32_t uiScheme, uint32_t uiColour,
                                         uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_BAY_RGGB32_to_RGB16";
        const uint32_t scheme = uint16_t(uiScheme), colour = uint16_t(uiColour);
        if (uint32_t st = checkInput(kName, hInput, false, scheme, colour))
            return st;
        tKRT_Image& in = *krt::record(hInput);
        if (in.uiStripLines == 0)
            return krt::describeTyped(kName, hInput, hOutput, KRT_RGB16, false);
        // A refused image is no image of a sequence: the next call sets up again.
        if (uint32_t st = krt::requireWholeImage(kName, in))
            return krt::stripFailed(g_rgb16, st);
        g_rgb16.claimFor({hInput, hOutput});
        if (g_rgb16.state == krt::kIdle) {
            if (uint32_t st = krt::describeTyped(kName, hInput, hOutput, KRT_RGB16, true))
                return st;
            g_rgb16.state = krt::kBusy;
            g_rgb16.bind({hInput, hOutput});
        }
        in.uiStripLines = in.uiHeight;
        const uint16_t m = uint16_t(uiMode);
        if (m == KRT_STRIP_RESET) {
            g_rgb16.state = krt::kIdle;
            return 0;
        }
        if (m != KRT_STRIP_PROCESS)
            return 0;
        const bool greenFromRight = colour == KRT_BAYER_GRBG || colour == KRT_BAYER_BGGR;
        // A failed conversion ends the image as a finished one does.
        const uint32_t st = convertWhole<OutRgb16>(kName, hInput, hOutput, scheme, colour, greenFromRight);
        g_rgb16.state = krt::kIdle;
        return st;
    });
}

} // extern "C"
