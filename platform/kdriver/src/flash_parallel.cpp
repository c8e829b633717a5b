// The parallel configuration flash (16-bit words, Intel-style commands) behind its paged window:
// read-array and status modes, block unlock and erase, word and buffered programming, and a few
// status polls of busy time after each erase or program.
#include "flash_parallel.h"

#include "flash_store.h"

#include <algorithm>

namespace vhkd::detail {

namespace {
// Turns register writes into flash commands, and register reads into array words or status. The
// page register picks which 0x4000 words the window shows; a write inside the window goes to
// command(), where pending_ remembers which cycle a multi-step command is waiting for. Erase and
// program check the board's write enable and the list of unlocked blocks, change the store, and
// set a busy count that later status reads run down. Error bits gather in status_ until command
// 0x50 resets it.
constexpr uint8_t kReady = 0x80;
constexpr uint8_t kEraseError = 0x20;
constexpr uint8_t kProgramError = 0x10;
constexpr uint8_t kProtected = 0x02;
constexpr uint32_t kWords = FlashStore::kParallelSize / 2;
constexpr unsigned kEraseBusyPolls = 3;
constexpr unsigned kProgramBusyPolls = 1;
} // namespace

ParallelFlash::ParallelFlash(BoardFlash& flash) : flash_(flash) {}

void ParallelFlash::blockOf(uint32_t word, uint32_t& base, uint32_t& length)
{
    // Word 0x1F5000 lies in the region of small blocks, so its base is 0x1F4000 and its length
    // 0x4000; word 0x205000 gives base 0x200000 and length 0x10000.
    if (word / 0x10000 == 0x1F) {
        base = word & ~0x3FFFu;
        length = 0x4000;
    } else {
        base = word & ~0xFFFFu;
        length = 0x10000;
    }
}

uint16_t ParallelFlash::readWord(uint32_t word) const
{
    if (word >= kWords)
        return 0xFFFF;
    const FlashStore& s = *flash_.store();
    // The high half of a word sits at the even byte: word 0x10 is bytes 0x20 and 0x21.
    return static_cast<uint16_t>((s.get(0, 2 * size_t(word)) << 8) | s.get(0, 2 * size_t(word) + 1));
}

void ParallelFlash::programWord(uint32_t word, uint16_t value)
{
    if (word >= kWords)
        return;
    uint32_t base = 0, length = 0;
    blockOf(word, base, length);
    // The unlocked list holds block bases, so the word must first be reduced to its base. A
    // refused word leaves the array as it was.
    if (!flash_.writeEnabled() || std::find(unlocked_.begin(), unlocked_.end(), base) == unlocked_.end()) {
        status_ |= kProgramError | kProtected;
        return;
    }
    const uint16_t old = readWord(word);
    // The store is still programmed after this error: 0x0F0F over an old 0x00FF sets the error bit
    // and leaves 0x000F.
    if ((old & value) != value)
        status_ |= kProgramError; // a 0 cannot be programmed back to 1
    FlashStore& s = *flash_.store();
    s.program(0, 2 * size_t(word), static_cast<uint8_t>(value >> 8));
    s.program(0, 2 * size_t(word) + 1, static_cast<uint8_t>(value));
}

void ParallelFlash::command(uint32_t word, uint16_t value)
{
    const uint8_t c = static_cast<uint8_t>(value);
    // A pending cycle takes the write whole: even 0xFF is then a count, data or a confirm code,
    // and does not return the flash to array mode.
    switch (pending_) {
    case Pending::Setup60: {
        pending_ = Pending::None;
        uint32_t base = 0, length = 0;
        blockOf(word, base, length);
        if (c == 0xD0 && std::find(unlocked_.begin(), unlocked_.end(), base) == unlocked_.end())
            unlocked_.push_back(base);
        else if (c == 0x01)
            unlocked_.erase(std::remove(unlocked_.begin(), unlocked_.end(), base), unlocked_.end());
        // 0x03: set read configuration; the model reads the same in every configuration.
        mode_ = Mode::Status;
        return;
    }
    case Pending::Erase20: {
        pending_ = Pending::None;
        mode_ = Mode::Status;
        if (c != 0xD0) {
            status_ |= kEraseError | kProgramError; // command sequence error
            return;
        }
        uint32_t base = 0, length = 0;
        blockOf(word, base, length);
        if (!flash_.writeEnabled() ||
            std::find(unlocked_.begin(), unlocked_.end(), base) == unlocked_.end()) {
            status_ |= kEraseError | kProtected;
            return;
        }
        // The page register takes any value, so the block may lie beyond the store; the test also
        // keeps kWords - base from wrapping.
        if (base < kWords)
            flash_.store()->erase(0, 2 * size_t(base), 2 * size_t(std::min(length, kWords - base)));
        busy(kEraseBusyPolls);
        return;
    }
    case Pending::Program40:
        pending_ = Pending::None;
        mode_ = Mode::Status;
        programWord(word, value);
        busy(kProgramBusyPolls);
        return;
    case Pending::BufferCount:
        // The status read while waiting for the buffer (0x70) is no count: counts are 0 to 31.
        if (value == 0x70)
            return;
        // The count arrives as one less than the number of words: 15 announces 16, and 31 the full
        // 32. A larger one cancels the command with both error bits set.
        bufferLeft_ = uint32_t(value) + 1;
        buffer_.clear();
        pending_ = bufferLeft_ > 32 ? Pending::None : Pending::BufferData;
        if (bufferLeft_ > 32)
            status_ |= kProgramError | kEraseError;
        return;
    case Pending::BufferData:
        buffer_.emplace_back(word, value);
        if (--bufferLeft_ == 0)
            pending_ = Pending::BufferConfirm;
        return;
    case Pending::BufferConfirm:
        pending_ = Pending::None;
        mode_ = Mode::Status;
        if (c != 0xD0) {
            status_ |= kEraseError | kProgramError;
            return;
        }
        // Each word is checked at its own address, so a locked block refuses only the words that
        // fall in it.
        for (const auto& [w, v] : buffer_)
            programWord(w, v);
        busy(kProgramBusyPolls);
        return;
    case Pending::None:
        break;
    }
    switch (c) {
    case 0xFF:
        mode_ = Mode::Array;
        break;
    case 0x70:
        mode_ = Mode::Status;
        break;
    case 0x50:
        status_ = kReady;
        break;
    case 0x60:
        pending_ = Pending::Setup60;
        break;
    case 0x20:
        pending_ = Pending::Erase20;
        break;
    case 0x40:
        pending_ = Pending::Program40;
        break;
    case 0xE8:
        pending_ = Pending::BufferCount;
        mode_ = Mode::Status;
        break;
    default:
        break;
    }
}

void ParallelFlash::writeRegister(uint32_t address, uint32_t value)
{
    if (address == kPageRegister) {
        page_ = value;
        return;
    }
    command(wordAddress(address), static_cast<uint16_t>(value));
}

uint32_t ParallelFlash::readRegister(uint32_t address)
{
    if (address == kPageRegister)
        return page_;
    if (mode_ == Mode::Array)
        return readWord(wordAddress(address));
    // Tested before the countdown, so a stuck flash uses up no polls and still has them to run
    // down once released.
    if (flash_.stuckBusy())
        return status_ & ~kReady;
    // Only status reads count down: after an erase, three of them show the ready bit clear and the
    // fourth shows it set.
    if (busyPolls_ > 0) {
        --busyPolls_;
        return status_ & ~kReady;
    }
    return status_ | kReady;
}

} // namespace vhkd::detail
