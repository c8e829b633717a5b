// Register file of one board device, and the execution of register lists on it.
#include "register_file.h"

#include "pci_config.h"

namespace vhkd::detail {

// Stores the values directly: no write hook runs and read-only words are set too. Addresses must
// be multiples of 4, because read() and write() look up rounded addresses.
void RegisterFile::load(const std::vector<RegisterDefault>& defaults)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : defaults) {
        words_[d.address] = d.value;
        if (d.readOnly)
            readOnly_.insert(d.address);
    }
}

uint32_t RegisterFile::read(uint32_t address) const
{
    ReadHook hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        address &= ~3u;
        // No break: where ranges overlap, the one registered last wins.
        for (const auto& r : readRanges_)
            if (address >= r.first && address <= r.last)
                hook = r.hook;
        if (!hook) {
            auto it = words_.find(address);
            return it == words_.end() ? 0 : it->second;
        }
    }
    // Called without the lock, so a hook may itself read or write registers. A word with neither
    // hook nor value reads as 0.
    return hook(address);
}

void RegisterFile::write(uint32_t address, uint32_t value)
{
    WriteHook hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        address &= ~3u;
        // A write to a read-only word is dropped silently and its hooks do not run.
        if (readOnly_.count(address))
            return;
        words_[address] = value;
        auto it = hooks_.find(address);
        if (it != hooks_.end())
            hook = it->second;
        // A range hook takes precedence over one set for the single address, and just one hook
        // runs. The value is already stored by then, so a hook that reads the register back sees
        // it, unless a read hook answers.
        for (const auto& r : writeRanges_)
            if (address >= r.first && address <= r.last)
                hook = r.hook;
    }
    if (hook)
        hook(address, value);
}

void RegisterFile::onWrite(uint32_t address, WriteHook hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hooks_[address & ~3u] = std::move(hook);
}

void RegisterFile::onWriteRange(uint32_t first, uint32_t last, WriteHook hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // `last` is inclusive and is compared with rounded addresses: 0x10 to 0x13 covers one word,
    // 0x10 to 0x14 covers two.
    writeRanges_.push_back({first & ~3u, last, std::move(hook)});
}

void RegisterFile::onReadRange(uint32_t first, uint32_t last, ReadHook hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readRanges_.push_back({first & ~3u, last, std::move(hook)});
}

bool RegisterFile::valid(const RegOp& op, const PciConfig* pci) const
{
    if ((op.op & regop::MagicMask) != regop::Magic)
        return false;
    const uint32_t width = regop::opWidth(op.op);
    if (width != 1 && width != 2 && width != 4)
        return false;
    // The width is known to be 1, 2 or 4 here, so the modulo is defined and an accepted access
    // stays within one word.
    if (op.address % width != 0)
        return false;
    switch (regop::opClass(op.op)) {
    case regop::ClassWrite:
    case regop::ClassRead:
        return op.address < size_;
    case regop::ClassPciRead:
        return pci != nullptr && op.address < PciConfig::kSize;
    default:
        return false;
    }
}

NtStatus RegisterFile::execute(RegOp* ops, size_t count, const PciConfig* pci)
{
    // The whole list is checked before anything runs, so a bad entry at the end leaves no earlier
    // write behind.
    for (size_t i = 0; i < count; ++i)
        if (!valid(ops[i], pci))
            return status::InvalidParameter;
    for (size_t i = 0; i < count; ++i) {
        RegOp& op = ops[i];
        const uint32_t width = regop::opWidth(op.op);
        const uint32_t shift = (op.address & 3u) * 8;
        // Width 4 is a case of its own because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (width * 8)) - 1);
        switch (regop::opClass(op.op)) {
        case regop::ClassWrite: {
            // A narrow write merges into the current word: byte 0xAB at address 5 turns 0x11223344
            // into 0x1122AB44. This read can run a read hook, and the lock is not held between the
            // read and the write.
            uint32_t word = width == 4 ? 0 : read(op.address);
            word = (word & ~(mask << shift)) | ((op.value & mask) << shift);
            write(op.address, word);
            break;
        }
        case regop::ClassRead:
            op.value = (read(op.address) >> shift) & mask;
            break;
        case regop::ClassPciRead:
            // valid() has made sure of the pointer, width, alignment and range, so this read
            // cannot fail.
            pci->read(op.address, width, op.value);
            break;
        }
    }
    return status::Success;
}

} // namespace vhkd::detail
