// Conversions of the core library's board-number, channel-number and board-variant codes into
// board and channel indexes and the PCI identity searched for at open.
#include "sxn_board_codes.h"

namespace {

// Maps numeric codes to indexes by range arithmetic, and board variants to PCI identities and back
// through one table. The two index conversions clear their output first, so a refused code leaves
// 0, which is no valid index since both count from 1. A null output pointer gives
// ZNX_STATUS_BAD_PARAMETER without a report; an unknown code gives ZNX_STATUS_BAD_ARGUMENT and a
// report through psErrInfo. Nothing here keeps state between calls.
struct VariantRow {
    uint32_t ulVariant;
    uint16_t usDeviceId;
    uint16_t usSubsystemId;
};

// Searched by variant code in one direction and by the device and subsystem pair in the other, so
// both must stay unique across rows. The pair cannot be computed from the code: 0xC001500B has
// 0xD703, but 0xC001500C has 0xD707.
constexpr VariantRow kVariants[] = {
    {0xC0014008u, 0x0300, 0x00C0}, {0xC0014800u, 0x0300, 0x0080}, {0xC0014808u, 0x0300, 0x0180},
    {0xC0015000u, 0x0300, 0x0040}, {0xC0015008u, 0x0300, 0x0120}, {0xC0015009u, 0x0600, 0xD701},
    {0xC001500Au, 0x0600, 0xD702}, {0xC001500Bu, 0x0600, 0xD703}, {0xC001500Cu, 0x0600, 0xD707},
    {0xC001500Du, 0x0600, 0xD706}, {0xC001500Eu, 0x0600, 0xD704}, {0xC001500Fu, 0x0600, 0xD705},
    {0xC0015010u, 0x0600, 0xD708}, {0xC0015011u, 0x0600, 0xD709}, {0xC0015012u, 0x0600, 0xD70A},
    {0xC0015013u, 0x0600, 0xD70B}, {0xC0015014u, 0x0600, 0xD70C}, {0xC0015015u, 0x0600, 0xD70D},
    {0xC0015016u, 0x0600, 0xD70E}, {0xC0015017u, 0x7024, 0xD710}, {0xC0015018u, 0x7024, 0xD711},
    {0xC0015019u, 0x7024, 0xD712}, {0xC001501Au, 0x7024, 0xD713}, {0xC001501Bu, 0x0600, 0xD714},
    {0xC001501Du, 0x7024, 0xD716}, {0xC001501Eu, 0x0600, 0xD717}, {0xC0015808u, 0x0300, 0x0140},
    {0xC0016000u, 0x0300, 0x0070}, {0xC0016008u, 0x0300, 0x0150}, {0xC0016800u, 0x0300, 0x0050},
    {0xC0016808u, 0x0300, 0x0110}, {0xC0017000u, 0x0300, 0x00F0}, {0xC0017008u, 0x0300, 0x0181},
    {0xC0017800u, 0x0300, 0x00D0}, {0xC0017808u, 0x0300, 0x01D0}, {0xC001D008u, 0x0300, 0x03F0},
    {0xC001D808u, 0x0300, 0x0340}, {0xC001E008u, 0x0300, 0x0350}, {0xC001E808u, 0x0300, 0x0310},
    {0xC001F008u, 0x0300, 0x03D0},
};

} // namespace

ZnxStatus ZNX_BoardNumberToIndex(uint32_t ulCode, uint32_t* pulIndex, ErrInfo* psErrInfo)
{
    if (pulIndex == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulIndex = 0;
    if (ulCode == ZNX_BOARD_ANY) {
        *pulIndex = 1;
        return ZNX_STATUS_OK;
    }
    // The low digit is the index itself: 0xC0010003 gives 3. ZNX_BOARD_ANY above shares index 1
    // with 0xC0010001.
    if (ulCode >= 0xC0010001u && ulCode <= 0xC0010007u) {
        *pulIndex = ulCode - 0xC0010000u;
        return ZNX_STATUS_OK;
    }
    VHL_ErrInfoReport(psErrInfo, "ZNX_BoardNumberToIndex", ZNX_STATUS_BAD_ARGUMENT,
                      "Unrecognised Board Number Requested [0x%08x]", ulCode);
    return ZNX_STATUS_BAD_ARGUMENT;
}

ZnxStatus ZNX_ChannelNumberToIndex(uint32_t ulCode, uint32_t* pulIndex, ErrInfo* psErrInfo)
{
    if (pulIndex == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *pulIndex = 0;
    if (ulCode == ZNX_CHANNEL_ANY || ulCode == 0xC0010010u) {
        *pulIndex = 1;
        return ZNX_STATUS_OK;
    }
    // This range continues after the codes that give index 1, hence the offset of 2: 0xC0010020
    // gives 2 and 0xC0010026 gives 8.
    if (ulCode >= 0xC0010020u && ulCode <= 0xC0010026u) {
        *pulIndex = ulCode - 0xC0010020u + 2;
        return ZNX_STATUS_OK;
    }
    VHL_ErrInfoReport(psErrInfo, "ZNX_ChannelNumberToIndex", ZNX_STATUS_BAD_ARGUMENT,
                      "Unrecognised Channel Number Requested [0x%08x]", ulCode);
    return ZNX_STATUS_BAD_ARGUMENT;
}

// Fills the words common to the table's boards first, then takes the device and subsystem ids from
// the matching row. For an unknown code those two words keep what the caller had, so psHwInfo
// counts only with ZNX_STATUS_OK.
ZnxStatus ZNX_BoardVariantToPciId(int32_t lVariant, DvaReqHwInfo* psHwInfo, ErrInfo* psErrInfo)
{
    if (psHwInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const auto variant = static_cast<uint32_t>(lVariant);
    if (variant == ZNX_BOARD_DIGITAL) {
        // The generic variant names no board kind: the search takes the board by its index.
        psHwInfo->ulVendorId = 0;
        psHwInfo->ulDeviceId = 0;
        psHwInfo->ulRevisionId = 0;
        psHwInfo->ulSubsystemVendorId = 0;
        psHwInfo->ulSubsystemId = 0;
        psHwInfo->ulReserved2 = 0;
        return ZNX_STATUS_OK;
    }
    psHwInfo->ulVendorId = 0x10EE;
    psHwInfo->ulRevisionId = 0;
    psHwInfo->ulSubsystemVendorId = 0x5648;
    psHwInfo->ulReserved2 = 0;
    for (const VariantRow& row : kVariants) {
        if (row.ulVariant == variant) {
            psHwInfo->ulDeviceId = row.usDeviceId;
            psHwInfo->ulSubsystemId = row.usSubsystemId;
            return ZNX_STATUS_OK;
        }
    }
    VHL_ErrInfoReport(psErrInfo, "ZNX_BoardVariantToPciId", ZNX_STATUS_BAD_ARGUMENT,
                      "Unrecognised Board Type Requested [0x%08x]", variant);
    return ZNX_STATUS_BAD_ARGUMENT;
}

// Reverse search of kVariants: device 0x0600 with subsystem 0xD707 gives 0xC001500C. Vendor and
// revision words are not compared, and a null psHwInfo gets the same answer as an unlisted board.
uint32_t ZNX_PciIdToBoardVariant(const DvaReqHwInfo* psHwInfo)
{
    if (psHwInfo != nullptr)
        for (const VariantRow& row : kVariants)
            if (row.usDeviceId == psHwInfo->ulDeviceId && row.usSubsystemId == psHwInfo->ulSubsystemId)
                return row.ulVariant;
    return ZNX_BOARD_DIGITAL;
}
