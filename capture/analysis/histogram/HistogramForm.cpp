// Form "HistogramForm": builds the splitter with the fixed-width side frame and the plot.
#include "histogram/HistogramForm.h"

#include "panels/SidePanel.h"

#include <QCoreApplication>

// Builds the histogram form from code: a splitter whose first part is a side frame with the
// auto-rescale switch, the area and the statistics, and whose second part is the plot. setupUi
// runs once per form and creates the children before it calls retranslateUi, which sets the texts
// and needs the switch to exist.
void Ui_HistogramForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("HistogramForm"));
    form->resize(753, 479);
    horizontalLayout_4 = new QHBoxLayout(form);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    splitter = new QSplitter(Qt::Horizontal, form);
    splitter->setObjectName(QStringLiteral("splitter"));

    // verticalLayout is null until this call, and the rows below are added to it, so the frame
    // must come first.
    frame = AddSideFrame(splitter, "verticalLayout", verticalLayout);
    frame->setMaximumWidth(280);
    actionAuto_rescale = new QCheckBox(frame);
    actionAuto_rescale->setObjectName(QStringLiteral("actionAuto_rescale"));
    // Matches the initial m_autoRescale of the controller; the two must start equal.
    actionAuto_rescale->setChecked(true);
    aoi = new CAoiView(frame);
    aoi->setObjectName(QStringLiteral("aoi"));
    statistics = new CHistoStatisticsView(frame);
    statistics->setObjectName(QStringLiteral("statistics"));
    horizontalLayout = AddSideRow(verticalLayout, "horizontalLayout", actionAuto_rescale);
    horizontalLayout_2 = AddSideRow(verticalLayout, "horizontalLayout_2", aoi);
    horizontalLayout_3 = AddSideRow(verticalLayout, "horizontalLayout_3", statistics);
    // The splitter orders its parts as they are added, so the plot follows the frame.
    plot = AddPlot(splitter);
    horizontalLayout_4->addWidget(splitter);
    retranslateUi(form);
}

void Ui_HistogramForm::retranslateUi(QWidget* form)
{
    // The context name and the source texts together are the key of a translation; changing either
    // loses the existing translations.
    auto tr = [](const char* text) { return QCoreApplication::translate("HistogramForm", text); };
    form->setWindowTitle(tr("Histogram"));
    actionAuto_rescale->setText(tr("Auto-rescale"));
    actionAuto_rescale->setToolTip(tr("Enable/Disable auto rescale of the X and Y axes.\n"
                                      "Scroll the mouse wheel to zoom in/out when disabled.\n"
                                      "To scale a single orientation, scroll in the axis area."));
}
