// Rasterises pre-transformed textured triangles the way Direct3D 9 does, in software.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace vhgfx {

// A D3DFVF_XYZRHW | D3DFVF_TEX1 vertex as it lies in a vertex buffer.
struct TexturedVertex {
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(TexturedVertex) == 24, "vertex stride");

// Pixels of a render target; only those inside the clip rectangle (right and bottom exclusive) are drawn.
struct PixelTarget {
    uint8_t* base;
    size_t stride;
    int width;
    int height;
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = std::numeric_limits<int>::max();
    int clipBottom = std::numeric_limits<int>::max();
};

// BGRX texels; a null base samples black.
struct TextureSource {
    const uint8_t* base;
    size_t stride;
    int width;
    int height;
};

// Fills the pixels whose centres (integer coordinates) lie inside the triangle, by the top-left
// rule, with the point-sampled texel floor(u * width), floor(v * height), wrapped; u and v are
// interpolated affinely. Counter-clockwise triangles (on screen) are culled, as by default.
void drawTriangle(const PixelTarget& target, const TexturedVertex& a, const TexturedVertex& b,
                  const TexturedVertex& c, const TextureSource& texture);

} // namespace vhgfx
