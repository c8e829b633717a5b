// Channel masks of true-colour pixels: where a channel's field starts and how many bits it has.
#pragma once

#include <cstdint>

namespace vhgfx {

inline int lowBit(uint32_t mask)
{
    int n = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++n;
    }
    return n;
}

inline int bitCount(uint32_t mask)
{
    int n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

} // namespace vhgfx
