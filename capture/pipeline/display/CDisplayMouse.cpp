// The display widget's pointer handling: the pixel under the pointer and its value, dragging the
// view, leaving the widget, and wheel turns as zoom requests.
#include "CDisplay.h"

#include "CDisplayImpl.h"
#include "PixelFormatHelpers.h"

#include <PixelFormat.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

using Varnholt::KivoApi::CImagePtr;
using Varnholt::KivoApi::IImage;

namespace {

// One notch of a common mouse wheel in the units of angleDelta, which are eighths of a degree: 15
// degrees give 120.
constexpr int kWheelStep = 120;
constexpr uint32_t kGraphicsQt = 0x10000;

} // namespace

void CDisplay::CImpl::ReadOutGeometry(int& zoom, QPoint& scroll)
{
    if (library->GetGraphicsLibrary() == kGraphicsQt) {
        zoom = 1;
        scroll = QPoint(0, 0);
        return;
    }
    scroll = primary->GetScrollPosition();
    // Taken from the owner, not from primary, whose GetZoom reads 0 at 1:1: MapToImage needs 1
    // there, as 0 would map every point to (0, 0).
    zoom = owner.GetZoom();
}

bool CDisplay::CImpl::MapToImage(const IImage& image, const QPoint& point, QPoint& pixel)
{
    int zoom;
    QPoint scroll;
    ReadOutGeometry(zoom, scroll);
    const QPoint p = point + scroll;
    // Magnified, several canvas points share one pixel; reduced, one point stands for several
    // pixels. With p at (10, 7), zoom 4 gives (2, 1) and zoom -2 gives (20, 14).
    pixel = zoom >= 1 ? QPoint(p.x() / zoom, p.y() / zoom) : QPoint(p.x() * -zoom, p.y() * -zoom);
    // The sign of p is tested before scaling because division truncates towards zero: at zoom 4, x
    // = -3 would become column 0 and pass as valid.
    return p.x() >= 0 && p.y() >= 0 && uint32_t(pixel.x()) < image.GetWidth() &&
           uint32_t(pixel.y()) < image.GetHeight();
}

bool CDisplay::MapToImage(const IImage& image, const QPoint& point, QPoint& pixel)
{
    return m_d->MapToImage(image, point, pixel);
}

Pixel CDisplay::CImpl::ReadPixel(const CImagePtr& image, const QPoint& position)
{
    const PixelFormat format = image->GetPixelFormat();
    const PixelFormat unpackedFormat = UnpackedPixelFormat(format);
    const uint64_t ratio = Varnholt::CPixelFormat::GetBytesPerPixel(unpackedFormat);
    // The low half of ratio is a byte count and the high half its divisor, where 0 counts as 1.
    // With 3 over 1, column 5 starts at byte 15 and three bytes are copied; size is rounded up and
    // stops at 8.
    const uint64_t numerator = ratio & 0xFFFFFFFF, denominator = std::max<uint64_t>(ratio >> 32, 1);
    const uint64_t offset = uint64_t(position.x()) * numerator / denominator;
    const size_t size =
        static_cast<size_t>(std::min<uint64_t>(8, (numerator + denominator - 1) / denominator));
    Pixel pixel;
    if (!IsPackedPixelFormat(format)) {
        const auto* data = static_cast<const uint8_t*>(image->GetData());
        std::memcpy(pixel.bytes.data(), data + offset + uint64_t(position.y()) * image->GetStride(), size);
        return pixel;
    }
    // The unpacked copy is shared state, so the lock is held until its bytes have been read.
    // Images that are not packed are read above without it.
    std::lock_guard<std::mutex> lock(displayMutex);
    const Varnholt::KivoApi::CImage& copy = unpacked.Of(image, unpackedFormat);
    const auto* data = static_cast<const uint8_t*>(copy.GetData());
    std::memcpy(pixel.bytes.data(), data + offset + uint64_t(position.y()) * copy.GetStride(), size);
    return pixel;
}

void CDisplay::OnMouseEvent(QMouseEvent* event)
{
    try {
        const CImagePtr image = GetCurrentImage();
        if (!image)
            return;
        const QPoint position = event->pos();
        QPoint pixel;
        const bool valid = m_d->MapToImage(*image.get(), position, pixel);
        const Pixel value = valid ? m_d->ReadPixel(image, pixel) : Pixel();
        // Both signals go out for an invalid position too, so receivers can blank their read-out,
        // and before mouseMutex is taken, so directly connected slots run without it.
        emit MousePosition(pixel, valid);
        emit CurrentPixel(value, image->GetPixelFormat(), valid, pixel);
        if (!valid)
            return;
        m_d->lastMouseX = position.x();
        m_d->lastMouseY = position.y();
        std::lock_guard<std::mutex> lock(m_d->mouseMutex);
        if (m_d->drag && position != m_d->dragAnchor) {
            const QPoint move = position - m_d->dragAnchor;
            m_d->primary->Pan(move.x(), move.y());
            m_d->secondary->Pan(move.x(), move.y());
        }
        // Following each valid move keeps the next pan relative: from anchor (10, 10), a move to
        // (14, 9) pans by (4, -1). Points outside the image return earlier and leave the anchor
        // alone.
        m_d->dragAnchor = position;
    } catch (...) {
        m_d->Report("Error processing mouse move event");
    }
}

void CDisplay::OnMousePressReleaseEvent(QMouseEvent* event, bool fPress)
{
    try {
        const CImagePtr image = GetCurrentImage();
        std::lock_guard<std::mutex> lock(m_d->mouseMutex);
        m_d->drag = fPress;
        QPoint pixel;
        if (fPress && image && m_d->MapToImage(*image.get(), event->pos(), pixel))
            m_d->dragAnchor = event->pos();
        if (!fPress) {
            // A move of nothing makes both displays draw again.
            m_d->primary->Pan(0, 0);
            m_d->secondary->Pan(0, 0);
        }
    } catch (...) {
        m_d->Report("Error processing mouse press event");
    }
}

void CDisplay::leaveEvent(QEvent*)
{
    m_d->lastMouseX = 0;
    m_d->lastMouseY = 0;
    emit MousePosition(QPoint(0, 0), false);
    emit CurrentPixel(Pixel(), 0, false, QPoint(0, 0));
}

void CDisplay::OnWheelEvent(QWheelEvent* event)
{
    m_d->wheelAccumulator += event->angleDelta().y();
    if (std::abs(m_d->wheelAccumulator) < kWheelStep)
        return;
    // Small turns add up until a full step: 50, 50 and 50 make 150, one zoom in. A sum of -250
    // gives -2, two zooms out.
    const int steps = m_d->wheelAccumulator / kWheelStep;
    // The remainder is dropped.
    m_d->wheelAccumulator = 0;
    for (int i = 0; i < std::abs(steps); ++i) {
        if (steps > 0)
            emit WheelZoomIn();
        else
            emit WheelZoomOut();
    }
}
