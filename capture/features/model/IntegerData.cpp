// The integer feature record and its range adjustment.
#include "model/IntegerData.h"

#include <algorithm>

// Keeps the last read state of an integer feature and fits a wanted value to the feature's range
// and steps. Single fields go through the base's Load, Change and Put, which lock for that one
// access. Code that needs several fields from the same moment, such as this copy or the snapping
// with stored limits, takes the guard once itself. The copy shares the source's lock, so that one
// guard also covers the source.
IntegerData::IntegerData(const IntegerData& other) : CFeatureDataBase(other)
{
    Guard guard(*GetLock(), Guard::Read);
    m_known = other.m_known;
    m_value = other.m_value;
    m_min = other.m_min;
    m_max = other.m_max;
    m_inc = other.m_inc;
    m_representation = other.m_representation;
    m_incMode = other.m_incMode;
    m_validValues = other.m_validValues;
    m_unit = other.m_unit;
    m_displayUnit = other.m_displayUnit;
}

IntegerData::~IntegerData() = default;

int64_t IntegerData::SnapToIncrement(int64_t v, int64_t min, int64_t max, int64_t inc)
{
    if (inc > 0 && min < max) {
        // 128 bits hold every intermediate value: inc / 2 + v - min spans at most 2^65.
        using Wide = __int128;
        const Wide low = min;
        // With min 1, max 12 and inc 4, v = 7 lies midway between 5 and 9 and gives (2 + 7 - 1) /
        // 4 = 2 steps, so 9. For v = 12 the 3 steps reach 13, above max, and the next line falls
        // back to 11 / 4 = 2 steps, again 9.
        Wide r = low + Wide(inc) * ((Wide(inc) / 2 + Wide(v) - low) / inc);
        if (r > max)
            r = low + Wide(inc) * ((Wide(max) - low) / inc);
        // The result now lies between min and max, so narrowing it to 64 bits loses nothing.
        return static_cast<int64_t>(std::max(r, low));
    }
    return std::max(std::min(v, max), min);
}

int64_t IntegerData::SnapToIncrement(int64_t v) const
{
    Guard guard(*GetLock(), Guard::Read);
    return SnapToIncrement(v, m_min, m_max, m_inc);
}

bool IntegerData::IsKnown() const
{
    return Load(m_known);
}

bool IntegerData::SetKnown(bool known)
{
    return Change(m_known, known);
}

int64_t IntegerData::GetValue() const
{
    return Load(m_value);
}

bool IntegerData::SetValue(int64_t value)
{
    return Change(m_value, value);
}

int64_t IntegerData::GetMin() const
{
    return Load(m_min);
}

bool IntegerData::SetMin(int64_t value)
{
    return Change(m_min, value);
}

int64_t IntegerData::GetMax() const
{
    return Load(m_max);
}

bool IntegerData::SetMax(int64_t value)
{
    return Change(m_max, value);
}

int64_t IntegerData::GetInc() const
{
    return Load(m_inc);
}

bool IntegerData::SetInc(int64_t value)
{
    return Change(m_inc, value);
}

int32_t IntegerData::GetRepresentation() const
{
    return Load(m_representation);
}

bool IntegerData::SetRepresentation(int32_t representation)
{
    return Change(m_representation, representation);
}

int32_t IntegerData::GetIncMode() const
{
    return Load(m_incMode);
}

bool IntegerData::SetIncMode(int32_t incMode)
{
    return Change(m_incMode, incMode);
}

GenApi::int64_autovector_t IntegerData::GetValidValues() const
{
    return Load(m_validValues);
}

bool IntegerData::SetValidValues(const GenApi::int64_autovector_t& values)
{
    Guard guard(*GetLock(), Guard::Write);
    // Only the sizes are compared, but the list is stored either way: replacing {1, 2} by {3, 4}
    // returns false and still keeps the new values.
    const bool changed = values.size() != m_validValues.size();
    m_validValues = values;
    return changed;
}

GenICam::gcstring IntegerData::GetUnit() const
{
    return Load(m_unit);
}

bool IntegerData::SetUnit(const GenICam::gcstring& unit)
{
    return Change(m_unit, unit);
}

QString IntegerData::GetDisplayUnit() const
{
    return Load(m_displayUnit);
}

void IntegerData::SetDisplayUnit(const QString& unit)
{
    // Put stores without comparing, so this setter reports no change.
    Put(m_displayUnit, unit);
}
