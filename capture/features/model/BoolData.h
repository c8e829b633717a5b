// The record of a boolean feature: its value.
#pragma once

#include "model/FeatureDataBase.h"

class BoolData : public CFeatureDataBase {
public:
    BoolData() = default;
    BoolData(const BoolData& other) : CFeatureDataBase(other), m_value(other.GetValue()) {}
    ~BoolData() override = default;

    bool GetValue() const { return Load(m_value); }
    // True when the stored value changed.
    bool SetValue(bool value) { return Change(m_value, value); }

private:
    bool m_value = false;
};
