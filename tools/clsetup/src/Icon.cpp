// The program icon of clsetup, painted at the sizes window managers ask for.
#include "Icon.h"

#include <QPainter>
#include <QPixmap>

namespace clsetup {

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0x4E, 0x79));
        p.drawRoundedRect(QRectF(1 * u, 4 * u, 10 * u, 8 * u), 1.5 * u, 1.5 * u); // camera body
        p.drawPolygon(QPolygonF({QPointF(11 * u, 6 * u), QPointF(15 * u, 4 * u), QPointF(15 * u, 12 * u),
                                 QPointF(11 * u, 10 * u)})); // lens
        p.setBrush(QColor(0xF2, 0xA9, 0x00));
        p.drawEllipse(QRectF(4 * u, 6 * u, 4 * u, 4 * u));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace clsetup
