// Texture of the Qt back end: it only records its device (the frame lives in the frame store).
#pragma once

#include <graphics_interfaces.h>

namespace Varnholt::KDL {

class CQtGraphicsTexture : public IGraphicsTexture {
public:
    explicit CQtGraphicsTexture(std::shared_ptr<IGraphicsDevice> device) : IGraphicsTexture(std::move(device))
    {
    }
};

} // namespace Varnholt::KDL
