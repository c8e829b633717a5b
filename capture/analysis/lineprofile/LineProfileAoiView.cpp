// Segment panel: the form and the Apply button's enabling.
#include "lineprofile/LineProfileAoiView.h"

// Builds the segment form and ties Apply to user input. It listens to textEdited, which Qt emits
// for typing but not for setText, so values written by the program leave the button as it is.
CLineProfileAoiView::CLineProfileAoiView(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    ApplyButton->setEnabled(false);
    auto enableApply = [this] { ApplyButton->setEnabled(true); };
    for (LineEditStyle* field : {LineStart, ColumnStart, profileLength})
        connect(field, &QLineEdit::textEdited, ApplyButton, enableApply);
    connect(lineProfile, &QRadioButton::clicked, ApplyButton, enableApply);
    connect(columnProfile, &QRadioButton::clicked, ApplyButton, enableApply);
    connect(
        ApplyButton, &QPushButton::clicked, ApplyButton, [this] { ApplyButton->setEnabled(false); },
        Qt::DirectConnection);
}
