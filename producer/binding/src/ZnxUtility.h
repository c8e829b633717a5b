// CZnxUtility: core-library board and channel values to the numbers 1 to 7 and back.
#pragma once

#include "znx.h"

#include <cstdint>

namespace GenICam_GenTL {
namespace Client {

class CZnxUtility {
public:
    static uint32_t ZnxBoardEnumValueToInt(uint32_t value);
    static uint32_t ZnxBoardIntToEnumValue(uint32_t index);
    static uint32_t ZnxChannelEnumValueToInt(uint32_t value);
    static uint32_t ZnxChannelIntToEnumValue(uint32_t index);
    // What a channel's open needs set: board, channel, configuration mode and the digital variant.
    static ZnxStatus SetOpenParameters(ZnxHandle handle, uint32_t board, uint32_t channel, uint32_t mode);
};

} // namespace Client
} // namespace GenICam_GenTL
