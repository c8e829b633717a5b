// The status bar under one image display.
#include "ItemStatusBarWidget.h"

#include "StatusLabel.h"

CItemStatusBarWidget::CItemStatusBarWidget(bool showAcquisitionRate) : QStatusBar(nullptr)
{
    for (int field = 0; field < FieldCount; ++field) {
        const bool rate = field == DisplayRate || field == AcquisitionRate;
        QLabel* label = rate ? new QLabel() : new CStatusLabel();
        labels_[field] = label;
        positions_.push_back(insertWidget(field, label));
        shown_[field] = true;
    }
    SetFieldShown(DisplayRate, false);
    SetFieldShown(AcquisitionRate, showAcquisitionRate);
}

CItemStatusBarWidget::~CItemStatusBarWidget() = default;

void CItemStatusBarWidget::SetFieldShown(Field field, bool shown)
{
    if (shown_[field] == shown)
        return;
    shown_[field] = shown;
    QLabel* label = labels_[field];
    if (!shown) {
        removeWidget(label);
        return;
    }
    // QStatusBar counts the widgets it holds now: the recorded place less the fields taken out before it.
    int index = positions_[size_t(field)];
    for (int before = 0; before < field; ++before)
        if (!shown_[before])
            --index;
    label->setVisible(true);
    insertWidget(index, label);
}
