// Area-of-interest panel: the form and the Apply button's enabling.
#include "panels/AoiView.h"

CAoiView::CAoiView(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    for (LineEditStyle* field : {LineStart, ColumnStart, Height, Width})
        connect(field, &QLineEdit::textEdited, ApplyButton, [this] { ApplyButton->setEnabled(true); });
    connect(
        ApplyButton, &QPushButton::clicked, ApplyButton, [this] { ApplyButton->setEnabled(false); },
        Qt::DirectConnection);
}
