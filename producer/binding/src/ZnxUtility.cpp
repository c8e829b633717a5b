// Board values 0xC0010001 to 0xC0010007; channel 1 is 0xC0010010, channels 2 to 7 0xC0010020 upwards.
#include "ZnxUtility.h"

#include "FormatString.h"
#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

namespace {
// Translates between the core library's board and channel values and the numbers 1 to 7, and sets
// the parameters a handle needs before it is opened. Boards form one unbroken run, while channel 1
// stands apart from channels 2 to 7, so the channel conversions treat it as a case of its own. A
// conversion throws unknown_error for input outside its range, whereas SetOpenParameters reports
// failure by status.
constexpr uint32_t kBoard1 = 0xC0010001u;
constexpr uint32_t kChannel1 = 0xC0010010u;
constexpr uint32_t kChannel2 = 0xC0010020u;
} // namespace

uint32_t CZnxUtility::ZnxBoardEnumValueToInt(uint32_t value)
{
    if (value < kBoard1 || value > kBoard1 + 6)
        TL_THROW(unknown_error, "CZnxUtility::ZnxBoardEnumValueToInt",
                 FormatString("Unknown ZNX board ID: %x", value));
    // The range check above keeps this unsigned subtraction from wrapping: 0xC0010003 gives 2 + 1
    // = 3.
    return value - kBoard1 + 1;
}

uint32_t CZnxUtility::ZnxBoardIntToEnumValue(uint32_t index)
{
    if (index < 1 || index > 7)
        TL_THROW(unknown_error, "CZnxUtility::ZnxBoardIntToEnumValue",
                 FormatString("Unknown board index: %u", index));
    return kBoard1 + index - 1;
}

uint32_t CZnxUtility::ZnxChannelEnumValueToInt(uint32_t value)
{
    if (value == kChannel1)
        return 1;
    // 0xC0010021 gives 1 + 2 = 3; the gap from 0xC0010011 to 0xC001001F reaches the throw.
    if (value >= kChannel2 && value <= kChannel2 + 5)
        return value - kChannel2 + 2;
    TL_THROW(unknown_error, "CZnxUtility::ZnxChannelEnumValueToInt",
             FormatString("Unknown channel number: %x", value));
}

uint32_t CZnxUtility::ZnxChannelIntToEnumValue(uint32_t index)
{
    if (index == 1)
        return kChannel1;
    if (index >= 2 && index <= 7)
        return kChannel2 + index - 2;
    TL_THROW(unknown_error, "CZnxUtility::ZnxChannelIntToEnumValue",
             FormatString("Unknown channel index: %u", index));
}

ZnxStatus CZnxUtility::SetOpenParameters(ZnxHandle handle, uint32_t board, uint32_t channel, uint32_t mode)
{
    uint32_t variant = ZNX_BOARD_DIGITAL;
    // Each later set runs only while the status is still OK, so the caller gets the first failure.
    ZnxStatus st = ZNX_ParameterSet(handle, ZNX_BOARD_NUMBER, &board);
    if (st == ZNX_STATUS_OK)
        st = ZNX_ParameterSet(handle, ZNX_CHANNEL_NUMBER, &channel);
    if (st == ZNX_STATUS_OK)
        st = ZNX_ParameterSet(handle, ZNX_CONFIG_MODE, &mode);
    if (st == ZNX_STATUS_OK)
        st = ZNX_ParameterSet(handle, ZNX_BOARD_VARIANT, &variant);
    return st;
}

} // namespace Client
} // namespace GenICam_GenTL
