// The status bar under one image display: eight fields, two of them (the frame rates) shown on demand.
#pragma once

#include <QStatusBar>

#include <array>
#include <vector>

class QLabel;

class CItemStatusBarWidget : public QStatusBar {
    Q_OBJECT
public:
    // The fields in their left-to-right order.
    enum Field {
        DisplayRate,
        Zoom,
        AcquisitionRate,
        AcquiredFrames,
        PixelFormatName,
        Resolution,
        CursorPosition,
        PixelValue,
        FieldCount
    };

    // Every field except the display rate; the acquisition rate only when asked for.
    explicit CItemStatusBarWidget(bool showAcquisitionRate);
    ~CItemStatusBarWidget() override;

    QLabel* Label(Field field) const { return labels_[field]; }

    // Puts the field back into the bar at its place among the fields shown, or takes it out.
    // Showing a field that is shown, or hiding one that is hidden, changes nothing.
    void SetFieldShown(Field field, bool shown);
    bool IsFieldShown(Field field) const { return shown_[field]; }

private:
    // The bar owns the labels (they are its children from their first insertion on).
    std::array<QLabel*, FieldCount> labels_{};
    std::array<bool, FieldCount> shown_{};
    // Where each label went when the bar was built, in insertion order.
    std::vector<int> positions_;
};
