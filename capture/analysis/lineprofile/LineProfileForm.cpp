// Form "LineProfileForm": builds the splitter with the side frame and the plot.
#include "lineprofile/LineProfileForm.h"

#include "panels/SidePanel.h"

#include <QCoreApplication>

// Builds the widget tree of the line-profile window: a horizontal splitter takes the side frame
// and the plot, and the frame stacks the checkbox, the segment panel and the statistics as rows of
// its layout. setupUi runs first and ends with retranslateUi, which writes through the form and
// checkbox pointers.
void Ui_LineProfileForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("LineProfileForm"));
    form->resize(791, 728);
    form->setMinimumSize(0, 0);
    horizontalLayout_7 = new QHBoxLayout(form);
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    splitter = new QSplitter(Qt::Horizontal, form);
    splitter->setObjectName(QStringLiteral("splitter"));

    // The rows below go into verticalLayout_2, so this call has to precede them.
    frame = AddSideFrame(splitter, "verticalLayout_2", verticalLayout_2);
    actionAuto_rescale = new QCheckBox(frame);
    actionAuto_rescale->setObjectName(QStringLiteral("actionAuto_rescale"));
    actionAuto_rescale->setChecked(true);
    lineProfileAoi = new CLineProfileAoiView(frame);
    lineProfileAoi->setObjectName(QStringLiteral("lineProfileAoi"));
    statistics = new CHistoStatisticsView(frame);
    statistics->setObjectName(QStringLiteral("statistics"));
    horizontalLayout = AddSideRow(verticalLayout_2, "horizontalLayout", actionAuto_rescale);
    horizontalLayout_2 = AddSideRow(verticalLayout_2, "horizontalLayout_2", lineProfileAoi);
    horizontalLayout_3 = AddSideRow(verticalLayout_2, "horizontalLayout_3", statistics);
    plot = AddPlot(splitter);
    horizontalLayout_7->addWidget(splitter);
    // The texts come last because actionAuto_rescale is null until it is created above.
    retranslateUi(form);
}

void Ui_LineProfileForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("LineProfileForm", text); };
    form->setWindowTitle(tr("1D Profile"));
    actionAuto_rescale->setText(tr("Auto-rescale"));
}
