// CZNXHelper: GenICam register values to the core library's enumerated values and back.
#pragma once

#include <cstdint>

namespace GenICam_GenTL {
namespace Client {

class CZNXHelper {
public:
    static uint32_t ConvertZnxDecimation2Int(uint32_t value);
    static uint32_t ConvertInt2ZnxDecimation(uint32_t value);
    static uint32_t ConvertZnxScanType2GenICam(uint32_t value);
    static uint32_t ConvertGenICamScanType2Znx(uint32_t value);
    // CoaXPress link configuration: bits 0-3 connections, bits 4-8 bit-rate code; 2 is Auto.
    static uint32_t ConvertCXPLinkConfigToZNXBitrateMode(uint32_t linkConfig);
    static uint32_t ConvertCXPLinkConfigToZNXDiscoveryMode(uint32_t linkConfig);
    static uint32_t ConvertZNXBitrateDiscoveryModesToCXPLinkConfig(uint32_t discoveryMode,
                                                                   uint32_t bitrateMode);
    static uint32_t ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus(uint32_t discovery, uint32_t bitrate);
};

} // namespace Client
} // namespace GenICam_GenTL
