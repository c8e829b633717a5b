// The record of a register feature: "0x" and the hexadecimal digits of the bytes last read.
#pragma once

#include "model/FeatureDataBase.h"

#include <Base/GCBase.h>

class RegisterData : public CFeatureDataBase {
public:
    RegisterData() = default;
    RegisterData(const RegisterData& other) : CFeatureDataBase(other), m_hexText(other.GetHexText()) {}
    ~RegisterData() override = default;

    GenICam::gcstring GetHexText() const { return Load(m_hexText); }
    // True when the stored text changed.
    bool SetHexText(const GenICam::gcstring& text) { return Change(m_hexText, text); }

private:
    GenICam::gcstring m_hexText;
};
