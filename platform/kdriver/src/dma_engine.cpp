// DMA engine of a virtual board: walks DMA programs and writes the camera's
// bytes into locked host memory through the memory map.
#include "dma_engine.h"
#include "host_writes.h"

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

namespace {
// Reads a program's instructions, translating its page only when the walk enters another one.
class ProgramReader {
public:
    explicit ProgramReader(MemoryMap::Translation& translation) : translation_(translation) {}
    // False when `pc`'s page is not locked.
    bool fetch(uint64_t pc, uint32_t (&words)[2])
    {
        if (pc / MemoryMap::kPage != page_) {
            host_ = translation_.toHost(pc & ~(MemoryMap::kPage - 1));
            if (!host_)
                return false;
            page_ = pc / MemoryMap::kPage;
        }
        std::memcpy(words, host_ + pc % MemoryMap::kPage, sizeof words);
        return true;
    }

private:
    MemoryMap::Translation& translation_;
    uint64_t page_ = ~0ull;
    const uint8_t* host_ = nullptr;
};

bool isUpper(uint32_t op)
{
    return op == dmaop::FirstUpper || op == dmaop::Upper;
}

// Transfers whose host memory follows on from the one before, handed to the source in one call: a
// buffer's pages are consecutive in host memory however scattered their physical addresses are.
struct Span {
    uint8_t* host = nullptr;
    uint64_t bytes = 0;
    DmaEngine::Cursor start;         // the span's first transfer
    uint64_t instructionsBefore = 0; // instructions walked before it
};

// Where the walk stands once `given` bytes of `span` are written: the transfer that got fewer
// than it asked for, and the instructions walked up to it. Only instructions the walk already
// checked lie inside a span.
void locatePause(ProgramReader& program, const Span& span, uint64_t given, DmaEngine::Cursor& at,
                 uint64_t& instructions)
{
    uint64_t pc = span.start.pc, upper = span.start.upper, done = span.start.done;
    instructions = span.instructionsBefore;
    uint32_t words[2];
    while (program.fetch(pc, words)) {
        ++instructions;
        const uint32_t op = words[0];
        if (isUpper(op)) {
            upper = words[1];
        } else if ((op & 0xFFFF0000u) == dmaop::Transfer) {
            const uint64_t wanted = (op & 0xFFFF) - done;
            if (given < wanted) {
                at = DmaEngine::Cursor{pc, upper, done + given};
                return;
            }
            given -= wanted;
            done = 0;
        } else if ((op & 0xFFFF0000u) == dmaop::PageLink) {
            pc = (static_cast<uint64_t>(op & 0xFFFF) << 32) | words[1];
            continue;
        }
        pc += 8;
    }
}
} // namespace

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
    MemoryMap::Translation translation(memory_);
    ProgramReader program(translation);
    Span span;
    // Gives the gathered span to the source; false when the source paused the walk inside it.
    auto flush = [&]() {
        if (span.bytes == 0)
            return true;
        const size_t given = source(span.host, span.bytes);
        noteHostWrite(span.host, given);
        result.bytes += given;
        if (given < span.bytes) {
            walk.paused = true;
            ProgramReader again(translation);
            locatePause(again, span, given, walk.at, result.instructions);
            return false;
        }
        span.bytes = 0;
        return true;
    };

    uint64_t pc = from.pc;
    uint64_t upper = from.upper;
    uint64_t done = from.done; // of the first transfer, when going on after a pause

    // Whatever ends the walk, the transfers before it are written first (the source may pause there).
    while (result.instructions < kMaxInstructions) {
        if (abort && abort->load(std::memory_order_acquire)) {
            if (!flush())
                return walk;
            walk.aborted = true;
            return walk;
        }
        if (pc % 8 != 0)
            return flush() ? fail("misaligned instruction", pc) : walk;
        uint32_t words[2];
        if (!program.fetch(pc, words))
            return flush() ? fail("instruction fetch from unlocked memory", pc) : walk;
        ++result.instructions;
        const uint32_t op = words[0];
        const uint32_t arg = words[1];
        const uint32_t kind = op & 0xFFFF0000u;

        if (isUpper(op)) {
            upper = arg;
        } else if (kind == dmaop::Transfer) {
            const uint32_t units = op & 0xFFFF;
            const uint64_t destination = (upper << 32) | arg;
            if (units == 0 || units > dmaop::MaxTransfer)
                return flush() ? fail("transfer length out of range", pc) : walk;
            if (destination % MemoryMap::kPage + units > MemoryMap::kPage)
                return flush() ? fail("transfer crosses a page boundary", destination) : walk;
            uint8_t* host = translation.toHost(destination);
            if (!host)
                return flush() ? fail("transfer into unlocked memory", destination) : walk;
            const uint64_t wanted = units - done;
            if (!source) {
                result.bytes += wanted;
            } else if (span.bytes > 0 && span.host + span.bytes == host + done) {
                span.bytes += wanted;
            } else {
                if (!flush())
                    return walk;
                span = Span{host + done, wanted, Cursor{pc, upper, done}, result.instructions - 1};
            }
            done = 0;
        } else if (kind == dmaop::PageLink) {
            pc = (static_cast<uint64_t>(op & 0xFFFF) << 32) | arg;
            continue;
        } else if (kind == dmaop::NextBuffer) {
            if (!flush())
                return walk;
            result.next = (static_cast<uint64_t>(op & 0xFFFF) << 32) | arg;
            return walk;
        } else if (op == dmaop::End) {
            flush();
            return walk;
        } else {
            return flush() ? fail("unknown instruction", pc) : walk;
        }
        pc += 8;
    }
    return flush() ? fail("program does not end", pc) : walk;
}

} // namespace vhkd::detail
