// Virtual Camera Link camera: the moving test pattern as a byte stream of one frame.
#pragma once

#include "register_file.h"
#include "vh_virtual_acquisition.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vhkd::detail {

// What the board's registers say the camera delivers.
struct CameraGeometry {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t width = 0;  // samples per line
    uint32_t height = 0; // lines
    unsigned sampleBytes = 1;
    unsigned depthBits = 8;

    static CameraGeometry fromRegisters(const RegisterFile& registers);
    uint64_t lineBytes() const { return uint64_t(width) * sampleBytes; }
    uint64_t frameBytes() const { return lineBytes() * height; }
    bool operator==(const CameraGeometry& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && width == o.width && height == o.height &&
               sampleBytes == o.sampleBytes && depthBits == o.depthBits;
    }
};

// The camera's output of one frame, read in order. Lines are slices of one
// precomputed ramp, so a frame costs no more than copying it; bytes asked for
// beyond the frame read as 0.
class CameraLinkCamera {
public:
    void configure(const CameraGeometry& geometry);
    void setLayout(vboard::TapLayout layout) { layout_ = layout; }
    const CameraGeometry& geometry() const { return geometry_; }

    void beginFrame(uint64_t frame);
    void read(uint8_t* destination, size_t count);
    // Bytes read past the end of the current frame.
    uint64_t bytesBeyondFrame() const { return beyond_; }

private:
    const uint8_t* lineStart(uint32_t line);
    // Image coordinates of sample i of received line r in the camera's tap order.
    void place(uint32_t r, uint32_t i, uint32_t& x, uint32_t& y) const;

    CameraGeometry geometry_;
    std::vector<uint8_t> ramp_;
    uint64_t period_ = 256; // values before the ramp repeats
    uint64_t frame_ = 0;
    uint64_t beyond_ = 0;
    uint32_t line_ = 0;
    uint64_t offset_ = 0; // inside the line
    vboard::TapLayout layout_ = vboard::TapLayout::Raster;
    std::vector<uint8_t> received_; // a received line in tap order
};

} // namespace vhkd::detail
