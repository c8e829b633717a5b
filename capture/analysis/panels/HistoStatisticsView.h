// The statistics panel: one column per colour plane; its owner sets texts, colours and visibility.
#pragma once

#include "panels/HistoStatisticsForm.h"

#include <QWidget>

class CHistoStatisticsView : public QWidget, public Ui_HistoStatisticsForm {
    Q_OBJECT
public:
    explicit CHistoStatisticsView(QWidget* parent = nullptr);
};
