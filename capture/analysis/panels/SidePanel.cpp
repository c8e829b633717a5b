// Side frame, rows and plot of the analysis windows.
#include "panels/SidePanel.h"

#include <QSpacerItem>

#include <qcustomplot.h>

// Builds the two halves of an analysis window in a splitter: a side frame stacked from rows, and a
// plot that takes the spare room. AddSideFrame hands out the layout through its reference
// parameter, and that layout is then passed to AddSideRow for each row.
QFrame* AddSideFrame(QSplitter* splitter, const char* layoutName, QVBoxLayout*& layout)
{
    auto* frame = new QFrame(splitter);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumWidth(280);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    layout = new QVBoxLayout(frame);
    layout->setObjectName(QString::fromLatin1(layoutName));
    // Ties the frame to its layout's size hint, so it follows the rows as their content changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    splitter->addWidget(frame);
    return frame;
}

QHBoxLayout* AddSideRow(QVBoxLayout* layout, const char* name, QWidget* widget)
{
    auto* row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    row->addWidget(widget);
    // The spacer takes the spare width, keeping the widget at the left.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);
    return row;
}

QCustomPlot* AddPlot(QSplitter* splitter)
{
    auto* plot = new QCustomPlot(splitter);
    plot->setObjectName(QStringLiteral("plot"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(10);
    policy.setVerticalStretch(10);
    plot->setSizePolicy(policy);
    plot->setMinimumWidth(450);
    splitter->addWidget(plot);
    return plot;
}
