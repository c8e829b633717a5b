// Constant data of the virtual boards: identities, configuration-space layout and
// register power-on values.
#pragma once

#include "register_file.h"

#include <cstdint>
#include <vector>

namespace vhkd::detail {

// Board-variant code of the core library and the PCI identity it stands for.
struct VariantIdentity {
    uint32_t variant;
    uint16_t deviceId;
    uint16_t subsystemId;
};
const std::vector<VariantIdentity>& variantTable();
const VariantIdentity* findVariant(uint32_t variant);

constexpr uint16_t kVendorXilinx = 0x10EE;
constexpr uint16_t kSubsystemVendor = 0x5648;
constexpr uint16_t kDefaultDeviceId = 0x7024;
constexpr uint16_t kDefaultSubsystemId = 0xD710;
// The firmware a board runs unless its FirmwareRevision setting names another (an older revision,
// to meet the board library's firmware check and update): the revision that the board library of
// its type carries, so that a board as installed matches its library. Boards of device 0x0600 (the
// two-port and PCI Express Deca boards) carry 2.19.01; the SPI-flash boards of device 0x7024 and any
// other carry 2.21.00.
constexpr uint32_t kDefaultFirmwareRevision = 0x00022100;
uint32_t carriedFirmwareRevision(uint16_t deviceId);

// A span of configuration space given as bytes (little-endian words written out).
struct ConfigWord {
    uint32_t offset;
    uint32_t value;
    uint32_t width;
};
// Fixed parts of the configuration header and capability chains; the identity
// words are filled from the board's configuration.
const std::vector<ConfigWord>& pciConfigTemplate();

// Offsets the driver-access layer and the board library read.
constexpr uint32_t kPciVendorId = 0x00;
constexpr uint32_t kPciDeviceId = 0x02;
constexpr uint32_t kPciRevisionId = 0x08;
constexpr uint32_t kPciSubsystemVendorId = 0x2C;
constexpr uint32_t kPciSubsystemId = 0x2E;
constexpr uint32_t kPciLinkCapabilities = 0x6C;
constexpr uint32_t kPciLinkStatus = 0x72;

// Power-on values of the enumeration device's and a DMA channel's registers.
std::vector<RegisterDefault> enumRegisterDefaults(uint32_t firmwareRevision);
std::vector<RegisterDefault> dmaRegisterDefaults(bool coaxpress);
std::vector<RegisterDefault> cxpRegisterDefaults();

} // namespace vhkd::detail
