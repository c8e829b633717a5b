// RegValue: a registry value's type and data bytes, with typed access and printing.
#pragma once

#include "Ensure.h"
#include "RegStatus.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace regkey {

class RegValue {
public:
    RegValue() = default;
    RegValue(DWORD type, std::vector<uint8_t> data) : type_(type), data_(std::move(data)) {}

    DWORD Type() const { return type_; }
    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t>& Data() { return data_; }
    void SetType(DWORD type) { type_ = type; }
    size_t Size() const { return data_.size(); }
    void Clear()
    {
        type_ = REG_NONE;
        data_.clear();
    }

    // Throw the layer's ensure text when the type does not match or the data is short.
    DWORD AsDword() const
    {
        REGKEY_ENSURE(type_ == REG_DWORD);
        REGKEY_ENSURE(data_.size() >= 4);
        DWORD v = 0;
        std::memcpy(&v, data_.data(), 4);
        return v;
    }
    uint64_t AsQword() const
    {
        REGKEY_ENSURE(type_ == REG_QWORD);
        REGKEY_ENSURE(data_.size() >= 8);
        uint64_t v = 0;
        std::memcpy(&v, data_.data(), 8);
        return v;
    }

    // Strings as text (up to the first NUL), DWORD and QWORD in the stream's base, nothing else.
    void Print(std::ostream& out) const;

private:
    DWORD type_ = REG_NONE;
    std::vector<uint8_t> data_;
};

inline std::ostream& operator<<(std::ostream& out, const RegValue& value)
{
    value.Print(out);
    return out;
}

} // namespace regkey
