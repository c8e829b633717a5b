// The parallel configuration flash (16-bit words, Intel-style commands) behind its paged window.
#pragma once

#include <cstdint>
#include <vector>

namespace vhkd::detail {

class BoardFlash;

class ParallelFlash {
public:
    static constexpr uint32_t kPageRegister = 0xF000;
    static constexpr uint32_t kWindowFirst = 0x10000;
    static constexpr uint32_t kWindowLast = 0x1FFFC;

    explicit ParallelFlash(BoardFlash& flash);
    // Window and page-register traffic; the caller holds the board flash's mutex.
    void writeRegister(uint32_t address, uint32_t value);
    uint32_t readRegister(uint32_t address);

    // Erase block of a word address: 0x4000 words in the last main-sized region of the first 2M
    // words, 0x10000 words elsewhere.
    static void blockOf(uint32_t word, uint32_t& base, uint32_t& length);

private:
    uint32_t wordAddress(uint32_t reg) const { return page_ * 0x4000 + ((reg - kWindowFirst) / 4); }
    void command(uint32_t word, uint16_t value);
    uint16_t readWord(uint32_t word) const;
    void programWord(uint32_t word, uint16_t value);
    void busy(unsigned polls) { busyPolls_ = polls; }

    enum class Mode { Array, Status };
    enum class Pending { None, Setup60, Erase20, Program40, BufferCount, BufferData, BufferConfirm };

    BoardFlash& flash_;
    uint32_t page_ = 0;
    Mode mode_ = Mode::Array;
    Pending pending_ = Pending::None;
    uint8_t status_ = 0x80;
    unsigned busyPolls_ = 0;
    std::vector<uint32_t> unlocked_; // block bases unlocked since power-up
    uint32_t bufferLeft_ = 0;
    std::vector<std::pair<uint32_t, uint16_t>> buffer_;
};

} // namespace vhkd::detail
