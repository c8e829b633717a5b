// DMA engine of a virtual board: walks DMA programs and writes the camera's
// bytes into locked host memory through the memory map.
#include "dma_engine.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace vhkd::detail {

namespace {
std::string describe(const char* what, uint64_t address)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s at 0x%012llx", what, static_cast<unsigned long long>(address));
    return text;
}
} // namespace

vboard::DmaResult DmaEngine::run(uint64_t startPhysical, const vboard::ByteSource& source) const
{
    return run(Cursor{startPhysical, 0, 0}, PausableSource([&source](uint8_t* destination, size_t count) {
                   source(destination, count);
                   return count;
               }))
        .result;
}

DmaEngine::Walk DmaEngine::measure(uint64_t startPhysical, const std::atomic<bool>* abort) const
{
    return run(Cursor{startPhysical, 0, 0}, PausableSource(), abort);
}

DmaEngine::Walk DmaEngine::run(const Cursor& from, const PausableSource& source,
                               const std::atomic<bool>* abort) const
{
    Walk walk;
    vboard::DmaResult& result = walk.result;
    auto fail = [&walk, &result](const char* what, uint64_t address) {
        result.status = status::DeviceProtocolError;
        result.fault = describe(what, address);
        return walk;
    };

    std::shared_lock<std::shared_mutex> guard(memory_.access());
    uint64_t pc = from.pc;
    uint64_t upper = from.upper;
    uint64_t done = from.done; // of the first transfer, when going on after a pause
    // Translation of the program page being walked, kept across instructions.
    uint64_t programPage = ~0ull;
    const uint8_t* programHost = nullptr;

    while (result.instructions < kMaxInstructions) {
        if (abort && abort->load(std::memory_order_acquire)) {
            walk.aborted = true;
            return walk;
        }
        if (pc % 8 != 0)
            return fail("misaligned instruction", pc);
        if (pc / MemoryMap::kPage != programPage) {
            programHost = memory_.toHostUnlocked(pc & ~(MemoryMap::kPage - 1));
            if (!programHost)
                return fail("instruction fetch from unlocked memory", pc);
            programPage = pc / MemoryMap::kPage;
        }
        uint32_t words[2];
        std::memcpy(words, programHost + pc % MemoryMap::kPage, sizeof words);
        ++result.instructions;
        const uint32_t op = words[0];
        const uint32_t arg = words[1];
        const uint32_t kind = op & 0xFFFF0000u;

        if ((op == dmaop::FirstUpper || op == dmaop::Upper)) {
            upper = arg;
        } else if (kind == dmaop::Transfer) {
            const uint32_t units = op & 0xFFFF;
            const uint64_t destination = (upper << 32) | arg;
            if (units == 0 || units > dmaop::MaxTransfer)
                return fail("transfer length out of range", pc);
            if (destination % MemoryMap::kPage + units > MemoryMap::kPage)
                return fail("transfer crosses a page boundary", destination);
            uint8_t* host = memory_.toHostUnlocked(destination);
            if (!host)
                return fail("transfer into unlocked memory", destination);
            const size_t given = source ? source(host + done, units - done) : units - done;
            result.bytes += given;
            if (done + given < units) {
                walk.paused = true;
                walk.at = Cursor{pc, upper, done + given};
                return walk;
            }
            done = 0;
        } else if (kind == dmaop::PageLink) {
            pc = (static_cast<uint64_t>(op & 0xFFFF) << 32) | arg;
            continue;
        } else if (kind == dmaop::NextBuffer) {
            result.next = (static_cast<uint64_t>(op & 0xFFFF) << 32) | arg;
            return walk;
        } else if (op == dmaop::End) {
            return walk;
        } else {
            return fail("unknown instruction", pc);
        }
        pc += 8;
    }
    return fail("program does not end", pc);
}

} // namespace vhkd::detail
