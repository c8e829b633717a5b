// Board identity and firmware images: the board record from the Family and Variant properties,
// the design chosen by number or by the running design, images handed out uncompressed, and the
// design-information parameters.
#include "sxn_boardid.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "sxn_channel.h"
#include "sxn_family.h"

namespace {

// Resolves a channel to its board model by a text key, then to one of that model's design slots,
// and answers the tag, name, revision and image queries from the slot found. The lookups go
// through SXN_GetFpgaModelInfo, which also refuses a null channel, and then slotChecked, which
// checks the slot's range and type. The results point into the installed table, the one state
// shared here, so that table must outlive them. An image may instead be a heap block, so
// SXN_FpgaDataGet is paired with SXN_FpgaDataRelease.
const SxnFpgaModelInfo* g_psTable = nullptr;

constexpr const char* kModelRoutine = "SXN_GetFpgaModelInfo";
// Reports from slotChecked carry this name even when runningDesign was the caller.
constexpr const char* kDesignRoutine = "SXN_GetFpgaDesignInfo";

// One zeroed entry: its empty key ends the model search at once, so the walk needs no null check
// when no table is installed.
const SxnFpgaModelInfo kEmptyTable[1] = {};

uint32_t runningRevisionId(const SxnChan* psChan)
{
    // The enumeration driver's record takes precedence; the channel's own copy serves only when
    // there is no such driver.
    if (psChan->psEnumDrv != nullptr)
        return psChan->psEnumDrv->sReqHwInfo.ulRevisionId;
    return psChan->sHwInfo.ulRevisionId;
}

// Slot of the design the board runs: the first slot whose design id is the PCI revision id.
uint32_t runningSlot(const SxnChan* psChan, const SxnFpgaModelInfo* psInfo)
{
    const uint32_t id = runningRevisionId(psChan);
    // Ids from 4 up are not searched for and fall to slot 0, as does an id no slot carries. With
    // design ids 0 and 2 in the first two slots, revision 2 gives slot 1 and revision 7 gives slot
    // 0.
    if (id < 4)
        for (uint32_t i = 0; i < kSxnMaxDesigns; ++i)
            if (psInfo->asDesigns[i].ulDesignId == id)
                return i;
    return 0;
}

ZnxStatus slotChecked(SxnChan* psChan, const SxnFpgaModelInfo* psInfo, uint32_t slot, uint32_t ulRequiredType,
                      const SxnFpgaDesignInfo** ppsDesign)
{
    // The first bound is the model's own count, the second the array's size, which holds even if a
    // table states a larger count. The report adds 1 to show a design number: with two designs,
    // number 3 arrives as slot 2 and is reported as 3 against 2.
    if (slot >= psInfo->ulDesignCount || slot >= kSxnMaxDesigns) {
        VHL_ErrInfoReport(
            psChan->psErrInfo, kDesignRoutine, ZNX_STATUS_BAD_PARAMETER,
            "Requested Firmware (%d) Exceeds the Maximum Number of Designs (%d) for Board \"%s\"",
            static_cast<int>(slot + 1), static_cast<int>(psInfo->ulDesignCount), psInfo->szKey);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    const SxnFpgaDesignInfo& d = psInfo->asDesigns[slot];
    if (d.ulType != ulRequiredType) {
        VHL_ErrInfoReport(psChan->psErrInfo, kDesignRoutine, ZNX_STATUS_BAD_PARAMETER,
                          "Requested Firmware Index (%d) is not of the Correct Type for Board \"%s\"",
                          static_cast<int>(slot), psInfo->szKey);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    *ppsDesign = &d;
    return ZNX_STATUS_OK;
}

// The running main design, as the flash-design getters select it.
ZnxStatus runningDesign(SxnChan* psChan, const SxnFpgaDesignInfo** ppsDesign)
{
    const SxnFpgaModelInfo* info = nullptr;
    ZnxStatus st = SXN_GetFpgaModelInfo(psChan, &info);
    if (st != ZNX_STATUS_OK)
        return st;
    return slotChecked(psChan, info, runningSlot(psChan, info), kSxnDesignMain, ppsDesign);
}

} // namespace

// Keeps the pointer, not a copy, and takes no lock: the table must stay alive and unchanged while
// lookups or their results are in use.
void SXN_BoardTableSet(const SxnFpgaModelInfo* psTable)
{
    g_psTable = psTable;
}

const SxnFpgaModelInfo* SXN_BoardTableGet()
{
    return g_psTable != nullptr ? g_psTable : kEmptyTable;
}

// Joins the two properties into a "Family:Variant" key and walks the table to its empty key. An
// empty property gives ZNX_STATUS_INCOMPATIBLE, a key without a row ZNX_STATUS_BAD_PARAMETER, and
// *ppsInfo stays null unless a row matches.
ZnxStatus SXN_GetFpgaModelInfo(SxnChan* psChan, const SxnFpgaModelInfo** ppsInfo)
{
    if (ppsInfo == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *ppsInfo = nullptr;
    if (psChan == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    char family[256] = {};
    char variant[256] = {};
    ZnxStatus st = SXN_PropertyGet(psChan, family, sizeof family, "Family");
    if (st != ZNX_STATUS_OK)
        return st;
    if (family[0] == '\0') {
        VHL_ErrInfoReport(psChan->psErrInfo, kModelRoutine, ZNX_STATUS_INCOMPATIBLE,
                          "Failed to Obtain Product Family Property String");
        return ZNX_STATUS_INCOMPATIBLE;
    }
    if ((st = SXN_PropertyGet(psChan, variant, sizeof variant, "Variant")) != ZNX_STATUS_OK)
        return st;
    if (variant[0] == '\0') {
        VHL_ErrInfoReport(psChan->psErrInfo, kModelRoutine, ZNX_STATUS_INCOMPATIBLE,
                          "Failed to Obtain Product Variant Property String");
        return ZNX_STATUS_INCOMPATIBLE;
    }
    // Room for both texts and the colon: a key is compared whole, never cut.
    char key[sizeof family + sizeof variant];
    // The longest case just fits: 255 characters, the colon, 255 more and the terminator make 512
    // bytes.
    std::snprintf(key, sizeof key, "%s:%s", family, variant);
    for (const SxnFpgaModelInfo* m = SXN_BoardTableGet(); m->szKey[0] != '\0'; ++m) {
        // The bound is the table field's 64 bytes; a longer built key already differs at the table
        // key's terminator.
        if (std::strncmp(m->szKey, key, sizeof m->szKey) == 0) {
            *ppsInfo = m;
            return ZNX_STATUS_OK;
        }
    }
    VHL_ErrInfoReport(psChan->psErrInfo, kModelRoutine, ZNX_STATUS_BAD_PARAMETER,
                      "Info Not Found for Board Type \"%s\"", key);
    return ZNX_STATUS_BAD_PARAMETER;
}

// Finds the model first, so a bad index kind is reported only for a known board. ulDesignNumber
// has no effect with kSxnIndexRunning.
ZnxStatus SXN_GetFpgaDesignInfo(SxnChan* psChan, uint32_t ulRequiredType, const SxnFpgaDesignInfo** ppsDesign,
                                uint32_t ulIndexKind, uint32_t ulDesignNumber)
{
    if (ppsDesign == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    *ppsDesign = nullptr;
    const SxnFpgaModelInfo* info = nullptr;
    ZnxStatus st = SXN_GetFpgaModelInfo(psChan, &info);
    if (st != ZNX_STATUS_OK)
        return st;
    uint32_t slot = 0;
    // Design numbers count from 1 and slots from 0, so number 2 is slot 1. Number 0 must not reach
    // the subtraction, which would wrap; it selects the running design below.
    if (ulIndexKind == kSxnIndexByNumber && ulDesignNumber >= 1) {
        slot = ulDesignNumber - 1;
    } else if (ulIndexKind == kSxnIndexByNumber || ulIndexKind == kSxnIndexRunning) {
        slot = runningSlot(psChan, info);
    } else {
        VHL_ErrInfoReport(psChan->psErrInfo, kDesignRoutine, ZNX_STATUS_BAD_PARAMETER,
                          "Unrecognised Index Type (0x%08x)", ulIndexKind);
        return ZNX_STATUS_BAD_PARAMETER;
    }
    return slotChecked(psChan, info, slot, ulRequiredType, ppsDesign);
}

// Hands out either the table's own bytes or a new heap block holding the uncompressed image. The
// caller can't tell which, so it must give the pointer back through SXN_FpgaDataRelease with the
// same design.
ZnxStatus SXN_FpgaDataGet(const SxnFpgaDesignInfo* psDesign, const uint8_t** ppbImage, ErrInfo* psErrInfo)
{
    if (psDesign == nullptr || ppbImage == nullptr || psDesign->psImage == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaData& data = *psDesign->psImage;
    // With an image size of 0x1000, a stored size of 0x1000 is handed out as it is, while 0x400 is
    // uncompressed.
    if (data.ullStoredSize >= psDesign->ulImageSize) {
        *ppbImage = data.pbData;
        return ZNX_STATUS_OK;
    }
    void* block = nullptr;
    if (VHL_Malloc(&block, psDesign->ulImageSize) != ZNX_STATUS_OK) {
        *ppbImage = nullptr;
        VHL_ErrInfoReport(psErrInfo, "SXN_FpgaDataGet", ZNX_STATUS_NO_MEMORY,
                          "Failed to Allocate 0x%08x Bytes for FPGA Data", psDesign->ulImageSize);
        return ZNX_STATUS_NO_MEMORY;
    }
    // Goes in as the block's capacity and comes back as the number of bytes written.
    uLongf produced = psDesign->ulImageSize;
    // Narrowing the stored size to 32 bits loses nothing: at this point it is below ulImageSize,
    // itself a 32-bit value.
    const int code = uncompress(static_cast<Bytef*>(block), &produced, data.pbData,
                                static_cast<uLong>(static_cast<uint32_t>(data.ullStoredSize)));
    // A stream that ends early still returns Z_OK, so the length is compared too; otherwise the
    // block's tail would go out uninitialised as firmware.
    if (code != Z_OK || produced != psDesign->ulImageSize) {
        VHL_Free(&block);
        *ppbImage = nullptr;
        VHL_ErrInfoReport(
            psErrInfo, "SXN_FpgaDataGet", ZNX_STATUS_FILE_INVALID,
            "Failed to Uncompress FPGA Data : Error Code %d.\nExpected Buffer Size = 0x%08x, Actual = "
            "0x%08x",
            code, psDesign->ulImageSize, static_cast<uint32_t>(produced));
        return ZNX_STATUS_FILE_INVALID;
    }
    *ppbImage = static_cast<const uint8_t*>(block);
    return ZNX_STATUS_OK;
}

// Clears the caller's pointer, so a second release finds null and does nothing.
ZnxStatus SXN_FpgaDataRelease(const SxnFpgaDesignInfo* psDesign, const uint8_t** ppbImage)
{
    if (psDesign == nullptr || ppbImage == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    if (*ppbImage == nullptr)
        return ZNX_STATUS_OK;
    // Must stay the exact opposite of the size test in SXN_FpgaDataGet: only a block allocated
    // there may be freed, never the table's bytes.
    if (psDesign->psImage != nullptr && psDesign->psImage->ullStoredSize < psDesign->ulImageSize) {
        void* block = const_cast<uint8_t*>(*ppbImage);
        VHL_Free(&block);
    }
    *ppbImage = nullptr;
    return ZNX_STATUS_OK;
}

ZnxStatus SXN_GetFpgaDesignCount(SxnChan* psChan, uint32_t* pulCount)
{
    if (pulCount == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaModelInfo* info = nullptr;
    const ZnxStatus st = SXN_GetFpgaModelInfo(psChan, &info);
    *pulCount = st == ZNX_STATUS_OK ? info->ulDesignCount : 0;
    return st;
}

// The argument works both ways: it brings a design number (0 for the running design) and takes
// back that design's tag. On failure it still holds the number.
ZnxStatus SXN_GetFpgaDesignTag(SxnChan* psChan, uint32_t* pulNumberInTagOut)
{
    if (pulNumberInTagOut == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaDesignInfo* d = nullptr;
    const ZnxStatus st =
        SXN_GetFpgaDesignInfo(psChan, kSxnDesignMain, &d, kSxnIndexByNumber, *pulNumberInTagOut);
    if (st == ZNX_STATUS_OK)
        *pulNumberInTagOut = d->ulDesignTag;
    return st;
}

// Always reads the running design, with no number taken from the caller; *pulTag is unchanged on
// failure.
ZnxStatus SXN_GetFlashDesignTag(SxnChan* psChan, uint32_t* pulTag)
{
    if (pulTag == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaDesignInfo* d = nullptr;
    const ZnxStatus st = runningDesign(psChan, &d);
    if (st == ZNX_STATUS_OK)
        *pulTag = d->ulDesignTag;
    return st;
}

ZnxStatus SXN_GetFpgaDesignName(SxnChan* psChan, const char** ppszName)
{
    if (ppszName == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaDesignInfo* d = nullptr;
    // The null test only protects the read of ulDesignSelect; the model lookup then refuses the
    // null channel. A select of 0 means the running design.
    const ZnxStatus st = SXN_GetFpgaDesignInfo(psChan, kSxnDesignMain, &d, kSxnIndexByNumber,
                                               psChan ? psChan->sParams.sRequested.ulDesignSelect : 0);
    if (st == ZNX_STATUS_OK)
        *ppszName = d->pszName;
    return st;
}

// Unlike SXN_GetFpgaDesignName, this ignores ulDesignSelect, so the two names differ while another
// design than the running one is selected.
ZnxStatus SXN_GetFlashDesignName(SxnChan* psChan, const char** ppszName)
{
    if (ppszName == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaDesignInfo* d = nullptr;
    const ZnxStatus st = runningDesign(psChan, &d);
    if (st == ZNX_STATUS_OK)
        *ppszName = d->pszName;
    return st;
}

// A design without an image answers revision 0 with ZNX_STATUS_OK; a failed lookup also writes 0,
// so only the status tells them apart.
ZnxStatus SXN_GetFpgaDesignRevision(SxnChan* psChan, uint32_t* pulRevision)
{
    if (pulRevision == nullptr)
        return ZNX_STATUS_BAD_PARAMETER;
    const SxnFpgaDesignInfo* d = nullptr;
    const ZnxStatus st = SXN_GetFpgaDesignInfo(psChan, kSxnDesignMain, &d, kSxnIndexByNumber,
                                               psChan ? psChan->sParams.sRequested.ulDesignSelect : 0);
    *pulRevision = st == ZNX_STATUS_OK && d->psImage ? d->psImage->ulRevision : 0;
    return st;
}
