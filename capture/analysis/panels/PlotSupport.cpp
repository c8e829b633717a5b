// Plot support shared by the histogram and the line profile.
#include "panels/PlotSupport.h"

#include <QShortcut>

#include <qcustomplot.h>

namespace {

// Width of the axis bands in which the wheel scales a single axis.
constexpr int AxisBand = 50;

} // namespace

void AddApplyResetKeys(QWidget* panel, QPushButton* apply, QPushButton* reset)
{
    // Qt has separate key codes for the main Return key and the keypad's Enter, so each needs its
    // own shortcut. The panel is their parent and deletes them.
    auto* returnKey =
        new QShortcut(QKeySequence(QStringLiteral("Return")), panel, nullptr, nullptr, Qt::WindowShortcut);
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), panel, nullptr, nullptr, Qt::WindowShortcut);
    auto* escapeKey =
        new QShortcut(QKeySequence(Qt::Key_Escape), panel, nullptr, nullptr, Qt::WindowShortcut);
    // click() does nothing on a disabled button, so the keys obey the button's enabled state.
    QObject::connect(returnKey, &QShortcut::activated, apply, &QPushButton::click);
    QObject::connect(enterKey, &QShortcut::activated, apply, &QPushButton::click);
    QObject::connect(escapeKey, &QShortcut::activated, reset, &QPushButton::click);
}

void FollowPrimaryAxes(QCustomPlot* plot)
{
    // The link runs one way: a range set on xAxis2 itself does not move xAxis. qOverload is needed
    // because both functions are overloaded.
    QObject::connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot->xAxis2,
                     qOverload<const QCPRange&>(&QCPAxis::setRange));
    QObject::connect(plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot->yAxis2,
                     qOverload<const QCPRange&>(&QCPAxis::setRange));
}

Qt::Orientations ZoomOrientationAt(const QPoint& position, int h)
{
    const int x = position.x();
    const int y = position.y();
    // With h = 400 the left band is x below 50 and y below 350.
    if (x < AxisBand && y < h - AxisBand)
        return Qt::Vertical;
    if (x >= AxisBand && y >= h - AxisBand)
        return Qt::Horizontal;
    // The bottom left corner, where both bands meet, also ends here.
    return Qt::Horizontal | Qt::Vertical;
}
