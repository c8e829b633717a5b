// The texts of the status bar's fields.
#include "StatusTexts.h"

namespace StatusTexts {

QString Rate(double fps)
{
    return QString::number(fps < 0.0001 ? 0.0 : fps, 'f', 1);
}

QString Zoom(int zoom)
{
    if (zoom == 0)
        return QStringLiteral("100%");
    if (zoom > 0)
        return QString::number(qint64(zoom) * 100) + '%';
    // In single precision, as the display computes its reduction.
    const float percent = 100.0f / -float(zoom);
    return QString::number(double(percent), 'g', 3) + '%';
}

} // namespace StatusTexts
