// Constant data of the virtual boards: identities, configuration-space layout and
// register power-on values.
#include "board_tables.h"

namespace vhkd::detail {

const std::vector<VariantIdentity>& variantTable()
{
    static const std::vector<VariantIdentity> table = {
        {0xC0014008, 0x0300, 0x00C0}, {0xC0014800, 0x0300, 0x0080}, {0xC0014808, 0x0300, 0x0180},
        {0xC0015000, 0x0300, 0x0040}, {0xC0015008, 0x0300, 0x0120}, {0xC0015009, 0x0600, 0xD701},
        {0xC001500A, 0x0600, 0xD702}, {0xC001500B, 0x0600, 0xD703}, {0xC001500C, 0x0600, 0xD707},
        {0xC001500D, 0x0600, 0xD706}, {0xC001500E, 0x0600, 0xD704}, {0xC001500F, 0x0600, 0xD705},
        {0xC0015010, 0x0600, 0xD708}, {0xC0015011, 0x0600, 0xD709}, {0xC0015012, 0x0600, 0xD70A},
        {0xC0015013, 0x0600, 0xD70B}, {0xC0015014, 0x0600, 0xD70C}, {0xC0015015, 0x0600, 0xD70D},
        {0xC0015016, 0x0600, 0xD70E}, {0xC0015017, 0x7024, 0xD710}, {0xC0015018, 0x7024, 0xD711},
        {0xC0015019, 0x7024, 0xD712}, {0xC001501A, 0x7024, 0xD713}, {0xC001501B, 0x0600, 0xD714},
        {0xC001501D, 0x7024, 0xD716}, {0xC001501E, 0x0600, 0xD717}, {0xC0015808, 0x0300, 0x0140},
        {0xC0016000, 0x0300, 0x0070}, {0xC0016008, 0x0300, 0x0150}, {0xC0016800, 0x0300, 0x0050},
        {0xC0016808, 0x0300, 0x0110}, {0xC0017000, 0x0300, 0x00F0}, {0xC0017008, 0x0300, 0x0181},
        {0xC0017800, 0x0300, 0x00D0}, {0xC0017808, 0x0300, 0x01D0}, {0xC001D008, 0x0300, 0x03F0},
        {0xC001D808, 0x0300, 0x0340}, {0xC001E008, 0x0300, 0x0350}, {0xC001E808, 0x0300, 0x0310},
        {0xC001F008, 0x0300, 0x03D0},
    };
    return table;
}

uint32_t carriedFirmwareRevision(uint16_t deviceId)
{
    return deviceId == 0x0600 ? 0x00021901 : kDefaultFirmwareRevision;
}

const VariantIdentity* findVariant(uint32_t variant)
{
    for (const auto& row : variantTable())
        if (row.variant == variant)
            return &row;
    return nullptr;
}

const std::vector<ConfigWord>& pciConfigTemplate()
{
    static const std::vector<ConfigWord> words = {
        {0x04, 0x0006, 2},     // command: memory space, bus master
        {0x06, 0x0010, 2},     // status: capability list present
        {0x09, 0x118000, 3},   // class: data acquisition controller, other
        {0x0E, 0x00, 1},       // header type 0
        {0x10, 0xF0000000, 4}, // BAR0
        {0x34, 0x40, 1},       // first capability
        // Power management capability.
        {0x40, 0x01, 1},
        {0x41, 0x48, 1},
        {0x42, 0x0003, 2},
        // MSI capability.
        {0x48, 0x05, 1},
        {0x49, 0x60, 1},
        {0x4A, 0x0080, 2},
        // PCI Express capability (endpoint, version 2).
        {0x60, 0x10, 1},
        {0x61, 0x00, 1},
        {0x62, 0x0002, 2},
        {0x64, 0x00008FC0, 4}, // device capabilities
        {0x68, 0x2810, 2},     // device control
        {0x6C, 0x0003F442, 4}, // link capabilities: 5 GT/s, x4
        {0x70, 0x0000, 2},     // link control
        {0x72, 0x1042, 2},     // link status: 5 GT/s, x4, slot clock
        // Extended capabilities: AER, device serial number, two vendor-specific ones.
        {0x100, 0x14010001, 4}, // AER v1, next 0x140
        {0x140, 0x18010003, 4}, // serial number v1, next 0x180
        {0x144, 0x56480001, 4},
        {0x148, 0x0000D710, 4},
        {0x180, 0x1C01000B, 4}, // vendor-specific v1, next 0x1C0
        {0x184, 0x01810001, 4}, // id 1, revision 1, length 0x018
        {0x188, 0x00000000, 4},
        {0x1C0, 0x0001000B, 4}, // vendor-specific v1, last
        {0x1C4, 0x02020002, 4}, // id 2, revision 2, length 0x020
        {0x1C8, 0x00000000, 4},
    };
    return words;
}

std::vector<RegisterDefault> enumRegisterDefaults(uint32_t firmwareRevision)
{
    return {
        {0x0000, 0x56480001, true},       // design identifier
        {0x0004, firmwareRevision, true}, // firmware revision
        {0x0008, 8, true},                // board clock period, ns
        {0x000C, 0, false},
        {0x3000, 0x00009A40, true}, // temperature, raw
        {0xE040, 0, false},
    };
}

std::vector<RegisterDefault> dmaRegisterDefaults(bool coaxpress)
{
    return {
        {0x10004, coaxpress ? 1u : 0u, true}, // CoaXPress information, bit 0
        {0x40000, 0, false},                  // DMA control, bit 0 running
        {0x18308, 255, false},                // camera trigger source: none, the camera runs freely
        // Trigger glitch filters: they read as the filter kind the design implements
        // (0: pulse-width counter), whatever was last programmed.
        {0x18404, 0, true},
        {0x18408, 0, true},
    };
}

std::vector<RegisterDefault> cxpRegisterDefaults()
{
    return {
        {0x0000, 0, false}, // link control
        {0x0004, 1, true},  // link up
    };
}

} // namespace vhkd::detail
