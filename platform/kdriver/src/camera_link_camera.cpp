// Virtual Camera Link camera: the moving test pattern as a byte stream of one frame.
#include "camera_link_camera.h"

#include <algorithm>
#include <cstring>

namespace vhkd::detail {

namespace {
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
} // namespace

CameraGeometry CameraGeometry::fromRegisters(const RegisterFile& registers)
{
    CameraGeometry g;
    g.x0 = registers.read(0x20000);
    g.width = registers.read(0x20004);
    g.y0 = registers.read(0x20008);
    g.height = registers.read(0x2000C);
    g.sampleBytes = ((registers.read(0x20204) >> 16) & 7) == 0 ? 1 : 2;
    g.depthBits = bitsOfCode(registers.read(0x10000) >> 16);
    if (g.sampleBytes == 1)
        g.depthBits = 8;
    return g;
}

void CameraLinkCamera::configure(const CameraGeometry& geometry)
{
    if (geometry == geometry_ && !ramp_.empty())
        return;
    geometry_ = geometry;
    period_ = 1ull << geometry.depthBits;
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

void CameraLinkCamera::beginFrame(uint64_t frame)
{
    frame_ = frame;
    beyond_ = 0;
    line_ = 0;
    offset_ = 0;
}

void CameraLinkCamera::place(uint32_t r, uint32_t i, uint32_t& x, uint32_t& y) const
{
    switch (layout_) {
    case vboard::TapLayout::TwoLinesPerPixel:
        x = i / 2;
        y = 2 * r + i % 2;
        return;
    case vboard::TapLayout::ConvergingPair:
        x = i % 2 ? geometry_.width - 1 - i / 2 : i / 2;
        y = r;
        return;
    default:
        x = i;
        y = r;
    }
}

const uint8_t* CameraLinkCamera::lineStart(uint32_t line)
{
    if (layout_ == vboard::TapLayout::Raster) {
        const uint64_t first = (uint64_t(geometry_.x0) + geometry_.y0 + line + frame_) % period_;
        return ramp_.data() + first * geometry_.sampleBytes;
    }
    // Taps out of raster order: the received line is assembled sample by sample.
    if (offset_ == 0 || received_.size() != geometry_.lineBytes()) {
        received_.resize(geometry_.lineBytes());
        for (uint32_t i = 0; i < geometry_.width; ++i) {
            uint32_t x = 0, y = 0;
            place(line, i, x, y);
            const uint64_t v = (uint64_t(geometry_.x0) + x + geometry_.y0 + y + frame_) % period_;
            if (geometry_.sampleBytes == 1) {
                received_[i] = static_cast<uint8_t>(v);
            } else {
                received_[2 * i] = static_cast<uint8_t>(v);
                received_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    return received_.data();
}

void CameraLinkCamera::read(uint8_t* destination, size_t count)
{
    const uint64_t lineBytes = geometry_.lineBytes();
    while (count > 0) {
        if (line_ >= geometry_.height || lineBytes == 0) {
            std::memset(destination, 0, count);
            beyond_ += count;
            return;
        }
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, lineBytes - offset_));
        std::memcpy(destination, lineStart(line_) + offset_, piece);
        destination += piece;
        count -= piece;
        offset_ += piece;
        if (offset_ == lineBytes) {
            offset_ = 0;
            ++line_;
        }
    }
}

} // namespace vhkd::detail
