// DMA engine of a virtual board: walks DMA programs and writes the camera's
// bytes into locked host memory through the memory map.
#pragma once

#include "memory_map.h"
#include "vh_virtual_board.h"

namespace vhkd::detail {

class DmaEngine {
public:
    explicit DmaEngine(const MemoryMap& memory) : memory_(memory) {}

    // Runs one buffer's program from `startPhysical` until its end marker or its
    // jump to the next buffer's program. A malformed program (unknown
    // instruction, transfer of 0 or more than 4096 bytes or across a 4 KiB
    // boundary, an address that is not locked) stops it with DeviceProtocolError.
    vboard::DmaResult run(uint64_t startPhysical, const vboard::ByteSource& source) const;

    // Longest program walked before the engine gives up (a loop of page links).
    static constexpr uint64_t kMaxInstructions = 1ull << 22;

private:
    const MemoryMap& memory_;
};

} // namespace vhkd::detail
