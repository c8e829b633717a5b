// Virtual Camera Link camera: the moving test pattern as the byte stream the board stores for one
// frame, after the board's tap settings and with its per-line time stamps.
#include "camera_link_camera.h"

#include "vh_kdriver_wire.h"

#include <algorithm>
#include <cstring>
#include <time.h>

namespace vhkd::detail {

namespace {
// Only the low three bits count, and even codes fall back to 8 bits: 0x13 & 7 is 3, so 12 bits.
unsigned bitsOfCode(uint32_t code)
{
    switch (code & 7) {
    case 1:
        return 10;
    case 3:
        return 12;
    case 5:
        return 14;
    case 7:
        return 16;
    default:
        return 8;
    }
}

constexpr uint32_t kTimestampMode2 = 0x20010003; // DMA 0x20300: a time stamp per line

uint64_t boardClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanoseconds are added unscaled, which fits only a kTickFrequency of 10^9 ticks per
    // second.
    return static_cast<uint64_t>(ts.tv_sec) * kTickFrequency + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

CameraGeometry CameraGeometry::fromRegisters(const RegisterFile& registers)
{
    CameraGeometry g;
    g.x0 = registers.read(0x20000);
    g.width = registers.read(0x20004);
    g.y0 = registers.read(0x20008);
    g.height = registers.read(0x2000C);
    g.sampleBytes = ((registers.read(0x20204) >> 16) & 7) == 0 ? 1 : 2;
    const uint32_t input = registers.read(0x10000);
    g.depthBits = bitsOfCode(input >> 16);
    // One-byte samples override the depth code, so that the ramp's period of 256 fits the byte.
    if (g.sampleBytes == 1)
        g.depthBits = 8;
    // A tap field of 0 counts as one tap, because lineStart divides by this number when the camera
    // names no tap count of its own.
    g.boardTaps = std::max(1u, (input >> 8) & 0x1F);
    // The register holds the group size less one: 0 gives 1, no reversal, and 0xFFFFFFFF wraps to
    // 0, which the next check catches.
    g.reorder = registers.read(0x10008) + 1;
    if (g.reorder == 0 || g.reorder > 0x10000)
        g.reorder = 0x10000; // a nonsensical count: the board reverses whole lines at most
    g.lineStamps = registers.read(0x20300) == kTimestampMode2;
    return g;
}

// Rebuilds the ramp only when the geometry changed or no ramp exists yet. The read position stays
// as it is; beginFrame resets that.
void CameraLinkCamera::configure(const CameraGeometry& geometry)
{
    if (geometry == geometry_ && !ramp_.empty())
        return;
    geometry_ = geometry;
    period_ = 1ull << geometry.depthBits;
    // One period more than the width lets a line start at any phase and still be one contiguous
    // run: with width 1000 and 8 bits there are 1256 samples, and a line starting at 255 ends at
    // index 1254.
    const uint64_t samples = geometry.width + period_;
    ramp_.assign(samples * geometry.sampleBytes, 0);
    for (uint64_t i = 0; i < samples; ++i) {
        const uint64_t v = i % period_;
        if (geometry.sampleBytes == 1) {
            ramp_[i] = static_cast<uint8_t>(v);
        } else {
            ramp_[2 * i] = static_cast<uint8_t>(v);
            ramp_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

void CameraLinkCamera::setTaps(const vboard::CameraTaps& taps)
{
    taps_ = taps;
}

void CameraLinkCamera::beginFrame(uint64_t frame)
{
    frame_ = frame;
    line_ = 0;
    offset_ = 0;
}

uint64_t CameraLinkCamera::remaining() const
{
    // After the last line the subtraction below must not run, as it has no bytes left to count.
    if (line_ >= geometry_.height)
        return 0;
    return geometry_.frameBytes() - uint64_t(line_) * geometry_.streamLineBytes() - offset_;
}

void CameraLinkCamera::place(uint32_t r, uint32_t i, uint32_t& x, uint32_t& y) const
{
    switch (taps_.layout) {
    case vboard::TapLayout::TwoLinesPerPixel:
        x = i / 2;
        y = 2 * r + i % 2;
        return;
    case vboard::TapLayout::ConvergingPair:
        x = i % 2 ? geometry_.width - 1 - i / 2 : i / 2;
        y = r;
        return;
    case vboard::TapLayout::Quadrants: {
        // The image is half as wide and twice as high as what the board receives.
        const uint32_t k = i / 4, tap = i % 4;
        x = tap % 2 ? geometry_.width / 2 - 1 - k : k;
        y = tap < 2 ? r : 2 * geometry_.height - 1 - r;
        return;
    }
    default:
        x = i;
        y = r;
    }
}

// Tells whether a received line equals a run of the ramp, so that lineStart can skip the assembly.
// Descending order does not matter with a single tap, which has nothing to reverse.
bool CameraLinkCamera::straight() const
{
    const unsigned cameraTaps = taps_.count ? taps_.count : geometry_.boardTaps;
    return taps_.layout == vboard::TapLayout::Raster && cameraTaps == geometry_.boardTaps &&
           geometry_.width % cameraTaps == 0 && (cameraTaps == 1 || !taps_.descending) &&
           geometry_.reorder == 1;
}

// A diagonal ramp that moves one step per frame. The first cast makes the whole sum 64-bit, so
// large offsets do not wrap before the modulo. The shortcut in lineStart must use the same sum.
uint64_t CameraLinkCamera::value(uint32_t x, uint32_t y) const
{
    return (uint64_t(geometry_.x0) + x + geometry_.y0 + y + frame_) % period_;
}

// The result points into ramp_ or received_, and the next assembled line overwrites the latter, so
// use it before calling again.
const uint8_t* CameraLinkCamera::lineStart(uint32_t line)
{
    if (straight()) {
        const uint64_t first = (uint64_t(geometry_.x0) + geometry_.y0 + line + frame_) % period_;
        return ramp_.data() + first * geometry_.sampleBytes;
    }
    // The received line is assembled sample by sample: the camera puts `k` samples on its ports per
    // clock (reversed when its taps count down), the board reads ports 0 to t - 1 (an undriven port
    // reads 0) and then reverses each group of `reorder` samples it received.
    const uint32_t w = geometry_.width;
    const unsigned k = taps_.count ? taps_.count : geometry_.boardTaps;
    const unsigned t = geometry_.boardTaps;
    std::vector<uint64_t> samples;
    samples.reserve(w + t);
    const uint32_t clocks = (w + k - 1) / k;
    // With fewer board taps than camera taps the clocks run out first: w = 8, k = 4, t = 2 gives 4
    // samples and the resize adds 4 zeros. With more, the line fills early and the resize cuts any
    // excess.
    for (uint32_t c = 0; c < clocks && samples.size() < w; ++c)
        for (unsigned p = 0; p < t; ++p) {
            if (p >= k) {
                samples.push_back(0);
                continue;
            }
            const uint32_t i = c * k + (taps_.descending ? k - 1 - p : p);
            uint32_t x = 0, y = 0;
            place(line, i, x, y);
            // The last clock can reach past the line: w = 10 and k = 4 give i = 8 to 11, and 10
            // and 11 read 0.
            samples.push_back(i < w ? value(x, y) : 0);
        }
    samples.resize(w, 0);
    const unsigned g = geometry_.reorder;
    // An incomplete group at the end keeps its order: of 10 samples in groups of 4, the last two
    // stay put.
    if (g > 1)
        for (size_t s = 0; s + g <= samples.size(); s += g)
            std::reverse(samples.begin() + s, samples.begin() + s + g);
    received_.resize(geometry_.lineBytes());
    for (uint32_t i = 0; i < w; ++i) {
        if (geometry_.sampleBytes == 1) {
            received_[i] = static_cast<uint8_t>(samples[i]);
        } else {
            received_[2 * i] = static_cast<uint8_t>(samples[i]);
            received_[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
        }
    }
    return received_.data();
}

// Continues the frame from line_ and offset_, so a caller may fetch it in pieces of any size. Each
// line is its stamp if enabled, its samples, then zero fill. Fewer than `count` bytes come back
// only when the frame ends or its lines are empty; without the lineBytes test, empty lines would
// never use up `count`.
size_t CameraLinkCamera::read(uint8_t* destination, size_t count)
{
    const uint64_t sampleBytes = geometry_.lineBytes();
    const uint64_t lineBytes = geometry_.storedLineBytes();
    const uint64_t stampBytes = geometry_.lineStamps ? 8 : 0;
    size_t given = 0;
    const uint8_t* line = nullptr;
    while (count > 0 && line_ < geometry_.height && lineBytes > 0) {
        if (offset_ == 0 && stampBytes > 0) {
            // The board stamps each line with its 1 GHz clock as the line begins.
            const uint64_t now = boardClock();
            // Kept in a member so that a stamp split between two calls stays one value.
            std::memcpy(stamp_, &now, sizeof stamp_);
        }
        size_t piece = 0;
        if (offset_ < stampBytes) {
            piece = static_cast<size_t>(std::min<uint64_t>(count, stampBytes - offset_));
            std::memcpy(destination, stamp_ + offset_, piece);
        } else {
            const uint64_t at = offset_ - stampBytes;
            if (at < sampleBytes) {
                // `line` is null at the start of a call, so a read resuming in mid-line fetches
                // that line again.
                if (line == nullptr || at == 0)
                    line = lineStart(line_);
                piece = static_cast<size_t>(std::min<uint64_t>(count, sampleBytes - at));
                std::memcpy(destination, line + at, piece);
            } else {
                piece = static_cast<size_t>(std::min<uint64_t>(count, lineBytes - at));
                std::memset(destination, 0, piece); // the line's last word, filled up
            }
        }
        destination += piece;
        count -= piece;
        given += piece;
        offset_ += piece;
        // Each piece is capped at the end of its section, so offset_ meets this sum exactly and
        // cannot step over it.
        if (offset_ == stampBytes + lineBytes) {
            offset_ = 0;
            ++line_;
            line = nullptr;
        }
    }
    return given;
}

} // namespace vhkd::detail
