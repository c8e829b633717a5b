// The editor of an integer feature in the feature tree: a 64-bit spin box over a copy of the item's
// record (hexadecimal when the feature asks for it), the feature's unit beside it, and for a time
// unit a selector that shows the value in ms, us or ns while the record keeps the feature's unit.
// Choosing a unit only changes what is shown: the record keeps its value until the user types or
// steps, and what the user enters goes back to the feature's unit in whole-number arithmetic.
#pragma once

#include "model/IntegerData.h"

#include <QWidget>

#include <cstdint>

class CQLongLongSpinBox;
class QComboBox;
class QHBoxLayout;
class QLabel;

class CFeatureDelegateIntegralView : public QWidget {
    Q_OBJECT

public:
    CFeatureDelegateIntegralView(const IntegerData& data, QWidget* parent = nullptr);

    // 2 for "ns", 1 for "us", 0 for "ms" (any case); -1 otherwise.
    static int UnitIndex(const QString& unit);
    // "ns", "us" and "ms" in any case. A plain "s" is not one: the selector could not show it.
    static bool IsTimeUnit(const QString& unit);
    // 1000 to the power (to - from); 1 when either index is -1.
    static double ConversionFactor(int from, int to);

    CQLongLongSpinBox* GetSpinBox() const { return m_spinBox; }
    QComboBox* GetUnitSelector() const { return m_unitSelector; }
    QLabel* GetUnitLabel() const { return m_unitLabel; }
    // Sets the selector's entry by text and remembers its index.
    void SetDisplayUnit(const QString& unit);
    // Puts the value the edit starts from (in the feature's unit) into the record unchanged and
    // shows it; what the user does after that makes the edit one to write.
    void Start(int64_t value);
    // Whether the user typed or stepped since the start and the field holds a number now: an edit
    // left alone writes nothing, and so does a field the user cleared or left half-typed.
    bool IsEdited() const;
    // The copy of the record the editor writes; shares its lock with the item's record.
    IntegerData& GetData() { return m_data; }
    QSize sizeHint() const override;

    // Between the shown unit and the feature's own in whole numbers: truncated toward zero where
    // the other unit is coarser, saturated where it is finer.
    int64_t ToFeatureUnit(int64_t value) const;
    int64_t FromFeatureUnit(int64_t value) const;

private slots:
    void SpinBoxValueChanged(qlonglong value);
    void onSpinBoxEditingFinished();
    void ComboBoxActivated(int index);
    int64_t ValidateValue(qlonglong value);

private:
    // Powers of 1000 from the shown unit to the feature's (negative: the feature's is coarser).
    int ShownToFeatureSteps() const;
    // What one arrow key adds, in the shown unit.
    int64_t ShownStep() const;
    // Shows the record's value in the shown unit, the range with it; no edit of the user's.
    void ShowRecord();

    IntegerData m_data;
    int m_unitIndex = 0;
    bool m_edited = false;
    int64_t m_start = 0;
    CQLongLongSpinBox* m_spinBox = nullptr;
    QComboBox* m_unitSelector = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_unitLabel = nullptr;
};
