// Form "ProfileAoiForm": builds the group box, the three bounded fields, the profile kind and buttons.
#include "lineprofile/ProfileAoiForm.h"

#include <QCoreApplication>

namespace {

// Builds the segment panel as a grid inside a group box: three rows of label and field, two radio
// buttons across both columns, and the Reset and Apply buttons at the bottom. Label and Field give
// the repeated widgets their name and size policy, setupUi places them, and retranslateUi fills in
// the texts once the widgets exist.
QLabel* Label(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// Sets no validator itself; CLineProfileWidget assigns one to each of the three fields.
LineEditStyle* Field(QWidget* parent, const char* name)
{
    auto* field = new LineEditStyle(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    field->setInputMask(QString());
    return field;
}

} // namespace

void Ui_ProfileAoiForm::setupUi(QWidget* form)
{
    // A name already given by the caller is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ProfileAoiForm"));
    form->resize(286, 214);
    horizontalLayout = new QHBoxLayout(form);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    GroupAOI = new QGroupBox(form);
    GroupAOI->setObjectName(QStringLiteral("GroupAOI"));
    GroupAOI->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    gridLayout = new QGridLayout(GroupAOI);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    label = Label(GroupAOI, "label");
    LineStart = Field(GroupAOI, "LineStart");
    LineStart->setClearButtonEnabled(false);
    label_2 = Label(GroupAOI, "label_2");
    ColumnStart = Field(GroupAOI, "ColumnStart");
    label_4 = Label(GroupAOI, "label_4");
    profileLength = Field(GroupAOI, "profileLength");
    gridLayout->addWidget(label, 0, 0);
    gridLayout->addWidget(LineStart, 0, 1);
    gridLayout->addWidget(label_2, 1, 0);
    gridLayout->addWidget(ColumnStart, 1, 1);
    gridLayout->addWidget(label_4, 2, 0);
    gridLayout->addWidget(profileLength, 2, 1);

    lineProfile = new QRadioButton(GroupAOI);
    lineProfile->setObjectName(QStringLiteral("lineProfile"));
    // Matches the model, which starts in row mode. Both radio buttons have the group box as
    // parent, so Qt lets only one of them be checked.
    lineProfile->setChecked(true);
    columnProfile = new QRadioButton(GroupAOI);
    columnProfile->setObjectName(QStringLiteral("columnProfile"));
    // Spans one row and two columns, as the button carries its own text and needs no label.
    gridLayout->addWidget(lineProfile, 3, 0, 1, 2);
    gridLayout->addWidget(columnProfile, 4, 0, 1, 2);

    // Created without a parent; addLayout below hands it to the grid.
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    ResetButton = new QPushButton(GroupAOI);
    ResetButton->setObjectName(QStringLiteral("ResetButton"));
    ApplyButton = new QPushButton(GroupAOI);
    ApplyButton->setObjectName(QStringLiteral("ApplyButton"));
    ApplyButton->setAutoDefault(true);
    // Qt lets the default button answer Enter inside a dialog; elsewhere the key needs separate
    // handling.
    ApplyButton->setDefault(true);
    horizontalLayout_2->addWidget(ResetButton);
    horizontalLayout_2->addWidget(ApplyButton);
    gridLayout->addLayout(horizontalLayout_2, 5, 1);
    horizontalLayout->addWidget(GroupAOI);
    retranslateUi(form);
}

// Can be called again after a language change, but not before setupUi, since the pointers would
// still be null.
void Ui_ProfileAoiForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("ProfileAoiForm", text); };
    form->setWindowTitle(tr("Form"));
    GroupAOI->setTitle(tr("Area of Interest"));
    label->setText(tr("Line Start:"));
    label_2->setText(tr("Column Start:"));
    label_4->setText(tr("Profile Length"));
    lineProfile->setText(tr("Line Profile"));
    columnProfile->setText(tr("Column Profile"));
    ResetButton->setText(tr("Reset"));
    ApplyButton->setText(tr("Apply"));
}
