// The layout both analysis windows share: a splitter with a raised side frame of rows (each row one
// widget and a spacer) beside an expanding plot.
#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

class QCustomPlot;

// The frame (minimum width 280, styled panel, raised) with its fixed-size vertical layout.
QFrame* AddSideFrame(QSplitter* splitter, const char* layoutName, QVBoxLayout*& layout);
// A row of the side frame: the widget followed by a 40 x 20 expanding spacer.
QHBoxLayout* AddSideRow(QVBoxLayout* layout, const char* name, QWidget* widget);
// The plot: expanding both ways with stretch 10 and 10, minimum width 450.
QCustomPlot* AddPlot(QSplitter* splitter);
