// The editor of a float feature in the feature tree: a double spin box over a copy of the item's
// record, marked red while the value lies off a fixed increment grid. It shows the value in the
// feature's display precision when that reads back as the same double, otherwise in full, and
// takes what the user types without rounding it, in the user's locale.
#pragma once

#include "model/FloatData.h"

#include <QWidget>

class QDoubleSpinBox;
class QHBoxLayout;

class CFeatureDelegateFloatView : public QWidget {
    Q_OBJECT

public:
    CFeatureDelegateFloatView(const FloatData& data, QWidget* parent = nullptr);

    QDoubleSpinBox* GetSpinBox() const { return m_doubleSpinBox; }
    // Shows the value the edit starts from and puts it into the record unchanged; what the user
    // does after that makes the edit one to write.
    void Start(double value);
    // Whether the user typed or stepped since the start and the field holds a number now: an edit
    // left alone writes nothing, and so does a field the user cleared or left half-typed.
    bool IsEdited() const;
    // The copy of the record the editor writes; shares its lock with the item's record.
    FloatData& GetData() { return m_data; }
    QSize sizeHint() const override;

private slots:
    void SpinBoxValueChanged(double value);
    double ValidateValue(double value);

private:
    FloatData m_data;
    bool m_edited = false;
    double m_start = 0.0;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QDoubleSpinBox* m_doubleSpinBox = nullptr;
};
