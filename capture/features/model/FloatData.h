// The record of a float feature: value, range, increment, unit, display precision and the run
// time's own text of the value.
#pragma once

#include "model/FeatureDataBase.h"

#include <GenApi/GenApi.h>

class FloatData : public CFeatureDataBase {
public:
    FloatData() = default;
    FloatData(const FloatData& other);
    ~FloatData() override;

    // The range adjustment applied before a write: the nearest step of inc from min, not above
    // the last step within max and not below min; the step count is truncated toward zero and
    // saturates at the 64-bit limits. Without an increment (inc <= 0) or without a range
    // (max <= min), v clamped to [min, max].
    static double SnapToIncrement(double v, double min, double max, double inc);
    // The same with the stored minimum, maximum and increment.
    double SnapToIncrement(double v) const;

    // Setters return true when the stored value changed (a NaN value always counts as changed).
    double GetValue() const;
    bool SetValue(double value);
    double GetMin() const;
    bool SetMin(double value);
    double GetMax() const;
    bool SetMax(double value);
    bool HasInc() const;
    bool SetHasInc(bool hasInc);
    double GetInc() const;
    bool SetInc(double value);
    int32_t GetIncMode() const;
    bool SetIncMode(int32_t incMode);
    GenICam::gcstring GetUnit() const;
    bool SetUnit(const GenICam::gcstring& unit);
    int64_t GetDisplayPrecision() const;
    bool SetDisplayPrecision(int64_t precision);
    QString GetValueText() const;
    bool SetValueText(const QString& text);
    // Whether value and range come from a read of the feature: false before the first read and
    // after a read that failed (value and range are then not shown, nor used to bound a write).
    bool IsKnown() const;
    bool SetKnown(bool known);

private:
    bool m_known = false;
    double m_value = 0;
    double m_min = 0;
    double m_max = 0;
    bool m_hasInc = false;
    double m_inc = 0;
    int32_t m_incMode = 0;
    GenICam::gcstring m_unit;
    int64_t m_displayPrecision = 0;
    QString m_valueText;
};
