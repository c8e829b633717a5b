// Acquisition side of the virtual board: the Camera Link camera's test pattern,
// its frame pacing, and what the DMA engine of each channel has done.
//
// A DMA channel acquires while bit 0 of its DMA control register (0x40000) is
// set: writing a word with bit 0 starts the DMA engine at the program address
// in 0x40008 (low) and 0x4000C (high); writing one without bit 0 stops it after
// the frame in progress. Each frame the camera sends is written through the
// buffer's DMA program; the engine follows the program's jump to the next
// buffer (continuous ring) and clears bit 0 itself after an end marker (each
// buffer filled once). In blocking mode (bit 0 of 0x18100) a frame is taken only
// while image credits remain: a write of 0x18104 sets the credits, each write of
// 0x18108 returns one, each frame taken uses one; a frame without a credit is
// lost. Events: buffer ready (bit 1) after a frame was written, frame lost
// (bit 3), each when that bit and the global enable (bit 15) are set in the
// interrupt-enable register 0x1000; event word 2 carries the frame number.
//
// The camera sends the region the registers name: first pixel 0x20000, pixels
// per line 0x20004, first line 0x20008, lines 0x2000C; samples of the plane
// width in bits 16-18 of 0x20204 (code 0: one byte, otherwise two bytes, little
// endian), values of the camera depth in bits 16-18 of 0x10000 (codes 0, 1, 3,
// 5, 7 for 8, 10, 12, 14, 16 bits). The pattern moves by one per frame:
// sample(x, y) of frame n is (x + y + n) modulo 2^depth in camera coordinates,
// so the first pixel of a full frame is the frame counter.
#pragma once

#include "vh_kdriver.h"

#include <cstdint>
#include <string>

namespace vhkd::vboard {

// Pixel value the camera sends at camera coordinates (x, y) in frame `frame`.
inline uint32_t cameraSample(uint32_t x, uint32_t y, uint64_t frame, unsigned depthBits)
{
    const uint64_t mask = depthBits >= 32 ? 0xFFFFFFFFull : ((1ull << depthBits) - 1);
    return static_cast<uint32_t>((x + y + frame) & mask);
}

// Order in which the camera's taps deliver its pixels, as the board receives them:
//  Raster            one tap, or taps the board merges back into lines (the default);
//  TwoLinesPerPixel  two vertical taps: each received line holds image lines 2r and 2r + 1,
//                    pixel by pixel (A0 B0 A1 B1 ...), so the board sees lines twice as long;
//  ConvergingPair    two horizontal taps from both ends: each received line alternates the
//                    next pixel from the left and the next from the right.
// The host-side tap reordering puts them back in place.
enum class TapLayout { Raster, TwoLinesPerPixel, ConvergingPair };
VH_KDRIVER_EXPORT bool setCameraTapLayout(unsigned board, unsigned channel, TapLayout layout);

// Time between the camera's frames (default 1 ms); 0 sends frames back to back, and then in
// blocking mode the camera waits for a free image slot instead of losing the frame.
VH_KDRIVER_EXPORT bool setFrameInterval(unsigned board, unsigned channel, uint64_t nanoseconds);

struct AcquisitionStats {
    uint64_t framesSent = 0;     // frames the camera sent while the channel acquired
    uint64_t framesCaptured = 0; // frames written into host memory
    uint64_t framesLost = 0;     // frames dropped for want of an image credit
    uint32_t credits = 0;        // image credits left (blocking mode)
    bool running = false;
    std::string fault; // why the DMA engine stopped on a bad program, empty otherwise
    // Bytes that DMA programs asked for beyond the end of the camera's frames (written as zeros):
    // a program longer than the frame the board's registers describe.
    uint64_t bytesBeyondFrame = 0;
};
VH_KDRIVER_EXPORT AcquisitionStats acquisitionStats(unsigned board, unsigned channel);

// Waits until the channel has captured at least `frames` frames since its
// acquisition was started, or stopped running; false on time-out.
VH_KDRIVER_EXPORT bool waitCaptured(unsigned board, unsigned channel, uint64_t frames, uint64_t timeoutMs);

} // namespace vhkd::vboard
