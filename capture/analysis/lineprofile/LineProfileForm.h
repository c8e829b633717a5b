// Form "LineProfileForm": the side panel (auto-rescale switch, segment, statistics) and the plot.
#pragma once

#include "lineprofile/LineProfileAoiView.h"
#include "panels/HistoStatisticsView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

// Keeps the pointers to the widgets and layouts of the line-profile window, which stay null until
// setupUi fills them. The plot is held by pointer only, so this declaration is enough here; code
// that uses the plot includes qcustomplot.h itself.
class QCustomPlot;

class Ui_LineProfileForm {
public:
    QHBoxLayout* horizontalLayout_7 = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* frame = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QCheckBox* actionAuto_rescale = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    CLineProfileAoiView* lineProfileAoi = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    CHistoStatisticsView* statistics = nullptr;
    QCustomPlot* plot = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
