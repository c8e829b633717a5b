// The board's SPI controllers (command and receive FIFO registers, control word with the chip
// selects) and their devices: SPI flashes with write enable, status, read, page program and sector
// erase, and the secondary FPGAs' revision registers.
#include "flash_spi.h"

#include "flash_store.h"

namespace vhkd::detail {

namespace {
// Models a byte-wide SPI bus behind a few registers. A write to the control word changes the chip
// select, which ends the command of the old device and begins one on the new; a write to the data
// register clocks bytes through the selected device and queues its answers for reading. The flash
// only collects a program or erase while bytes arrive and carries it out when deselected, so the
// host must change the select bits for it to happen.
constexpr uint32_t kSelectBits = 0x18;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kPage = 256;
constexpr unsigned kEraseBusyPolls = 3;
constexpr unsigned kProgramBusyPolls = 1;
} // namespace

void SpiFlash::begin()
{
    index_ = 0;
    command_ = 0;
    address_ = 0;
    page_.clear();
}

uint8_t SpiFlash::statusByte()
{
    uint8_t s = static_cast<uint8_t>((wel_ ? 0x02 : 0) | protect_);
    if (flash_.stuckBusy())
        return s | 0x01;
    if (busyPolls_ > 0) {
        // Each status byte clocked out counts as one poll, so a single long status command can
        // watch an erase finish: three busy bytes, then a ready one.
        --busyPolls_;
        return s | 0x01;
    }
    return s;
}

uint8_t SpiFlash::transfer(uint8_t mosi)
{
    const unsigned i = index_++;
    if (i == 0) {
        command_ = mosi;
        // The replacement code matches no case here or in end(), so a write enable, program or
        // erase sent during the countdown is lost.
        if (busyPolls_ > 0 && command_ != 0x05)
            command_ = 0xFF; // ignored while busy
        if (command_ == 0x06)
            wel_ = true;
        else if (command_ == 0x04)
            wel_ = false;
        return 0xFF;
    }
    switch (command_) {
    case 0x05:
        return statusByte();
    case 0x01:
        // Takes effect as the byte arrives, not at deselect, and uses up the write enable; further
        // bytes change nothing.
        if (i == 1 && wel_) {
            protect_ = mosi & 0x1C;
            wel_ = false;
        }
        return 0xFF;
    case 0x03:
        if (i <= 3) {
            address_ = (address_ << 8) | mosi;
            return 0xFF;
        }
        // The three address bytes come high byte first; every later byte returns data and moves
        // the address on, wrapping to 0 at the end of the region.
        return flash_.store()->get(region_, address_++ % FlashStore::kSpiSize);
    case 0x02:
    case 0xD8:
        if (i <= 3)
            address_ = (address_ << 8) | mosi;
        else if (command_ == 0x02 && page_.size() < kPage)
            page_.push_back(mosi);
        return 0xFF;
    default:
        return 0xFF;
    }
}

void SpiFlash::end()
{
    // A program or erase needs its code, three address bytes and an earlier write enable; a
    // shorter command leaves the write enable set.
    if (index_ < 4 || !wel_)
        return;
    const bool allowed = protect_ == 0 && flash_.writeEnabled();
    FlashStore& s = *flash_.store();
    if (command_ == 0x02) {
        if (allowed && !flash_.spiProgramIgnored()) {
            // The page address wraps inside its 256-byte page.
            const uint32_t start = address_ % FlashStore::kSpiSize;
            // With start 0x12F0 and 32 bytes, the first 16 go to 0x12F0 to 0x12FF and the rest to
            // 0x1200 to 0x120F.
            const uint32_t pageBase = start & ~(kPage - 1);
            for (size_t k = 0; k < page_.size(); ++k)
                s.program(region_, pageBase + ((start + k) % kPage), page_[k]);
        }
        // A refused program also goes busy and drops the write enable, so polling looks the same
        // as after one that worked.
        busyPolls_ = kProgramBusyPolls;
        wel_ = false;
    } else if (command_ == 0xD8) {
        if (allowed)
            s.erase(region_, (address_ % FlashStore::kSpiSize) & ~(kSector - 1), kSector);
        busyPolls_ = kEraseBusyPolls;
        wel_ = false;
    }
}

uint8_t SpiRevision::transfer(uint8_t mosi)
{
    const unsigned i = index_++;
    if (i == 0) {
        command_ = mosi;
        return 0xFF;
    }
    // Revision 0x00030600 goes out as 00, 03, 06, 00, by shifts of 24, 16, 8 and 0.
    if (command_ == 0x00 && i <= 4)
        return static_cast<uint8_t>(flash_.secondaryRevision(controller_) >> (8 * (4 - i)));
    return 0xFF;
}

SpiDevice* SpiController::device(uint32_t select) const
{
    // Mask 8 wins when both select bits are set.
    if (select & 0x08)
        return mask8_;
    if (select & 0x10)
        return mask10_;
    return nullptr;
}

void SpiController::writeRegister(uint32_t address, uint32_t value)
{
    if (address == base_ + 4) {
        if (value & 1)
            rx_.clear();
        const uint32_t oldSelect = control_ & kSelectBits;
        const uint32_t newSelect = value & kSelectBits;
        if (oldSelect != newSelect) {
            if (SpiDevice* d = device(oldSelect))
                d->end();
            if (SpiDevice* d = device(newSelect))
                d->begin();
        }
        control_ = value;
        return;
    }
    if (address != base_)
        return;
    // Each word shifts its count of bytes: the first carries the word's low byte, the rest zeros.
    const uint32_t count = value >> 16;
    // The value 0x00050003 clocks 0x03 and four zeros: a flash read at address 0 that queues four
    // 0xFF and then the first data byte.
    SpiDevice* d = device(control_ & kSelectBits);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t mosi = k == 0 ? static_cast<uint8_t>(value) : 0;
        const uint8_t miso = d ? d->transfer(mosi) : 0xFF;
        // A full FIFO drops the answer, but the device has already taken the byte. The limit of
        // 255 lets the level fit the 8 bits read at base + 4.
        if (rx_.size() < (1u << kFifoBits) - 1)
            rx_.push_back(miso);
    }
}

uint32_t SpiController::readRegister(uint32_t address)
{
    if (address == base_) {
        // An empty FIFO reads as 0, just like a received zero byte, so the level at base + 4 is
        // what tells them apart.
        if (rx_.empty())
            return 0;
        const uint8_t b = rx_.front();
        rx_.pop_front();
        return b;
    }
    if (address == base_ + 4)
        return static_cast<uint32_t>(rx_.size() & 0xFF);
    if (address == base_ + 16)
        return kFifoBits;
    return 0;
}

} // namespace vhkd::detail
