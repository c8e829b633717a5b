// RegSubKeyIterator: walks the direct sub-keys of an open key by index.
#pragma once

#include "RegKey.h"

#include <string>

namespace regkey {

class RegSubKeyIterator {
public:
    RegSubKeyIterator() = default; // the end
    explicit RegSubKeyIterator(HKEY key);

    RegSubKeyIterator& operator++();
    bool operator==(const RegSubKeyIterator& other) const
    {
        return key_ == other.key_ && index_ == other.index_ && name_ == other.name_;
    }
    bool operator!=(const RegSubKeyIterator& other) const { return !(*this == other); }

    // The current sub-key's name; nullptr when it is empty (at the end).
    const char* Name() const { return name_.empty() ? nullptr : name_.c_str(); }
    DWORD Index() const { return index_; }

private:
    void ToEnd();
    HKEY key_ = nullptr;
    DWORD index_ = 0;
    DWORD nameLength_ = 0; // longest sub-key name plus one
    std::string name_;
};

} // namespace regkey
