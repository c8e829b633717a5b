// Value records from numbers and texts, and reads and writes through a value reference.
#include "RegValueRef.h"

namespace producerconfig {

regkey::RegValue DwordValue(uint32_t number)
{
    return regkey::RegValue(regkey::REG_DWORD,
                            {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                             static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)});
}

regkey::RegValue TextValue(const std::string& text, bool expand)
{
    return regkey::RegValue(expand ? regkey::REG_EXPAND_SZ : regkey::REG_SZ,
                            std::vector<uint8_t>(text.begin(), text.end()));
}

regkey::RegValue RegValueRef::Read() const
{
    regkey::RegValue value;
    lastRead_ = key_.ReadValue(name_, value);
    return value;
}

} // namespace producerconfig
