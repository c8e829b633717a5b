// Graphics device of the Qt back end: owns the drawing widget, sizes it and announces frames to it.
#include "CQtGraphicsDevice.h"

#include "CQtGraphicsContext.h"

#include <VHLExceptions.h>
#include <vhgfx/window.h>

#include <QThread>

namespace Varnholt::KDL {

namespace {

constexpr const char* kConstructor = "Varnholt::KDL::CQtGraphicsDevice::CQtGraphicsDevice";

} // namespace

CQtGraphicsDevice::CQtGraphicsDevice(std::shared_ptr<IGraphicsContext> context, vhgfx::HWND window, bool,
                                     uint32_t width, uint32_t height, const void* parent)
    : IGraphicsDevice(std::move(context), window), m_store(std::make_shared<CQtFrameStore>())
{
    if (!dynamic_cast<CQtGraphicsContext*>(m_context.get()))
        throw RuntimeException("Failed creating Qt device: invalid pointer to graphics context.",
                               kConstructor, __FILE__, __LINE__);
    if (!m_context->IsValidParentContext(parent))
        throw RuntimeException("Invalid Qt parent widget.", kConstructor, __FILE__, __LINE__);
    // The parent owns the widget in the widget tree as well; the device deletes it first.
    m_widget = new CKDLQtDevice(ScreenWidthFor(width), ScreenHeightFor(height), m_store,
                                static_cast<QWidget*>(const_cast<void*>(parent)));
}

CQtGraphicsDevice::~CQtGraphicsDevice()
{
    CKDLQtDevice* widget = m_widget.data();
    if (!widget)
        return;
    // A widget dies on its own thread: elsewhere it is handed to that thread's event loop.
    if (QThread::currentThread() == widget->thread())
        delete widget;
    else
        widget->deleteLater();
}

void CQtGraphicsDevice::Reset(vhgfx::HWND, bool, uint32_t width, uint32_t height, const void*)
{
    CKDLQtDevice* widget = m_widget.data();
    if (!widget)
        return;
    const uint32_t w = ScreenWidthFor(width), h = ScreenHeightFor(height);
    if (QThread::currentThread() == widget->thread())
        widget->SetSizeHint(w, h);
    else
        QMetaObject::invokeMethod(
            widget, [widget, w, h] { widget->SetSizeHint(w, h); }, Qt::QueuedConnection);
}

bool CQtGraphicsDevice::Render(IGraphicsBackBuffer*, IGraphicsTexture*, const RenderParameters&)
{
    vhgfx::RECT client;
    if (!vhgfx::GetClientRect(m_window, client))
        client = vhgfx::RECT{0, 0, 0, 0};
    {
        std::lock_guard<std::mutex> lock(m_store->mutex);
        m_store->paintRect = QRect(0, 0, client.right - client.left, client.bottom - client.top);
    }
    // One update on its way is enough: the GUI thread copies the newest frame when it gets there.
    if (CKDLQtDevice* widget = m_widget.data(); widget && !m_store->updatePending.exchange(true))
        emit widget->Update();
    return true;
}

} // namespace Varnholt::KDL
