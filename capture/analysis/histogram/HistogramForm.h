// Form "HistogramForm": the side panel (auto-rescale switch, area of interest, statistics) and the plot.
#pragma once

#include "panels/AoiView.h"
#include "panels/HistoStatisticsView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

// Holds pointers to the parts of the histogram form, which setupUi creates.
class QCustomPlot;

class Ui_HistogramForm {
public:
    // These pointers are null until setupUi has run. The form does not delete them: Qt's parent
    // widgets own the parts.
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* frame = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QCheckBox* actionAuto_rescale = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    CAoiView* aoi = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    CHistoStatisticsView* statistics = nullptr;
    QCustomPlot* plot = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
