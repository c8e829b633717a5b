// Value iteration: each step reads the value at the next index, name and data.
#include "RegValueIterator.h"

#include <algorithm>

namespace regkey {

// Walks a key's values by index and fetches the name list anew on each step. The constructor
// measures the longest name and data once; Read() refuses anything larger, so a value that has
// grown since ends the walk. A failed read leads to ToEnd(), whose null key operator== takes as
// the end.
RegValueIterator::RegValueIterator(HKEY key)
{
    if (key == nullptr)
        return;
    const auto names = key->valueNames();
    if (names.empty())
        return;
    size_t longestName = 0, longestData = 0;
    for (const auto& n : names) {
        longestName = std::max(longestName, n.size());
        vhreg::Value v;
        if (key->getValue(n, v) == vhreg::Status::Ok)
            longestData = std::max(longestData, v.data.size());
    }
    // The key and both limits must be set before the first Read(), which uses them.
    k_ = key;
    nameLength_ = static_cast<DWORD>(longestName + 1);
    dataLength_ = static_cast<DWORD>(longestData);
    if (!Read())
        ToEnd();
}

// Not to be called on an ended iterator: Read() uses k_ without a null check.
RegValueIterator& RegValueIterator::Advance()
{
    ++index_;
    if (!Read())
        ToEnd();
    return *this;
}

bool RegValueIterator::Read()
{
    const auto names = k_->valueNames();
    if (index_ >= names.size() || names[index_].size() + 1 > nameLength_)
        return false;
    vhreg::Value v;
    if (k_->getValue(names[index_], v) != vhreg::Status::Ok || v.data.size() > dataLength_)
        return false;
    name_ = names[index_];
    value_ = RegValue(static_cast<DWORD>(v.type), std::move(v.data));
    return true;
}

void RegValueIterator::ToEnd()
{
    k_ = nullptr;
    index_ = 0;
    nameLength_ = 0;
    dataLength_ = 0;
    name_.clear();
    value_.Clear();
}

bool RegValueIterator::operator==(const RegValueIterator& other) const
{
    if (k_ == nullptr && other.k_ == nullptr)
        return true;
    return k_ == other.k_ && index_ == other.index_ && name_ == other.name_ &&
           value_.Data() == other.value_.Data();
}

} // namespace regkey
