// The record of an integer feature: value, range, representation, valid values, unit and the
// unit the user chose in the integer editor.
#pragma once

#include "model/FeatureDataBase.h"

#include <GenApi/GenApi.h>

class IntegerData : public CFeatureDataBase {
public:
    IntegerData() = default;
    IntegerData(const IntegerData& other);
    ~IntegerData() override;

    // The range adjustment applied before a write: the nearest step of inc from min (halves
    // round up, computed without overflow over the whole 64-bit range), not above the last step
    // within max and not below min. Without an increment (inc <= 0) or without a range
    // (min >= max), v clamped to [min, max].
    static int64_t SnapToIncrement(int64_t v, int64_t min, int64_t max, int64_t inc);
    // The same with the stored minimum, maximum and increment.
    int64_t SnapToIncrement(int64_t v) const;

    // Setters return true when the stored value changed.
    int64_t GetValue() const;
    bool SetValue(int64_t value);
    int64_t GetMin() const;
    bool SetMin(int64_t value);
    int64_t GetMax() const;
    bool SetMax(int64_t value);
    int64_t GetInc() const;
    bool SetInc(int64_t value);
    int32_t GetRepresentation() const;
    bool SetRepresentation(int32_t representation);
    int32_t GetIncMode() const;
    bool SetIncMode(int32_t incMode);
    GenApi::int64_autovector_t GetValidValues() const;
    // True when the number of valid values changed.
    bool SetValidValues(const GenApi::int64_autovector_t& values);
    GenICam::gcstring GetUnit() const;
    bool SetUnit(const GenICam::gcstring& unit);
    QString GetDisplayUnit() const;
    void SetDisplayUnit(const QString& unit);
    // Whether value and range come from a read of the feature: false before the first read and
    // after a read that failed (value and range are then not shown, nor used to bound a write).
    bool IsKnown() const;
    bool SetKnown(bool known);

private:
    bool m_known = false;
    int64_t m_value = 0;
    int64_t m_min = 0;
    int64_t m_max = 0;
    int64_t m_inc = 0;
    int32_t m_representation = GenApi::PureNumber;
    int32_t m_incMode = 0;
    GenApi::int64_autovector_t m_validValues;
    GenICam::gcstring m_unit;
    QString m_displayUnit;
};
