// The record of a string feature: its value.
#pragma once

#include "model/FeatureDataBase.h"

#include <Base/GCBase.h>

class StringData : public CFeatureDataBase {
public:
    StringData() = default;
    StringData(const StringData& other) : CFeatureDataBase(other), m_value(other.GetValue()) {}
    ~StringData() override = default;

    GenICam::gcstring GetValue() const { return Load(m_value); }
    // True when the stored value changed.
    bool SetValue(const GenICam::gcstring& value) { return Change(m_value, value); }

private:
    GenICam::gcstring m_value;
};
