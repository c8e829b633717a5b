// Where the Direct3D back end's quad lands in the back buffer: the part a presentation shows, the
// background around the quad, and the pixels that sample a changed part of the texture.
#pragma once

#include <vhgfx/win_types.h>

#include <vector>

namespace Varnholt::KDL {

// One drawing of the quad: its texture, its size in back-buffer pixels (from the top left) and
// the part of the back buffer the presentation shows.
struct QuadFrame {
    const void* texture = nullptr;
    float width = 0;
    float height = 0;
    vhgfx::RECT shown{};
};

bool operator==(const QuadFrame& a, const QuadFrame& b);

// The presentation's source rectangle cut to a back buffer of width x height.
vhgfx::RECT ShownPart(const vhgfx::RECT& source, int width, int height);

// The rectangles of the shown part that the quad leaves to the background (at most two). The
// quad's right and bottom edges lie at width - 0.99 and height - 0.99; a pixel the quad may
// reach is left out, as the quad is drawn over the background.
std::vector<vhgfx::RECT> AroundQuad(const QuadFrame& frame);

// The pixels of the shown part that sample the texels of `texels` in a texture of
// textureWidth x textureHeight, widened by two pixels against rounding.
vhgfx::RECT ScreenAreaOf(const vhgfx::RECT& texels, const QuadFrame& frame, int textureWidth,
                         int textureHeight);

} // namespace Varnholt::KDL
