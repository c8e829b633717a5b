// Back buffer of the Qt back end: the frame store's storage, handed to the renderer between Lock
// and Unlock.
#pragma once

#include "CQtFrameStore.h"

#include <graphics_interfaces.h>

namespace Varnholt::KDL {

class CQtGraphicsBackBuffer : public IGraphicsBackBuffer {
public:
    // Width and height 0 stand for the virtual screen's size.
    CQtGraphicsBackBuffer(std::shared_ptr<IGraphicsDevice> device, uint32_t width, uint32_t height);
    uint8_t* Lock() override;
    bool Unlock() override;

private:
    std::shared_ptr<CQtFrameStore> m_store;
};

} // namespace Varnholt::KDL
