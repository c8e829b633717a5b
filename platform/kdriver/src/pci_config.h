// PCI configuration space of a virtual board (4 KiB, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vhkd::detail {

struct BoardConfig;

class PciConfig {
public:
    static constexpr uint32_t kSize = 4096;

    explicit PciConfig(const BoardConfig& board);

    // Reads of 1, 2 or 4 bytes at an offset aligned to the width.
    bool read(uint32_t offset, uint32_t width, uint32_t& value) const;
    bool readBytes(uint32_t offset, void* data, size_t size) const;
    bool writeBytes(uint32_t offset, const void* data, size_t size);

private:
    void put(uint32_t offset, uint32_t value, uint32_t width);

    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
};

} // namespace vhkd::detail
