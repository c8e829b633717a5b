// Tap-reordering kernels: pure functions over a captured image and a work buffer, with a plain
// per-pixel reference of the same arrangements for tests and benchmarks.
//
// Strides and offsets are in bytes. Each kernel reads every received line once, writes the
// pixels to their places in the work buffer and copies the work buffer back over the image;
// kernels whose lines stay on their own line (converging pairs, horizontal zones) do so in
// blocks of lines that stay in cache, and the quadrant kernels copy each finished line back as
// soon as the received lines it overwrites have been read. Bytes of a line beyond its pixels are
// not preserved.
// SXN_LineMirror works in place.
// The kernels accept any width (narrow zones take a scalar path) but expect the geometry that
// SXN_TapGeometryCheck accepts for their mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Two taps, every second pixel: n received pixels per line, m received lines, zone B at offset
// ob from the work buffer's start, going down (f = 0) or up (f = 1) by so per received line.
void SXN_TapSplit2x8(uint8_t* buf, uint8_t* work, uint32_t n, uint32_t m, uint64_t sr, uint64_t so,
                     uint64_t ob, uint32_t f);
void SXN_TapSplit2x16(uint8_t* buf, uint8_t* work, uint32_t n, uint32_t m, uint64_t sr, uint64_t so,
                      uint64_t ob, uint32_t f);

// Two taps converging: tap A from the line's start forwards, tap B from its last byte backwards.
void SXN_TapConverge2x8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                        uint64_t lastByte);
void SXN_TapConverge2x16(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                         uint64_t lastByte);
void SXN_TapConverge2x24(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                         uint64_t lastByte);

// Four quadrants converging to the centre; h/2 received lines of 2w pixels, 2 × sr apart.
void SXN_TapQuad8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                  uint64_t lastByte, uint64_t lastLine);
void SXN_TapQuad16(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                   uint64_t lastByte, uint64_t lastLine);

// Horizontal zones: zone z of each line starts z × zoneBytes into the line.
void SXN_TapSplit4x8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                     uint64_t zoneBytes);
void SXN_TapSplit4x16(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                      uint64_t zoneBytes);
void SXN_TapSplit8x8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                     uint64_t zoneBytes);
void SXN_TapSplit2Pair8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                        uint64_t zoneBytes);
void SXN_TapSplit4Pair8(uint8_t* buf, uint8_t* work, uint32_t w, uint32_t h, uint64_t sr, uint64_t so,
                        uint64_t zoneBytes);

// Reverses every line in place (8, 12, 16, 24 or 32 bits per pixel; 12-bit pixels packed two in
// three bytes). Lines are s bytes apart; nothing happens below two pixels.
void SXN_LineMirror(uint8_t* buf, uint32_t w, uint32_t h, uint64_t s, uint32_t bitsPerPixel);

// One frame as the dispatcher sees it.
struct SxnTapGeometry {
    uint32_t ulWidth;        // pixels per image line
    uint32_t ulHeight;       // image lines
    uint64_t ullStride;      // bytes from one image line to the next
    uint32_t ulBitsPerPixel; // pixel size the buffer holds (bits per pixel out of its format)
};

// Number of processing modes; modes 1 to 19 reorder, 0 leaves the image alone.
constexpr uint32_t kSxnTapModeCount = 20;

// Whether the kernels can serve the mode at that geometry: the mode is known, the depth is one
// the mode serves, the lines hold their pixels, and the width and height split into the taps
// evenly. 0, or 8 with the reason in *message (when given).
uint32_t SXN_TapGeometryCheck(uint32_t mode, const SxnTapGeometry& geometry, std::string* message);
// Bytes of work buffer the mode needs for the geometry (0 for modes 0 and 17).
uint64_t SXN_TapWorkSize(uint32_t mode, const SxnTapGeometry& geometry);
// Runs the mode's kernel; the geometry must pass SXN_TapGeometryCheck.
void SXN_TapRun(uint32_t mode, const SxnTapGeometry& geometry, uint8_t* buf, uint8_t* work);

// The arrangements told pixel by pixel: reads the received image `in`, writes every pixel of the
// finished image into `out` (both laid out with the geometry's stride). Slow and plain on purpose.
void SXN_TapReference(uint32_t mode, const SxnTapGeometry& geometry, const uint8_t* in, uint8_t* out);
