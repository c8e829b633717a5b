// Field and frame conversions: a frame from one field by interpolation, two fields interleaved, and the two
// stacked halves of an image interleaved.
#include "image_view.h"
#include "output_guard.h"
#include "strip_protocol.h"

#include "krt_convert.h"

#include <algorithm>
#include <cstring>

namespace {

using krt::fail;
using krt::status;

// Builds frames from fields in three ways: one field with its missing lines interpolated, two
// fields woven line by line, or the two stacked halves of one image woven together. Each entry
// point checks its inputs, describes the output from an input's parameters, calls freshStrip and
// then copies lines. An input with no strip lines yields only the description. The one-field
// conversion finishes in a single call, while the other two take a mode and keep a StripState
// between calls. keepOnRefusal wraps each body because the output is described before the last
// checks have passed.
constexpr uint32_t kUnsupported = status(KRT_ERR_NOT_SUPPORTED);

// Progress that must survive between calls, one state for each function that takes a mode, so a
// run of one does not disturb the other.
krt::StripState g_twoFields, g_interlace;

// The field's lines are the frame's odd lines.
bool secondField(const tKRT_Image& field)
{
    return (field.uiFlags & KRT_FLAG_FIELD) && field.uiFieldOrder == 2;
}

// Neighbour distance at byte x of a line of the type.
inline size_t distance(uint16_t type, size_t x)
{
    // In 4:2:2 bytes luma repeats every 2 bytes but U and V every 4, so byte 5 (a U) pairs with
    // bytes 1 and 9.
    switch (type) {
    case KRT_Y8:
        return 1;
    case KRT_RGB24:
    case KRT_BGR24:
        return 3;
    case KRT_YUV422:
        return (x & 1) ? 4 : 2;
    default:
        return 4;
    }
}

// The mean of the two middle values, rounded down: 10, 12, 20, 30, 200, 250 gives (20 + 30) >> 1 =
// 25, so outliers carry no weight.
inline uint8_t medianOfSix(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f)
{
    uint8_t v[6] = {a, b, c, d, e, f};
    std::sort(v, v + 6);
    return uint8_t((v[2] + v[3]) >> 1);
}

// Which bytes of a line are filtered (true) or edge bytes (false); BGRX32 fourth bytes are skipped by the caller.
bool filtered(uint16_t type, size_t x, size_t L)
{
    // A byte is filtered only if both neighbours at distance() lie inside the line: for RGB24 with
    // L = 12 these are bytes 3 to 8.
    switch (type) {
    case KRT_Y8:
        return x >= 1 && x + 1 < L;
    case KRT_RGB24:
    case KRT_BGR24:
        return x >= 3 && x + 3 < L;
    case KRT_BGRX32:
        return x >= 4 && x + 4 < L;
    default: // YUV 4:2:2 groups Y0 U Y1 V: first group only its Y1, last group only its Y0
        // Byte 2 has luma at 0 and 4 beside it; bytes 0, 1 and 3 would need a neighbour before the
        // line.
        if (x < 4)
            return x == 2;
        // The mirror case: with L = 12 only byte 8 passes, reading 6 and 10, while byte 10 would
        // need byte 12.
        if (x + 4 >= L)
            return x == L - 4;
        return true;
    }
}

// Makes one missing line from field lines A above and B below. Scheme 1 repeats A, 2 averages
// both, 3 weights three samples from each line and 4 takes their median. Edge bytes in 3 and 4
// fall back to the average.
void interpolate(uint32_t scheme, uint16_t type, const uint8_t* A, const uint8_t* B, uint8_t* out, size_t L)
{
    if (scheme == 1) {
        std::memcpy(out, A, L);
        return;
    }
    for (size_t x = 0; x < L; ++x) {
        // The fourth byte keeps what the output buffer held, except in scheme 1, whose memcpy
        // brings it along from A.
        if (type == KRT_BGRX32 && (x & 3) == 3)
            continue; // not written
        if (scheme == 2 || !filtered(type, x, L)) {
            out[x] = uint8_t((A[x] + B[x]) >> 1);
            continue;
        }
        const size_t d = distance(type, x);
        // The weights add up to 4 * 75 + 2 * 105 = 510 against a divisor of 512, so no clamp is
        // needed: six samples of 255 give 130050 >> 9 = 254.
        if (scheme == 3)
            out[x] = uint8_t((75 * (A[x - d] + A[x + d] + B[x - d] + B[x + d]) + 105 * (A[x] + B[x])) >> 9);
        else
            out[x] = medianOfSix(A[x - d], A[x], A[x + d], B[x - d], B[x], B[x + d]);
    }
}

// Lines long enough for the neighbour distance of schemes 3 and 4.
size_t minimumLine(uint16_t type)
{
    // Two pixels, or two 4:2:2 groups. In a 4:2:2 line of 4 bytes, byte 2 would count as filtered
    // and read byte 4, past the end.
    return type == KRT_Y8 ? 2 : (type == KRT_RGB24 || type == KRT_BGR24 ? 6 : 8);
}

// Strip lines are left to the caller. The check is skipped when the field has no strip lines and
// only the description is wanted.
uint32_t describeFrame(uint32_t field, uint32_t frame, bool check, const char* name)
{
    if (uint32_t st = KRT_image_copy_parameters(field, frame))
        return st;
    tKRT_Image& f = *krt::record(frame);
    f.uiHeight = 2 * krt::record(field)->uiHeight;
    f.uiFieldOrder = 0;
    if (check)
        if (uint32_t st = KRT_image_check(frame))
            return fail(name, st, "Corrupt image");
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_SPL_field_to_frame(uint32_t hField, uint32_t hFrame, uint32_t uiScheme)
{
    return krt::keepOnRefusal({hFrame}, {hField, hFrame}, [&]() -> uint32_t {
        static const char* const kName = "KRT_SPL_field_to_frame";
        if (uint32_t st = KRT_image_check(hField))
            return fail(kName, st, "Corrupt image");
        tKRT_Image& field = *krt::record(hField);
        const uint16_t type = field.uiType;
        if (type != KRT_Y8 && type != KRT_RGB24 && type != KRT_BGR24 && type != KRT_BGRX32 &&
            type != KRT_YUV422)
            return fail(kName, kUnsupported + type, "Supports Y8, YUV422, RGB24, BGR24 and BGRX32 only");
        // One comparison covers both ends: 0 wraps to 65535 and is refused, while 1 to 4 become 0
        // to 3.
        if (uint16_t(uiScheme - 1) > 3)
            return fail(kName, kUnsupported + uint16_t(uiScheme), "Invalid Interpolation Scheme");
        // Frame lines are written while later field lines are still to be read, so the two must be
        // different images.
        if (uint32_t st = krt::requireDistinct(kName, {hField}, {hFrame}))
            return st;
        if (field.uiStripLines == 0) {
            const uint32_t st = describeFrame(hField, hFrame, false, kName);
            krt::record(hField)->uiStripLines = 0;
            return st;
        }
        if (uint32_t st = describeFrame(hField, hFrame, true, kName))
            return st;
        if (uint32_t st = krt::requireWholeImage(kName, field))
            return st;
        field.uiStripLines = field.uiHeight;
        tKRT_Image& frame = *krt::record(hFrame);
        // Set ahead of freshStrip, since the copies below fill exactly this many lines.
        frame.uiStripLines = 2 * field.uiHeight;
        const char* worker =
            uiScheme == 3 ? "KRT_SPL_field_to_frame_1_strip_C" : "KRT_SPL_field_to_frame_1_strip_D";
        const size_t L = field.uiBytesPerLine;
        // Only schemes 3 and 4 look sideways along the line, so 1 and 2 take any length.
        if (uiScheme >= 3 && std::min<size_t>(L, frame.uiBytesPerLine) < minimumLine(type))
            return fail(worker, kUnsupported, "Line too short for the interpolation scheme");
        if (uint32_t viewSt = krt::checkView(kName, field, krt::Extent::Height))
            return viewSt;
        if (uint32_t st = krt::freshStrip(hFrame))
            return st;
        const uint32_t n = field.uiHeight;
        // Without this return, line(n - 1) below would wrap to a huge line number.
        if (n == 0)
            return 0; // a field of no lines makes a frame of none
        const bool second = secondField(field);
        uint32_t written = 0;
        auto next = [&]() { return frame.pData + size_t(written++) * frame.uiBytesPerLine; };
        auto line = [&](uint32_t k) { return field.pData + size_t(k) * L; };
        // The frame's lines may be shorter than the field's (another line alignment): each takes what it
        // holds.
        const size_t bytes = std::min<size_t>(L, frame.uiBytesPerLine);
        if (second)
            std::memcpy(next(), line(0), bytes);
        for (uint32_t k = 0; k + 1 < n; ++k) {
            std::memcpy(next(), line(k), bytes);
            interpolate(uiScheme, type, line(k), line(k + 1), next(), bytes);
        }
        std::memcpy(next(), line(n - 1), bytes);
        // An even field has nothing below its last line, so that line is repeated at the bottom.
        if (!second)
            std::memcpy(next(), line(n - 1), bytes);
        return 0;
    });
}

KRT_API uint32_t KRT_SPL_2fields_to_frame(uint32_t hFirst, uint32_t hSecond, uint32_t hFrame, uint32_t uiMode)
{
    return krt::keepOnRefusal({hFrame}, {hFirst, hSecond, hFrame}, [&]() -> uint32_t {
        static const char* const kName = "KRT_SPL_2fields_to_frame";
        if (uint32_t st = KRT_image_check(hFirst))
            return fail(kName, st, "Corrupt image - parameter 1");
        if (uint32_t st = KRT_image_check(hSecond))
            return fail(kName, st, "Corrupt image - parameter 2");
        tKRT_Image& first = *krt::record(hFirst);
        const tKRT_Image& second = *krt::record(hSecond);
        if (first.uiStripLines == 0)
            return describeFrame(hFirst, hFrame, false, kName);
        // The second field is read line for line beside the first.
        if (second.uiBytesPerLine != first.uiBytesPerLine || second.uiStripLines < first.uiStripLines)
            return fail(kName, kUnsupported, "Corrupt image - parameter 2");
        const uint16_t m = uint16_t(uiMode);
        // The frame handle has not been checked at this point, hence the null test.
        if (m == KRT_STRIP_PROCESS)
            if (tKRT_Image* frame = krt::record(hFrame))
                frame->uiStripLines = 2 * first.uiStripLines;
        if (uint32_t st = krt::requireDistinct(kName, {hSecond}, {hFrame}))
            return st;
        return krt::runStrips(
            kName, g_twoFields, {hFirst, hFrame, hSecond}, first, uiMode,
            [&] { return describeFrame(hFirst, hFrame, true, kName); },
            [&]() -> uint32_t {
                if (uint32_t st = krt::checkView(kName, first))
                    return st;
                if (uint32_t st = krt::checkView(kName, second))
                    return st;
                tKRT_Image& frame = *krt::record(hFrame);
                frame.uiStripLines = 2 * first.uiStripLines;
                if (uint32_t st = krt::freshStrip(hFrame))
                    return st;
                const uint8_t* a = first.pData;
                const uint8_t* b = second.pData;
                // Only the first handle's description decides the placement: with order 2 its
                // lines go to the odd frame lines and the second handle's to the even ones.
                if (secondField(first))
                    std::swap(a, b);
                // The frame's lines may be shorter than the fields' (another line alignment): each takes what
                // it holds.
                const size_t L = first.uiBytesPerLine;
                const size_t bytes = std::min<size_t>(L, frame.uiBytesPerLine);
                for (uint32_t k = 0; k < first.uiStripLines; ++k) {
                    std::memcpy(frame.pData + size_t(2 * k) * frame.uiBytesPerLine, a + k * L, bytes);
                    std::memcpy(frame.pData + size_t(2 * k + 1) * frame.uiBytesPerLine, b + k * L, bytes);
                }
                return 0;
            });
    });
}

KRT_API uint32_t KRT_SPL_interlace_frame(uint32_t hInput, uint32_t hOutput, uint32_t uiMode)
{
    return krt::keepOnRefusal({hOutput}, {hInput, hOutput}, [&]() -> uint32_t {
        static const char* const kName = "KRT_SPL_interlace_frame";
        if (uint32_t st = KRT_image_check(hInput))
            return fail(kName, st, "Corrupt input image");
        const tKRT_Image& in = *krt::record(hInput);
        // Both orders are woven alike below, upper half to the even lines.
        if (in.uiFieldOrder != 4 && in.uiFieldOrder != 5)
            return fail(kName, kUnsupported, "Field order ID not set up");
        if (in.uiStripLines == 0)
            return KRT_image_copy_parameters(hInput, hOutput);
        if (in.uiStripLines != in.uiHeight)
            return fail(kName, kUnsupported, "Can only process full image");
        krt::StripState& s = g_interlace;
        s.claimFor({hInput, hOutput});
        // The output is described once per run: a process call that finds the state idle does this
        // and the conversion together, while one that finds it busy only converts.
        if (s.state == krt::kIdle) {
            if (uint32_t st = KRT_image_copy_parameters(hInput, hOutput))
                return st;
            if (uint32_t st = KRT_image_check(hOutput))
                return fail(kName, st, "Corrupt image");
            s.state = krt::kBusy;
            s.bind({hInput, hOutput});
        }
        const uint16_t m = uint16_t(uiMode);
        if (m == KRT_STRIP_RESET)
            s.state = krt::kIdle;
        // Other modes stop here with the output described; after a reset the next call describes
        // it again.
        if (m != KRT_STRIP_PROCESS)
            return 0;
        s.state = krt::kIdle; // the image ends here, converted or not
        if (uint32_t viewSt = krt::checkView(kName, in, krt::Extent::Height))
            return viewSt;
        if (uint32_t st = krt::requireDistinct(kName, {hInput}, {hOutput}))
            return st;
        if (uint32_t st = krt::freshStrip(hOutput))
            return st;
        const tKRT_Image& out = *krt::record(hOutput);
        const size_t L = in.uiBytesPerLine;
        const size_t bytes = std::min<size_t>(L, out.uiBytesPerLine); // what an output line holds
        const uint32_t half = in.uiHeight / 2;
        for (uint32_t i = 0; i < in.uiHeight / 2; ++i) {
            std::memcpy(out.pData + size_t(2 * i) * out.uiBytesPerLine, in.pData + size_t(i) * L, bytes);
            std::memcpy(out.pData + size_t(2 * i + 1) * out.uiBytesPerLine, in.pData + size_t(half + i) * L,
                        bytes);
        }
        return 0;
    });
}

} // extern "C"
