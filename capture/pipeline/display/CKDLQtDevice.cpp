// The drawing widget of the Qt back end: paints the last presented frame on the GUI thread.
#include "CKDLQtDevice.h"

#include "KdlStatus.h"

#include <QPainter>

namespace Varnholt::KDL {

CKDLQtDevice::CKDLQtDevice(uint32_t width, uint32_t height, std::shared_ptr<CQtFrameStore> store,
                           QWidget* parent)
    : QWidget(parent), m_store(std::move(store)),
      m_sizeHint(static_cast<int>(width), static_cast<int>(height))
{
    setMouseTracking(true);
    setAutoFillBackground(true);
    // Automatic: from the processing thread the call is queued to the GUI thread.
    connect(this, &CKDLQtDevice::Update, this, &CKDLQtDevice::OnUpdate);
    adjustSize();
    // A child made inside a parent that is shown already stays hidden unless shown itself.
    show();
}

void CKDLQtDevice::SetSizeHint(uint32_t width, uint32_t height)
{
    m_sizeHint = QSize(static_cast<int>(width), static_cast<int>(height));
    updateGeometry();
    adjustSize();
}

void CKDLQtDevice::OnUpdate()
{
    m_store->updatePending = false;
    try {
        {
            std::lock_guard<std::mutex> lock(m_store->mutex);
            // The renderer is writing: this frame is skipped, the picture shown stays.
            if (m_store->busy)
                return;
            // The storage holds blue, green, red: swapped, the colours come out true.
            m_brush.setTextureImage(m_store->image.rgbSwapped());
        }
        update();
    } catch (...) {
        // Nothing leaves a slot: the event loop would end the program.
        ReportCaughtException("Error updating the Qt display");
    }
}

void CKDLQtDevice::paintEvent(QPaintEvent*)
{
    try {
        QPainter painter(this);
        std::lock_guard<std::mutex> lock(m_store->mutex);
        // The texture starts at the widget's corner at 1:1 and repeats over a larger rectangle; the
        // default pen outlines it.
        painter.setBrush(m_brush);
        painter.drawRect(m_store->paintRect);
    } catch (...) {
        ReportCaughtException("Error painting the Qt display");
    }
}

} // namespace Varnholt::KDL
