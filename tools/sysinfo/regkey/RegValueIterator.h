// RegValueIterator: walks the values of an open key by index, with each value's record.
#pragma once

#include "Ensure.h"
#include "RegKey.h"
#include "RegValue.h"

#include <string>

namespace regkey {

class RegValueIterator {
public:
    RegValueIterator() = default; // the end
    explicit RegValueIterator(HKEY key);

    // Throws the ensure text "k_" when advanced at the end.
    RegValueIterator& operator++()
    {
        REGKEY_ENSURE(k_);
        return Advance();
    }
    bool operator==(const RegValueIterator& other) const;
    bool operator!=(const RegValueIterator& other) const { return !(*this == other); }

    const char* Name() const { return name_.empty() ? nullptr : name_.c_str(); }
    const std::string& NameText() const { return name_; }
    const RegValue& Value() const { return value_; }

private:
    RegValueIterator& Advance();
    bool Read();
    void ToEnd();
    HKEY k_ = nullptr;
    DWORD index_ = 0;
    DWORD nameLength_ = 0; // longest value name plus one
    DWORD dataLength_ = 0; // longest data
    std::string name_;
    RegValue value_;
};

} // namespace regkey
