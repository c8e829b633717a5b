// The About box and the program's own icons.
#include "CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace zarnic {

namespace {
// Draws the program's icons at run time and shows the largest of them in the About box, so no
// image files are loaded. Each icon function takes a cleared pixmap from Canvas, paints shapes at
// fixed pixel positions and hands the result back as a QIcon. The dialog asks the program icon for
// the same 32 by 32 size it was drawn at, which avoids scaling.
QPixmap Canvas(int w, int h)
{
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

QIcon ProgramIcon()
{
    QPixmap p = Canvas(32, 32);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(40, 70, 120));
    g.drawRoundedRect(3, 9, 26, 18, 3, 3);
    // Spans y 5 to 10 and so overlaps the body, whose top edge is at y 9; no gap shows between the
    // two shapes.
    g.drawRect(9, 5, 8, 5);
    g.setBrush(QColor(200, 220, 255));
    g.drawEllipse(QPointF(16, 18), 6, 6);
    return QIcon(p);
}

QIcon NewIcon()
{
    QPixmap p = Canvas(16, 15);
    QPainter g(&p);
    g.setBrush(Qt::white);
    g.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    g.drawLine(10, 1, 10, 4);
    g.drawLine(10, 4, 13, 4);
    return QIcon(p);
}

QIcon SaveIcon()
{
    QPixmap p = Canvas(16, 15);
    QPainter g(&p);
    g.setBrush(QColor(30, 60, 140));
    g.drawRect(1, 1, 13, 13);
    g.setBrush(Qt::white);
    g.drawRect(4, 1, 7, 5);
    g.drawRect(3, 9, 9, 5);
    return QIcon(p);
}

QIcon AboutIcon()
{
    QPixmap p = Canvas(16, 15);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(250, 230, 120));
    g.drawEllipse(1, 0, 14, 14);
    g.setPen(Qt::black);
    QFont font = g.font();
    font.setPixelSize(11);
    font.setBold(true);
    g.setFont(font);
    g.drawText(QRect(1, 0, 14, 14), Qt::AlignCenter, "?");
    return QIcon(p);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About ZarnicCapture");
    // Given this dialog, the layout makes it the parent of the widgets added below, so they are
    // deleted with the dialog.
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    row->addWidget(icon);
    row->addWidget(new QLabel("ZarnicCapture Version 8.61.00"));
    row->addStretch();
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace zarnic
