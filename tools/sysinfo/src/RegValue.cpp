// Printing a registry value into a report stream.
#include "RegValue.h"

#include <algorithm>

namespace regkey {

// Writes a value into the stream as report text: string types up to the first NUL byte, numbers
// only when enough bytes are stored, and nothing for other types.
void RegValue::Print(std::ostream& out) const
{
    switch (type_) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        const auto end = std::find(data_.begin(), data_.end(), uint8_t{0});
        out << std::string(data_.begin(), end);
        break;
    }
    case REG_DWORD:
        if (data_.size() >= 4)
            out << AsDword();
        break;
    case REG_QWORD:
        if (data_.size() >= 8)
            out << AsQword();
        break;
    default:
        break;
    }
}

} // namespace regkey
