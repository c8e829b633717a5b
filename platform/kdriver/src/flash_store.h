// Flash of one virtual board: the file that keeps its contents, the parallel flash and the SPI
// controllers behind the enumeration device's registers, and the power cycle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vhkd::detail {

struct Board;

// The flash contents of a board, mapped from its file. Bytes are kept inverted, so that the holes
// of a new sparse file read as erased flash (0xFF).
class FlashStore {
public:
    static constexpr size_t kParallelSize = 16u << 20;
    static constexpr size_t kSpiSize = 4u << 20;
    static constexpr unsigned kRegions = 5; // parallel, then SPI 1/8, 1/0x10, 2/8, 2/0x10

    // Maps (creating when missing) the file; `created` tells whether it is new.
    FlashStore(const std::string& path, bool& created);
    ~FlashStore();
    FlashStore(const FlashStore&) = delete;
    FlashStore& operator=(const FlashStore&) = delete;

    bool ok() const { return base_ != nullptr; }
    static size_t regionSize(unsigned region) { return region == 0 ? kParallelSize : kSpiSize; }
    uint8_t get(unsigned region, size_t offset) const;
    void set(unsigned region, size_t offset, uint8_t value);
    // Programming clears bits only.
    void program(unsigned region, size_t offset, uint8_t value)
    {
        set(region, offset, get(region, offset) & value);
    }
    void erase(unsigned region, size_t offset, size_t size);
    void read(unsigned region, size_t offset, void* data, size_t size) const;
    void write(unsigned region, size_t offset, const void* data, size_t size);

private:
    uint8_t* at(unsigned region, size_t offset) const;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

class ParallelFlash;
class SpiController;
class SpiDevice;

// Everything flash of one board, hooked into its enumeration registers.
class BoardFlash {
public:
    explicit BoardFlash(Board& board);
    ~BoardFlash();

    FlashStore* store() { return store_.get(); }
    std::mutex& mutex() { return mutex_; }
    bool writeEnabled() const;
    bool stuckBusy() const { return stuck_; }
    void setStuckBusy(bool stuck) { stuck_ = stuck; }
    bool spiProgramIgnored() const { return spiProgramIgnored_; }
    void setSpiProgramIgnored(bool ignored) { spiProgramIgnored_ = ignored; }
    uint32_t secondaryRevision(unsigned controller) const
    {
        return controller >= 1 && controller <= 2 ? secondary_[controller - 1] : 0;
    }
    bool powerCycle();

private:
    void seed();
    void install();

    Board& board_;
    std::mutex mutex_;
    std::unique_ptr<FlashStore> store_;
    std::unique_ptr<ParallelFlash> parallel_;
    std::vector<std::unique_ptr<SpiDevice>> devices_;
    std::unique_ptr<SpiController> spi_[2];
    std::array<uint32_t, 2> secondary_{};
    bool stuck_ = false;
    bool spiProgramIgnored_ = false;
};

} // namespace vhkd::detail
