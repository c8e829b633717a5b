// The float feature record and its range adjustment.
#include "model/FloatData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncation toward zero into 64 bits, saturating (NaN gives 0).
double TruncateSaturated(double x)
{
    // NaN compares false with both limits below and would reach the integer cast, which is
    // undefined for it.
    if (std::isnan(x))
        return 0;
    constexpr double limit = 9223372036854775807.0; // rounds to 2^63
    // The limits are tested before the cast because converting a double of 2^63 or more to int64_t
    // is undefined.
    if (x >= limit)
        return static_cast<double>(std::numeric_limits<int64_t>::max());
    if (x <= -limit)
        return static_cast<double>(std::numeric_limits<int64_t>::min());
    return static_cast<double>(static_cast<int64_t>(x));
}

} // namespace

FloatData::FloatData(const FloatData& other) : CFeatureDataBase(other)
{
    // The base constructor has already taken over the other record's lock, so this guard keeps
    // writers of the other record out while its fields are copied as one set.
    Guard guard(*GetLock(), Guard::Read);
    m_known = other.m_known;
    m_value = other.m_value;
    m_min = other.m_min;
    m_max = other.m_max;
    m_hasInc = other.m_hasInc;
    m_inc = other.m_inc;
    m_incMode = other.m_incMode;
    m_unit = other.m_unit;
    m_displayPrecision = other.m_displayPrecision;
    m_valueText = other.m_valueText;
}

FloatData::~FloatData() = default;

double FloatData::SnapToIncrement(double v, double min, double max, double inc)
{
    if (inc > 0 && max > min) {
        // Adding half a step before truncating rounds to the nearest step. With min 1, max 12 and
        // inc 4, v = 8 gives 9 / 4 = 2.25, so 2 steps and 9; v = 12 gives 3 steps and 13, which is
        // above max, so the next line takes 11 / 4 = 2 whole steps and again 9.
        double r = TruncateSaturated((v - min + inc * 0.5) / inc) * inc + min;
        if (r > max)
            r = TruncateSaturated((max - min) / inc) * inc + min;
        // A v below min can give a negative step count, which this lifts back to min.
        return std::max(r, min);
    }
    return std::max(std::min(v, max), min);
}

double FloatData::SnapToIncrement(double v) const
{
    // One hold covers all three fields, so no setter can run between reading the minimum and the
    // increment.
    Guard guard(*GetLock(), Guard::Read);
    return SnapToIncrement(v, m_min, m_max, m_inc);
}

double FloatData::GetValue() const
{
    return Load(m_value);
}

bool FloatData::SetValue(double value)
{
    Guard guard(*GetLock(), Guard::Write);
    // NaN on either side counts as a change, so going from NaN back to a number is reported too.
    const bool changed = std::isnan(value) || std::isnan(m_value) || value != m_value;
    m_value = value;
    return changed;
}

double FloatData::GetMin() const
{
    return Load(m_min);
}

bool FloatData::SetMin(double value)
{
    return Change(m_min, value);
}

double FloatData::GetMax() const
{
    return Load(m_max);
}

bool FloatData::SetMax(double value)
{
    return Change(m_max, value);
}

// SnapToIncrement does not look at this flag; what turns the stepping off there is a stored
// increment of 0 or less.
bool FloatData::HasInc() const
{
    return Load(m_hasInc);
}

bool FloatData::SetHasInc(bool hasInc)
{
    return Change(m_hasInc, hasInc);
}

double FloatData::GetInc() const
{
    return Load(m_inc);
}

bool FloatData::SetInc(double value)
{
    return Change(m_inc, value);
}

int32_t FloatData::GetIncMode() const
{
    return Load(m_incMode);
}

bool FloatData::SetIncMode(int32_t incMode)
{
    return Change(m_incMode, incMode);
}

GenICam::gcstring FloatData::GetUnit() const
{
    return Load(m_unit);
}

bool FloatData::SetUnit(const GenICam::gcstring& unit)
{
    return Change(m_unit, unit);
}

int64_t FloatData::GetDisplayPrecision() const
{
    return Load(m_displayPrecision);
}

bool FloatData::SetDisplayPrecision(int64_t precision)
{
    return Change(m_displayPrecision, precision);
}

QString FloatData::GetValueText() const
{
    return Load(m_valueText);
}

bool FloatData::SetValueText(const QString& text)
{
    return Change(m_valueText, text);
}

bool FloatData::IsKnown() const
{
    return Load(m_known);
}

bool FloatData::SetKnown(bool known)
{
    return Change(m_known, known);
}
