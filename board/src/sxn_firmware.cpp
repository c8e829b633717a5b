// Board properties and serial number read at open from the flash that holds them, the warning
// when the board runs other firmware than the library carries, and the update that writes the
// library's images for the board's design and its chain of secondary designs.
#include "sxn_firmware.h"

#include <cstring>

#include "sxn_boardid.h"
#include "sxn_channel.h"
#include "sxn_flash.h"

namespace {

// Frees what a failed read left and puts an empty text in place, so that the channel's texts are
// never NULL for the parameters that hand them out.
ZnxStatus ensureText(char** ppsz)
{
    // A text that was read is left as it is; a missing one becomes a single zeroed byte, which is
    // the empty string.
    if (*ppsz != nullptr)
        return ZNX_STATUS_OK;
    return VHL_Calloc(reinterpret_cast<void**>(ppsz), 1) == ZNX_STATUS_OK ? ZNX_STATUS_OK
                                                                          : ZNX_STATUS_NO_MEMORY;
}

using StringReader = ZnxStatus (*)(SxnChan*, const char*, uint32_t, uint32_t, char**, int);

// Shared by both board families. The reader fixes what the two addresses mean: flash words for
// SXN_ReadStringFromXcf, bytes for SXN_ReadStringFromSpi.
ZnxStatus readProperties(SxnChan* psChan, StringReader read, uint32_t propertyAddr, uint32_t serialAddr)
{
    SxnParamStore& s = psChan->sParams;
    // The old texts go first, so a repeated read does not leak them and a failed one does not
    // leave outdated values behind.
    VHL_Free(reinterpret_cast<void**>(&s.pszBoardProperties));
    VHL_Free(reinterpret_cast<void**>(&s.pszSerialNumber));
    // The last argument switches reports on for the properties and off for the serial number
    // below, whose absence is no error.
    ZnxStatus st = read(psChan, "Flash Property", propertyAddr, kSxnPropertyLimit, &s.pszBoardProperties, 1);
    if (st != ZNX_STATUS_OK) {
        // A damaged record fails the open; what the reader left goes now.
        VHL_Free(reinterpret_cast<void**>(&s.pszBoardProperties));
        return st;
    }
    // A board without a valid serial number still opens; it then reports an empty one.
    if (read(psChan, "Serial Number", serialAddr, kSxnSerialLimit, &s.pszSerialNumber, 0) != ZNX_STATUS_OK)
        VHL_Free(reinterpret_cast<void**>(&s.pszSerialNumber));
    // The flash design text is not read here, just made non-NULL. On success the channel owns all
    // three texts.
    if ((st = ensureText(&s.pszSerialNumber)) != ZNX_STATUS_OK ||
        (st = ensureText(&s.pszFlashDesign)) != ZNX_STATUS_OK)
        return st;
    return ZNX_STATUS_OK;
}

// Splits a packed revision into its parts: 0x0A1500 gives 0x0A, 0x15 and 0x00, printed in hex as
// a.15.0.
void triple(uint32_t w, uint32_t out[3])
{
    out[0] = w >> 16;
    out[1] = (w >> 8) & 0xFF;
    out[2] = w & 0xFF;
}

// Erase, program and verify one design's image in its flash.
ZnxStatus writeDesign(SxnChan* psChan, SxnFlashPage* pPage, const SxnFpgaDesignInfo* d, const uint8_t* image)
{
    // The revision running on the board decides whether it can write its own flash; both gates are
    // tested before anything is erased.
    const uint32_t r = psChan->sParams.ulFirmwareRevision;
    ErrInfo* e = psChan->psErrInfo;
    switch (d->ulFlashKind) {
    case kSxnFlashParallel: {
        if (!VHL_VersionAtLeast(r, kSxnGateParallelUpdate)) {
            VHL_ErrInfoReport(
                e, "SXN_UpdateFirmware", ZNX_STATUS_INCOMPATIBLE,
                "Main Flash Memory Version is Incompatible with the ZNX Software Library.\nFW Version "
                "v%x.%02x.%02x or later Required; Found v%x.%02x.%02x",
                0xAu, 0x15u, 0x00u, r >> 16, (r >> 8) & 0xFF, r & 0xFF);
            return ZNX_STATUS_INCOMPATIBLE;
        }
        // A busy warning from one step does not stop the next one. It is remembered, so that the
        // caller still learns of it when the later steps succeed.
        bool busy = false;
        ZnxStatus st = SXN_XcfFlashErase(psChan, pPage, d->ulFlashAddress, d->ulImageSize, &g_sSxnXcf128x);
        busy = busy || st == ZNX_STATUS_WARNING_FLASH_BUSY;
        if (st == ZNX_STATUS_OK || st == ZNX_STATUS_WARNING_FLASH_BUSY)
            st = SXN_XcfFlashProgram(psChan, pPage, d->ulFlashAddress, d->ulImageSize, &g_sSxnXcf128x, image);
        busy = busy || st == ZNX_STATUS_WARNING_FLASH_BUSY;
        if (st == ZNX_STATUS_OK || st == ZNX_STATUS_WARNING_FLASH_BUSY)
            st = SXN_XcfFlashVerify(psChan, pPage, d->ulFlashAddress, d->ulImageSize, image);
        busy = busy || st == ZNX_STATUS_WARNING_FLASH_BUSY;
        // Any status other than OK or busy ends the sequence and goes back unchanged.
        if (st != ZNX_STATUS_OK && st != ZNX_STATUS_WARNING_FLASH_BUSY)
            return st;
        return busy ? ZNX_STATUS_WARNING_FLASH_BUSY : ZNX_STATUS_OK;
    }
    case kSxnFlashSpi: {
        if (!VHL_VersionAtLeast(r, kSxnGateSpiUpdate)) {
            VHL_ErrInfoReport(
                e, "SXN_UpdateFirmware", ZNX_STATUS_WARNING_RETRY,
                "Version of Primary FPGA (v%x.%02x.%02x) does NOT support programming Secondary "
                "FPGA(v%x.%02x.%02x).\nPlease Reboot and Rerun the Programming Utility.",
                0xAu, 0x15u, 0x00u, r >> 16, (r >> 8) & 0xFF, r & 0xFF);
            return ZNX_STATUS_WARNING_RETRY;
        }
        ZnxStatus st = SPI_FlashErase(psChan, d->ulSpiController, d->ulSpiSelectMask, d->ulImageSize);
        if (st != ZNX_STATUS_OK)
            return st;
        // Programs and verifies up to three times without erasing again. SPI_FlashVerify answers
        // ZNX_STATUS_WARNING_RETRY when the byte that differs still reads 0xFF, the erased state,
        // and such a byte can be programmed once more. Any other result, good or bad, is final.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if ((st = SPI_FlashProgram(psChan, d->ulSpiController, d->ulSpiSelectMask, d->ulImageSize,
                                       image)) != ZNX_STATUS_OK)
                return st;
            st = SPI_FlashVerify(psChan, d->ulSpiController, d->ulSpiSelectMask, d->ulImageSize, image);
            if (st != ZNX_STATUS_WARNING_RETRY)
                return st;
        }
        // Reached after the third verify still asked for a retry.
        return ZNX_STATUS_HARDWARE_FAILURE;
    }
    default:
        VHL_ErrInfoReport(e, "SXN_UpdateFirmware", ZNX_STATUS_BAD_PARAMETER,
                          "Unrecognised FPGA Type [0x%08x]", d->ulType);
        return ZNX_STATUS_BAD_PARAMETER;
    }
}

} // namespace

ZnxStatus SXN_ReadPropertiesXcf(SxnChan* psChan)
{
    return readProperties(psChan, SXN_ReadStringFromXcf, kSxnPropertyWordXcf, kSxnSerialWordXcf);
}

ZnxStatus SXN_ReadPropertiesSpi(SxnChan* psChan)
{
    return readProperties(psChan, SXN_ReadStringFromSpi, kSxnPropertyByteSpi, kSxnSerialByteSpi);
}

ZnxStatus SXN_ReadProperties(SxnChan* psChan)
{
    if (psChan == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // The PCI device tells which flash holds the records: 0x0600 boards use the parallel flash,
    // 0x7024 boards the SPI flash.
    const uint32_t dev = psChan->sHwInfo.ulDeviceId;
    if (dev == 0x0600)
        return SXN_ReadPropertiesXcf(psChan);
    if (dev == 0x7024)
        return SXN_ReadPropertiesSpi(psChan);
    VHL_ErrInfoReport(psChan->psErrInfo, "SXN_ReadProperties", ZNX_STATUS_BOARD_UNSUPPORTED,
                      "Unsupported PCI Device ID [0x%08x]", dev);
    return ZNX_STATUS_BOARD_UNSUPPORTED;
}

ZnxStatus SXN_FirmwareRevisionCheck(SxnChan* psChan, uint32_t ulHandle)
{
    if (psChan == nullptr)
        return ZNX_STATUS_OK;
    uint32_t board = 0, library = 0;
    (void)SXN_ParameterGet(ulHandle, ZNX_REV_FW_FLASH, &board);
    (void)SXN_ParameterGet(ulHandle, ZNX_REV_FW_LIB, &library);
    // Without a DMA child the check stays silent, whatever the two revisions are.
    if (psChan->psDmaDrv == nullptr || board == library)
        return ZNX_STATUS_OK;
    uint32_t b[3], l[3];
    triple(board, b);
    triple(library, l);
    // Reported with ZNX_STATUS_OK: a difference in either direction is a hint to the user and does
    // not fail the open.
    VHL_ErrInfoReport(
        psChan->psErrInfo, "SXN_FirmwareRevisionCheck", ZNX_STATUS_OK,
        "Board Contains Firmware [%x.%x.%x] - DLL Contains Firmware [%x.%x.%x]\nPlease Update Board "
        "Firmware with SxnProg",
        b[0], b[1], b[2], l[0], l[1], l[2]);
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_UpdateFirmware(SxnChan* psChan)
{
    if (psChan == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    // No page is known to be selected yet, so the first window access writes the page register.
    // The value is then carried along the whole chain of designs.
    SxnFlashPage page = kSxnFlashPageNone;
    const SxnFpgaDesignInfo* design = nullptr;
    // The client's ulDesignToProgram picks the main design by number; the secondary designs hang
    // on it through psNext.
    ZnxStatus st = SXN_GetFpgaDesignInfo(psChan, kSxnDesignMain, &design, kSxnIndexByNumber,
                                         psChan->sParams.sRequested.ulDesignToProgram);
    if (st != ZNX_STATUS_OK)
        return st;
    // Main design first, then its chain. The first status other than OK stops the walk, so later
    // designs keep their old image.
    for (const SxnFpgaDesignInfo* d = design; d != nullptr; d = d->psNext) {
        const uint8_t* image = nullptr;
        if ((st = SXN_FpgaDataGet(d, &image, psChan->psErrInfo)) != ZNX_STATUS_OK)
            return st;
        st = writeDesign(psChan, &page, d, image);
        // Released before the status is looked at, so a failed write gives the image back too.
        SXN_FpgaDataRelease(d, &image);
        if (st != ZNX_STATUS_OK)
            return st; // 0x8007 of a main design also ends the update before its chain
    }
    return st;
}
