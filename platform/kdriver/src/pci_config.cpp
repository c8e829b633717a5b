// PCI configuration space of a virtual board (4 KiB, little-endian).
#include "pci_config.h"

#include "board.h"
#include "board_tables.h"

#include <cstring>

namespace vhkd::detail {

PciConfig::PciConfig(const BoardConfig& board) : bytes_(kSize, 0)
{
    // The template goes in first, so that the board's own ids replace whatever it holds at their
    // offsets.
    for (const auto& w : pciConfigTemplate())
        put(w.offset, w.value, w.width);
    put(kPciVendorId, board.vendorId, 2);
    put(kPciDeviceId, board.deviceId, 2);
    put(kPciRevisionId, board.revisionId, 1);
    put(kPciSubsystemVendorId, board.subsystemVendorId, 2);
    put(kPciSubsystemId, board.subsystemId, 2);
}

// Lowest byte first: 0x1234 with width 2 is stored as 0x34, 0x12. Bytes past the end are dropped.
// It takes no lock because only the constructor calls it.
void PciConfig::put(uint32_t offset, uint32_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width && offset + i < kSize; ++i)
        bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool PciConfig::read(uint32_t offset, uint32_t width, uint32_t& value) const
{
    // The width is checked before the modulo, which keeps a width of 0 from dividing. On failure
    // `value` is left alone.
    if ((width != 1 && width != 2 && width != 4) || offset % width != 0 || offset + width > kSize)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
    return true;
}

bool PciConfig::readBytes(uint32_t offset, void* data, size_t size) const
{
    // Comparing with the space left cannot overflow, as offset + size could. Zero bytes at the
    // very end succeed.
    if (offset > kSize || size > kSize - offset)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(data, bytes_.data() + offset, size);
    return true;
}

bool PciConfig::writeBytes(uint32_t offset, const void* data, size_t size)
{
    if (offset > kSize || size > kSize - offset)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(bytes_.data() + offset, data, size);
    return true;
}

} // namespace vhkd::detail
