// Board-number, channel-number and board-variant codes of the core library.
#pragma once

#include <cstdint>

#include "dva.h"
#include "znx_ids.h"

ZnxStatus ZNX_BoardNumberToIndex(uint32_t ulCode, uint32_t* pulIndex, ErrInfo* psErrInfo);
ZnxStatus ZNX_ChannelNumberToIndex(uint32_t ulCode, uint32_t* pulIndex, ErrInfo* psErrInfo);
// ZNX_BOARD_DIGITAL (any board of the family) leaves every identity word 0: the board is
// then taken by its index alone.
ZnxStatus ZNX_BoardVariantToPciId(int32_t lVariant, DvaReqHwInfo* psHwInfo, ErrInfo* psErrInfo);
// The variant of a found board from its PCI identity; ZNX_BOARD_DIGITAL when no row names it.
uint32_t ZNX_PciIdToBoardVariant(const DvaReqHwInfo* psHwInfo);
