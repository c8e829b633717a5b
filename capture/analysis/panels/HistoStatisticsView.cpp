// Statistics panel: builds its form.
#include "panels/HistoStatisticsView.h"

CHistoStatisticsView::CHistoStatisticsView(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
}
