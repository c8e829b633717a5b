// Form "AoiForm": builds the group box, the four bounded fields, the buttons and the tab order.
#include "panels/AoiForm.h"

#include <QCoreApplication>

namespace {

// Builds a panel for entering a rectangle by start line, start column, height and width, with
// Reset and Apply below. Named and Field create the repeated parts, setupUi arranges them in a
// grid inside a group box, and retranslateUi supplies the texts. The tab order is set at the end,
// when the widgets it links exist.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Named returns the concrete pointer type, so the field can be created and named in one expression
// and still be configured as a LineEditStyle.
LineEditStyle* Field(QWidget* parent, const char* name)
{
    auto* field = Named(new LineEditStyle(parent), name);
    field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    field->setInputMask(QString());
    return field;
}

} // namespace

void Ui_AoiForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("AoiForm"));
    form->resize(268, 180);
    horizontalLayout = Named(new QHBoxLayout(form), "horizontalLayout");
    GroupAOI = Named(new QGroupBox(form), "GroupAOI");
    GroupAOI->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    gridLayout = Named(new QGridLayout(GroupAOI), "gridLayout");

    label = Named(new QLabel(GroupAOI), "label");
    LineStart = Field(GroupAOI, "LineStart");
    LineStart->setClearButtonEnabled(false);
    label_2 = Named(new QLabel(GroupAOI), "label_2");
    ColumnStart = Field(GroupAOI, "ColumnStart");
    label_3 = Named(new QLabel(GroupAOI), "label_3");
    Height = Field(GroupAOI, "Height");
    label_4 = Named(new QLabel(GroupAOI), "label_4");
    Width = Field(GroupAOI, "Width");
    gridLayout->addWidget(label, 0, 0);
    // The fields sit in grid column 2; nothing is placed in column 1.
    gridLayout->addWidget(LineStart, 0, 2);
    gridLayout->addWidget(label_2, 1, 0);
    gridLayout->addWidget(ColumnStart, 1, 2);
    gridLayout->addWidget(label_3, 2, 0);
    gridLayout->addWidget(Height, 2, 2);
    gridLayout->addWidget(label_4, 3, 0);
    gridLayout->addWidget(Width, 3, 2);

    // Has no parent yet; the grid takes it over in addLayout.
    horizontalLayout_2 = Named(new QHBoxLayout(), "horizontalLayout_2");
    ResetButton = Named(new QPushButton(GroupAOI), "ResetButton");
    ApplyButton = Named(new QPushButton(GroupAOI), "ApplyButton");
    horizontalLayout_2->addWidget(ResetButton);
    horizontalLayout_2->addWidget(ApplyButton);
    gridLayout->addLayout(horizontalLayout_2, 4, 2);
    horizontalLayout->addWidget(GroupAOI);

    retranslateUi(form);
    // Each call continues from the widget the previous one ended on, so the order of the calls
    // matters. Apply comes before Reset here, although Reset is added to the button row first.
    QWidget::setTabOrder(LineStart, ColumnStart);
    QWidget::setTabOrder(ColumnStart, Height);
    QWidget::setTabOrder(Height, Width);
    QWidget::setTabOrder(Width, ApplyButton);
    QWidget::setTabOrder(ApplyButton, ResetButton);
}

// Writes to widgets made by setupUi, so it has to run after them; repeating it only replaces the
// texts.
void Ui_AoiForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("AoiForm", text); };
    form->setWindowTitle(tr("Form"));
    GroupAOI->setTitle(tr("Area of Interest"));
    label->setText(tr("Line Start:"));
    label_2->setText(tr("Column Start:"));
    label_3->setText(tr("Height"));
    label_4->setText(tr("Width"));
    ResetButton->setText(tr("Reset"));
    ApplyButton->setText(tr("Apply"));
}
