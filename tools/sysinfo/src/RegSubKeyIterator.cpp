// Sub-key iteration: each step asks the store for the sub-key at the next index.
#include "RegSubKeyIterator.h"

#include <algorithm>

namespace regkey {

RegSubKeyIterator::RegSubKeyIterator(HKEY key)
{
    if (key == nullptr)
        return;
    const auto names = key->subKeys();
    if (names.empty())
        return;
    size_t longest = 0;
    for (const auto& n : names)
        longest = std::max(longest, n.size());
    key_ = key;
    index_ = 0;
    nameLength_ = static_cast<DWORD>(longest + 1);
    name_ = names[0];
}

RegSubKeyIterator& RegSubKeyIterator::operator++()
{
    if (key_ == nullptr)
        return *this;
    ++index_;
    const auto names = key_->subKeys();
    // A name longer than the buffer (a key added since the start) fails as the enumeration would.
    if (index_ >= names.size() || names[index_].size() + 1 > nameLength_)
        ToEnd();
    else
        name_ = names[index_];
    return *this;
}

void RegSubKeyIterator::ToEnd()
{
    key_ = nullptr;
    index_ = 0;
    nameLength_ = 0;
    name_.clear();
}

} // namespace regkey
