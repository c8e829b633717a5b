// Whether a board's DMA channel exists: the producer's discovery and clsetup both ask.
#pragma once

#include <cstdint>

namespace GenICam_GenTL {
namespace Client {

// True when the DMA child driver of the board (numbered from 1) for the channel (indexed from 0)
// opens; every driver opened on the way is closed again.
bool IsBoardChannelPresent(uint32_t boardNumber, uint32_t channelIndex);

} // namespace Client
} // namespace GenICam_GenTL
