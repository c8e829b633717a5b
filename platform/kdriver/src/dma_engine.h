// DMA engine of a virtual board: walks DMA programs and writes the camera's
// bytes into locked host memory through the memory map.
#pragma once

#include "memory_map.h"
#include "vh_virtual_board.h"

#include <atomic>
#include <functional>

namespace vhkd::detail {

class DmaEngine {
public:
    explicit DmaEngine(const MemoryMap& memory) : memory_(memory) {}

    // Runs one buffer's program from `startPhysical` until its end marker or its
    // jump to the next buffer's program. A malformed program (unknown
    // instruction, transfer of 0 or more than 4096 bytes or across a 4 KiB
    // boundary, an address that is not locked) stops it with DeviceProtocolError.
    vboard::DmaResult run(uint64_t startPhysical, const vboard::ByteSource& source) const;

    // Where a paused program goes on: its instruction, its upper address word, and the bytes of
    // that instruction's transfer already written.
    struct Cursor {
        uint64_t pc = 0;
        uint64_t upper = 0;
        uint64_t done = 0;
    };
    // A source that answers how many of the bytes asked for it gave; fewer pauses the program (the
    // camera's frame ended inside it), and run(walk.at, ...) goes on from there later, without
    // the memory map held meanwhile.
    using PausableSource = std::function<size_t(uint8_t* destination, size_t count)>;
    struct Walk {
        vboard::DmaResult result;
        bool paused = false;
        bool aborted = false; // `abort` was raised: the engine left the program between instructions
        Cursor at;
    };
    // `abort`, when given, is looked at before every instruction: the host's stop ends the walk
    // there, so that the host may rewrite the program and read its buffers once the stop is done.
    Walk run(const Cursor& from, const PausableSource& source,
             const std::atomic<bool>* abort = nullptr) const;
    // Walks the program without writing: the bytes it asks for and its next program, or its fault
    // (`aborted` set when `abort` ended it first).
    Walk measure(uint64_t startPhysical, const std::atomic<bool>* abort = nullptr) const;

    // Longest program walked before the engine gives up (a loop of page links).
    static constexpr uint64_t kMaxInstructions = 1ull << 22;

private:
    const MemoryMap& memory_;
};

} // namespace vhkd::detail
