// Virtual Camera Link camera: the moving test pattern as the byte stream the board stores for one
// frame, after the board's tap settings and with its per-line time stamps.
#pragma once

#include "register_file.h"
#include "vh_virtual_acquisition.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vhkd::detail {

// What the board's registers say the camera delivers and how the board takes it in.
struct CameraGeometry {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t width = 0;  // samples per line
    uint32_t height = 0; // lines
    unsigned sampleBytes = 1;
    unsigned depthBits = 8;
    unsigned boardTaps = 1;  // samples the board reads per pixel clock (DMA 0x10000 bits 8-12)
    unsigned reorder = 1;    // group of received samples the board reverses (DMA 0x10008 + 1)
    bool lineStamps = false; // an 8-byte time stamp ahead of every line (DMA 0x20300 mode 2)

    // The board stores a line in whole 32-bit words: the last word of a line of another length
    // is filled with zeros, so that every line starts on a word the host's line pitch counts.
    static constexpr uint64_t kWordBytes = 4;

    static CameraGeometry fromRegisters(const RegisterFile& registers);
    uint64_t lineBytes() const { return uint64_t(width) * sampleBytes; }
    uint64_t storedLineBytes() const { return (lineBytes() + kWordBytes - 1) / kWordBytes * kWordBytes; }
    uint64_t streamLineBytes() const { return storedLineBytes() + (lineStamps ? 8 : 0); }
    uint64_t frameBytes() const { return streamLineBytes() * height; }
    bool operator==(const CameraGeometry& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && width == o.width && height == o.height &&
               sampleBytes == o.sampleBytes && depthBits == o.depthBits && boardTaps == o.boardTaps &&
               reorder == o.reorder && lineStamps == o.lineStamps;
    }
};

// The camera's output of one frame, read in order. In raster order with matching taps the lines
// are slices of one precomputed ramp, so a frame costs no more than copying it.
class CameraLinkCamera {
public:
    void configure(const CameraGeometry& geometry);
    void setTaps(const vboard::CameraTaps& taps);
    const CameraGeometry& geometry() const { return geometry_; }

    void beginFrame(uint64_t frame);
    // Reads up to `count` bytes of the current frame; returns how many it gave (fewer at the end).
    size_t read(uint8_t* destination, size_t count);
    uint64_t remaining() const;
    // Lines of the current frame begun (a byte of them read) and ended (read whole).
    uint32_t linesBegun() const { return line_ + (offset_ > 0 ? 1 : 0); }
    uint32_t linesEnded() const { return line_; }
    // The rest of the frame goes by unread.
    void skipRest()
    {
        line_ = geometry_.height;
        offset_ = 0;
    }

private:
    const uint8_t* lineStart(uint32_t line);
    // Image coordinates of sample i of received line r in the camera's tap order.
    void place(uint32_t r, uint32_t i, uint32_t& x, uint32_t& y) const;
    // Whether the board stores what the camera sends unchanged (one slice of the ramp per line).
    bool straight() const;
    uint64_t value(uint32_t x, uint32_t y) const;

    CameraGeometry geometry_;
    vboard::CameraTaps taps_;
    std::vector<uint8_t> ramp_;
    uint64_t period_ = 256; // values before the ramp repeats
    uint64_t frame_ = 0;
    uint32_t line_ = 0;
    uint64_t offset_ = 0; // inside the line as streamed (time stamp first)
    uint8_t stamp_[8] = {};
    std::vector<uint8_t> received_; // a received line as the board stores it
};

} // namespace vhkd::detail
