// Graphics device of the Qt back end: owns the drawing widget, sizes it and announces frames to it.
#pragma once

#include "CKDLQtDevice.h"
#include "CQtFrameStore.h"

#include <graphics_interfaces.h>

#include <QPointer>

namespace Varnholt::KDL {

class CQtGraphicsDevice : public IGraphicsDevice {
public:
    // Made on the GUI thread (display initialisation); width and height 0 stand for the virtual
    // screen's size. parent is the QWidget the drawing widget becomes a child of.
    CQtGraphicsDevice(std::shared_ptr<IGraphicsContext> context, vhgfx::HWND window, bool verticalSync,
                      uint32_t width, uint32_t height, const void* parent);
    ~CQtGraphicsDevice() override;
    CQtGraphicsDevice(const CQtGraphicsDevice&) = delete;
    CQtGraphicsDevice& operator=(const CQtGraphicsDevice&) = delete;

    // Sets the widget's size hint (0: the virtual screen's size), applied on the GUI thread.
    void Reset(vhgfx::HWND window, bool verticalSync, uint32_t width, uint32_t height,
               const void* parent) override;
    // Presentation: the paint rectangle becomes the window's client area and the widget is told.
    bool Render(IGraphicsBackBuffer* backBuffer, IGraphicsTexture* texture,
                const RenderParameters& params) override;
    uint32_t GetType() const override { return kGraphicsTypeQt; }

    const std::shared_ptr<CQtFrameStore>& Store() const { return m_store; }
    CKDLQtDevice* Widget() const { return m_widget.data(); }

private:
    std::shared_ptr<CQtFrameStore> m_store;
    // The widget's parent may delete it first; it is deleted here otherwise.
    QPointer<CKDLQtDevice> m_widget;
};

} // namespace Varnholt::KDL
