// The editor of a float feature in the feature tree: a double spin box over a copy of the item's
// record, marked red while the value lies off a fixed increment grid.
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
    // The copy of the record the editor writes; shares its lock with the item's record.
    FloatData& GetData() { return m_data; }
    QSize sizeHint() const override;

private slots:
    void SpinBoxValueChanged(double value);
    double ValidateValue(double value);

private:
    FloatData m_data;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QDoubleSpinBox* m_doubleSpinBox = nullptr;
};
