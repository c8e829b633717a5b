// Form "HistogramForm": builds the splitter with the fixed-width side frame and the plot.
#include "histogram/HistogramForm.h"

#include <QCoreApplication>
#include <QSpacerItem>

#include <qcustomplot.h>

namespace {

QHBoxLayout* Row(const char* name, QWidget* widget)
{
    auto* row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(name));
    row->addWidget(widget);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return row;
}

} // namespace

void Ui_HistogramForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("HistogramForm"));
    form->resize(753, 479);
    horizontalLayout_4 = new QHBoxLayout(form);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    splitter = new QSplitter(Qt::Horizontal, form);
    splitter->setObjectName(QStringLiteral("splitter"));

    frame = new QFrame(splitter);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setMinimumWidth(280);
    frame->setMaximumWidth(280);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout = new QVBoxLayout(frame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
    actionAuto_rescale = new QCheckBox(frame);
    actionAuto_rescale->setObjectName(QStringLiteral("actionAuto_rescale"));
    actionAuto_rescale->setChecked(true);
    aoi = new CAoiView(frame);
    aoi->setObjectName(QStringLiteral("aoi"));
    statistics = new CHistoStatisticsView(frame);
    statistics->setObjectName(QStringLiteral("statistics"));
    horizontalLayout = Row("horizontalLayout", actionAuto_rescale);
    horizontalLayout_2 = Row("horizontalLayout_2", aoi);
    horizontalLayout_3 = Row("horizontalLayout_3", statistics);
    verticalLayout->addLayout(horizontalLayout);
    verticalLayout->addLayout(horizontalLayout_2);
    verticalLayout->addLayout(horizontalLayout_3);
    splitter->addWidget(frame);

    plot = new QCustomPlot(splitter);
    plot->setObjectName(QStringLiteral("plot"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(10);
    policy.setVerticalStretch(10);
    plot->setSizePolicy(policy);
    plot->setMinimumWidth(450);
    splitter->addWidget(plot);
    horizontalLayout_4->addWidget(splitter);
    retranslateUi(form);
}

void Ui_HistogramForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("HistogramForm", text); };
    form->setWindowTitle(tr("Histogram"));
    actionAuto_rescale->setText(tr("Auto-rescale"));
    actionAuto_rescale->setToolTip(tr("Enable/Disable auto rescale of the X and Y axes.\n"
                                      "Scroll the mouse wheel to zoom in/out when disabled.\n"
                                      "To scale a single orientation, scroll in the axis area."));
}
