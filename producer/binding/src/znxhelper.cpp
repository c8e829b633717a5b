// CZNXHelper: the conversion tables; any value outside a table is an unknown_error.
#include "znxhelper.h"

#include "FormatString.h"
#include "TLErrors.h"

#include <array>
#include <utility>

namespace GenICam_GenTL {
namespace Client {

namespace {

using Pair = std::pair<uint32_t, uint32_t>;

// Converts between register values and core-library values by searching small constant tables
// whose pairs hold the core-library value first. byFirst and bySecond each search in one direction
// and answer a miss with false, which the public converters turn into an unknown_error through
// fail. A CoaXPress link configuration is spread over two tables, one for the bit rate and one for
// the connections, and its two parts are masked out or joined with bit operations. Automatic modes
// are in neither table, so the converters deal with them before the lookup.
constexpr std::array<Pair, 4> kDecimation = {
    {{0xC0020701u, 1}, {0xC0020702u, 2}, {0xC0020703u, 4}, {0xC0020704u, 8}}};
// 0xC0021902 has no entry, so converting it throws although it lies between the two listed values.
constexpr std::array<Pair, 2> kScanType = {{{0xC0021901u, 0}, {0xC0021903u, 1}}};
// Bit-rate modes 0xC0091002 to 0xC0091008 and their link-configuration codes.
constexpr std::array<Pair, 7> kBitrate = {{{0xC0091002u, 0x10},
                                           {0xC0091003u, 0x20},
                                           {0xC0091004u, 0x30},
                                           {0xC0091005u, 0x50},
                                           {0xC0091006u, 0x60},
                                           {0xC0091007u, 0x100},
                                           {0xC0091008u, 0x120}}};
constexpr std::array<Pair, 3> kDiscovery = {{{0xC0091202u, 1}, {0xC0091203u, 2}, {0xC0091204u, 4}}};
constexpr uint32_t kBitrateAuto = 0xC0091001u;
constexpr uint32_t kDiscoveryAuto = 0xC0091201u;

// Writes out only on a match, so a caller must test the result before using it.
template <size_t N> bool byFirst(const std::array<Pair, N>& table, uint32_t key, uint32_t& out)
{
    for (const Pair& p : table)
        if (p.first == key)
            return out = p.second, true;
    return false;
}

// The second values are unique within each table, so the reverse search has at most one match.
template <size_t N> bool bySecond(const std::array<Pair, N>& table, uint32_t key, uint32_t& out)
{
    for (const Pair& p : table)
        if (p.second == key)
            return out = p.first, true;
    return false;
}

// The file and line recorded are those of this helper, so the function name passed in is what
// tells the converters apart.
[[noreturn]] void fail(const char* function, const std::string& message)
{
    throw unknown_error(message, std::string("CZNXHelper::") + function, __FILE__, __LINE__);
}

} // namespace

uint32_t CZNXHelper::ConvertZnxDecimation2Int(uint32_t value)
{
    uint32_t out = 0;
    if (!byFirst(kDecimation, value, out))
        fail("ConvertZnxDecimation2Int",
             FormatString("Unknown or unsupported decimation value 0x%08X", value));
    return out;
}

uint32_t CZNXHelper::ConvertInt2ZnxDecimation(uint32_t value)
{
    uint32_t out = 0;
    if (!bySecond(kDecimation, value, out))
        fail("ConvertInt2ZnxDecimation",
             FormatString("Unknown or unsupported decimation value 0x%08X", value));
    return out;
}

uint32_t CZNXHelper::ConvertZnxScanType2GenICam(uint32_t value)
{
    uint32_t out = 0;
    if (!byFirst(kScanType, value, out))
        fail("ConvertZnxScanType2GenICam",
             FormatString("Unknown or unsupported scantype value 0x%08X", value));
    return out;
}

uint32_t CZNXHelper::ConvertGenICamScanType2Znx(uint32_t value)
{
    uint32_t out = 0;
    if (!bySecond(kScanType, value, out))
        fail("ConvertGenICamScanType2Znx",
             FormatString("Unknown or unsupported scantype value 0x%08X", value));
    return out;
}

uint32_t CZNXHelper::ConvertCXPLinkConfigToZNXBitrateMode(uint32_t linkConfig)
{
    // Values 0 to 2 carry no bit-rate code; without this case the masked lookup would search for 0
    // and throw.
    if (linkConfig <= 2)
        return kBitrateAuto;
    uint32_t out = 0;
    // The mask keeps bits 4 to 8: 0x124 becomes 0x120 and gives 0xC0091008. A value such as 3
    // leaves 0 and throws.
    if (!bySecond(kBitrate, linkConfig & 0x1F0u, out))
        fail("ConvertCXPLinkConfigToZNXBitrateMode",
             FormatString("Unknown or unsupported CxpLinkConfiguration value 0x%04X", linkConfig));
    return out;
}

uint32_t CZNXHelper::ConvertCXPLinkConfigToZNXDiscoveryMode(uint32_t linkConfig)
{
    // This must precede the lookup, which would otherwise read 1 and 2 as connection counts and
    // not as automatic.
    if (linkConfig <= 2)
        return kDiscoveryAuto;
    uint32_t out = 0;
    // The low four bits select the entry: 0x124 leaves 4 and gives 0xC0091204, while 0x123 leaves
    // 3, which is not listed, and throws.
    if (!bySecond(kDiscovery, linkConfig & 0xFu, out))
        fail("ConvertCXPLinkConfigToZNXDiscoveryMode",
             FormatString("Unknown or unsupported CxpLinkConfiguration value 0x%04X", linkConfig));
    return out;
}

uint32_t CZNXHelper::ConvertZNXBitrateDiscoveryModesToCXPLinkConfig(uint32_t discoveryMode,
                                                                    uint32_t bitrateMode)
{
    // Automatic discovery settles the result, so the bit-rate mode is not checked at all in this
    // case.
    if (discoveryMode == kDiscoveryAuto)
        return 2;
    uint32_t connections = 0, code = 0;
    if (!byFirst(kDiscovery, discoveryMode, connections))
        fail("ConvertZNXBitrateDiscoveryModesToCXPLinkConfig",
             FormatString("Unknown or unsupported ZNX_CXP_DISCOVERY_MODE value 0x%08X", discoveryMode));
    // Tested after the discovery lookup, so an unknown discovery mode throws even when the bit
    // rate is automatic.
    if (bitrateMode == kBitrateAuto)
        return 2;
    if (!byFirst(kBitrate, bitrateMode, code))
        fail("ConvertZNXBitrateDiscoveryModesToCXPLinkConfig",
             FormatString("Unknown or unsupported ZNX_CXP_BITRATE value 0x%08X", bitrateMode));
    // The two parts share no bits, so the join is reversible: 4 | 0x120 = 0x124.
    return connections | code;
}

uint32_t CZNXHelper::ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus(uint32_t discovery, uint32_t bitrate)
{
    // This value is in no table and would throw below; it gives 0 whatever the bit rate is.
    if (discovery == 0xC0090401u)
        return 0;
    uint32_t connections = 0, code = 0;
    if (!byFirst(kDiscovery, discovery, connections))
        fail("ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus",
             FormatString("Unknown or unsupported ZNX_CXP_DISCOVERY value 0x%08X", discovery));
    // Also answered with 0, but only once the discovery value has been found in its table.
    if (bitrate == 0xC0090201u)
        return 0;
    if (!byFirst(kBitrate, bitrate, code))
        fail("ConvertZNXBitrateDiscoveryToCXPLinkConfigStatus",
             FormatString("Unknown or unsupported ZNX_CXP_BITRATE value 0x%08X", bitrate));
    return connections | code;
}

} // namespace Client
} // namespace GenICam_GenTL
