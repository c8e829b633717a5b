// The board's SPI controllers and what hangs off their chip selects: SPI flashes and, on the
// boards with a parallel flash, the secondary FPGAs' revision registers.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace vhkd::detail {

class BoardFlash;

// One device on a chip select; sees the bytes of one command between select and deselect.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual void begin() {}
    virtual uint8_t transfer(uint8_t mosi) = 0;
    virtual void end() {}
};

class SpiFlash : public SpiDevice {
public:
    SpiFlash(BoardFlash& flash, unsigned region) : flash_(flash), region_(region) {}
    void begin() override;
    uint8_t transfer(uint8_t mosi) override;
    void end() override;

private:
    uint8_t statusByte();
    BoardFlash& flash_;
    unsigned region_;
    unsigned index_ = 0;
    uint8_t command_ = 0;
    uint32_t address_ = 0;
    std::vector<uint8_t> page_;
    bool wel_ = false;
    uint8_t protect_ = 0x1C; // block protection at power-up
    unsigned busyPolls_ = 0;
};

// The secondary FPGA: command 0x00, then its revision word, most significant byte first.
class SpiRevision : public SpiDevice {
public:
    SpiRevision(BoardFlash& flash, unsigned controller) : flash_(flash), controller_(controller) {}
    void begin() override { index_ = 0; }
    uint8_t transfer(uint8_t mosi) override;

private:
    BoardFlash& flash_;
    unsigned controller_;
    unsigned index_ = 0;
    uint8_t command_ = 0;
};

class SpiController {
public:
    // base 0xF010 (controller 1) or 0xF018 (controller 2); devices for select masks 8 and 0x10.
    SpiController(uint32_t base, SpiDevice* mask8, SpiDevice* mask10)
        : base_(base), mask8_(mask8), mask10_(mask10)
    {
    }
    uint32_t base() const { return base_; }
    // Registers base + 0, + 4 and + 16; the caller holds the board flash's mutex.
    void writeRegister(uint32_t address, uint32_t value);
    uint32_t readRegister(uint32_t address);

    static constexpr uint32_t kFifoBits = 8; // 255 bytes

private:
    SpiDevice* device(uint32_t select) const;
    uint32_t base_;
    SpiDevice* mask8_;
    SpiDevice* mask10_;
    uint32_t control_ = 0;
    std::deque<uint8_t> rx_;
};

} // namespace vhkd::detail
