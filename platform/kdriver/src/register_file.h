// Register file of one board device, and the execution of register lists on it.
#pragma once

#include "vh_kdriver_wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vhkd::detail {

class PciConfig;

struct RegisterDefault {
    uint32_t address;
    uint32_t value;
    bool readOnly;
};

class RegisterFile {
public:
    explicit RegisterFile(uint32_t size = 0x100000) : size_(size) {}

    void load(const std::vector<RegisterDefault>& defaults);

    uint32_t read(uint32_t address) const;
    // Writes of read-only registers are ignored, as on the board.
    void write(uint32_t address, uint32_t value);

    // Called after a write of `address` (outside the file's lock); the board
    // logic hooks its register side effects here.
    using WriteHook = std::function<void(uint32_t address, uint32_t value)>;
    void onWrite(uint32_t address, WriteHook hook);
    // The same for every address of [first, last] (a register window).
    void onWriteRange(uint32_t first, uint32_t last, WriteHook hook);
    // Reads of [first, last] are answered by `hook` (outside the file's lock) instead of the
    // stored word: registers whose reads have side effects, such as a FIFO or a flash window.
    using ReadHook = std::function<uint32_t(uint32_t address)>;
    void onReadRange(uint32_t first, uint32_t last, ReadHook hook);

    // Runs a register list in order, read values written back into `ops`.
    // The whole list is checked first: a malformed operation (unknown class or
    // width, misaligned or out-of-range address, a PCI read where `pci` is
    // null) refuses the list with InvalidParameter and performs nothing.
    NtStatus execute(RegOp* ops, size_t count, const PciConfig* pci);

    uint32_t size() const { return size_; }

private:
    bool valid(const RegOp& op, const PciConfig* pci) const;

    uint32_t size_;
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, uint32_t> words_;
    std::unordered_set<uint32_t> readOnly_;
    std::unordered_map<uint32_t, WriteHook> hooks_;
    struct WriteRange {
        uint32_t first, last;
        WriteHook hook;
    };
    struct ReadRange {
        uint32_t first, last;
        ReadHook hook;
    };
    std::vector<WriteRange> writeRanges_;
    std::vector<ReadRange> readRanges_;
};

} // namespace vhkd::detail
