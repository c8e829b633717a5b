// Fuzz target: the board's property and serial-number records in its configuration flash, read as a
// channel opens (the properties then name the board's family and variant). The virtual board keeps
// its flash in a file; the records are written there before each open.
// Input: one byte of flags, then the property text, a zero byte, the serial-number text.
//   bit 0: a board with SPI flash (PCI device 0x7024) instead of the parallel flash (0x0600);
//   bit 1: the texts are the records' raw bytes (length, checksum and characters as they lie);
//   bit 2: with records made from the texts, a checksum one off.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sxn_boardid.h"
#include "sxn_channel.h"
#include "sxn_entry.h"
#include "sxn_firmware.h"
#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_virtual_board.h"
#include "vh_virtual_flash.h"

namespace {

using vhkd::vboard::Flash;

struct Board {
    uint32_t variant;
    uint32_t firmware;
    const SxnFpgaModelInfo* (*table)();
    bool spi;
};
const Board kBoards[2] = {{0xC0015009, 0x021901, SXN_BoardTable_05, false},
                          {0xC0015017, 0x022100, SXN_BoardTable_13, true}};

struct Setup {
    vhtest::ScopedRegistry registry;
    int current = -1;

    Setup() { SXN_GlobalInit(); }
    ~Setup() { SXN_GlobalFini(); }

    // The board of that kind in the registry, reloaded only when it changes.
    void use(int kind)
    {
        if (kind == current)
            return;
        auto key =
            vhreg::Key::create(vhreg::Hive::LocalMachine, std::string(vhkd::kVirtualBoardKey) + "\\Board0");
        key->setDword("Variant", kBoards[kind].variant);
        key->setDword("FirmwareRevision", kBoards[kind].firmware);
        vhkd::vboard::reload();
        SXN_BoardTableSet(kBoards[kind].table());
        current = kind;
    }
};

// A record's bytes: length and checksum (least significant byte first), then the characters.
std::vector<uint8_t> record(const std::string& text, bool spi, bool badChecksum)
{
    uint32_t sum = 0;
    for (char c : text)
        sum += spi ? uint32_t(int32_t(static_cast<signed char>(c))) : uint8_t(c);
    sum += badChecksum ? 1 : 0;
    const uint32_t n = uint32_t(text.size());
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(n >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(sum >> (8 * i)));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Erases the record's room in flash (`room` bytes or words), then writes its bytes: in the SPI flash
// as they are, in the parallel flash one byte in the low half of each 16-bit word.
void place(bool spi, uint32_t at, uint32_t room, std::vector<uint8_t> bytes)
{
    bytes.resize(std::min<size_t>(bytes.size(), room));
    if (spi) {
        std::vector<uint8_t> erased(room, 0xFF);
        vhkd::vboard::flashWrite(0, Flash::Spi1Mask8, at, erased.data(), erased.size());
        vhkd::vboard::flashWrite(0, Flash::Spi1Mask8, at, bytes.data(), bytes.size());
        return;
    }
    std::vector<uint8_t> words(2 * size_t(room), 0xFF);
    for (size_t i = 0; i < bytes.size(); ++i) {
        words[2 * i] = 0;
        words[2 * i + 1] = bytes[i];
    }
    vhkd::vboard::flashWrite(0, Flash::Parallel, 2 * at, words.data(), words.size());
}

// The open's reports are of no interest here.
void ignore(const char*, int32_t, const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size == 0)
        return 0;
    const uint8_t flags = data[0];
    const int kind = flags & 1;
    const bool spi = kBoards[kind].spi;
    setup.use(kind);

    const char* text = reinterpret_cast<const char*>(data + 1);
    const char* end = reinterpret_cast<const char*>(data + size);
    const char* zero = std::find(text, end, '\0');
    const std::string property(text, zero), serial(zero == end ? end : zero + 1, end);
    const bool raw = flags & 2, badChecksum = flags & 4;
    auto bytesOf = [&](const std::string& t) {
        return raw ? std::vector<uint8_t>(t.begin(), t.end()) : record(t, spi, badChecksum);
    };
    place(spi, spi ? kSxnPropertyByteSpi : kSxnPropertyWordXcf, 8 + kSxnPropertyLimit, bytesOf(property));
    place(spi, spi ? kSxnSerialByteSpi : kSxnSerialWordXcf, 32, bytesOf(serial));

    ZnxApiLibIf lib{};
    lib.ulSize = sizeof lib;
    lib.ulBoardVariant = ZNX_BOARD_DIGITAL;
    lib.ulBoardNumber = ZNX_BOARD_ANY;
    lib.ulChannelNumber = ZNX_CHANNEL_ANY;
    lib.ulConfigMode = ZNX_CONFIG_FULL;
    ErrInfo* error = nullptr;
    uint32_t handle = 0;
    if (SXN_Open(&handle, &lib, &error, ignore) == ZNX_STATUS_OK) {
        uint64_t p = 0;
        for (uint32_t param : {ZNX_BOARD_PROPERTIES, ZNX_SERIAL_NUMBER, ZNX_STR_DESIGN_FLASH})
            if (SXN_ParameterGet(handle, param, &p) == ZNX_STATUS_OK && p == 0)
                __builtin_trap(); // the texts are never null
    }
    if (handle != 0)
        SXN_Close(&handle);
    return 0;
}
