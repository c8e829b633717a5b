// Board identity and firmware images: the board table of this build (the firmware designs of each
// board model, where they live in flash, their images and revisions) and the lookups over it.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;

// An image as the library carries it: uncompressed when the stored size reaches the design's image
// size, otherwise a zlib stream that uncompresses to exactly that size.
struct SxnFpgaData {
    const uint8_t* pbData;
    uint64_t ullStoredSize;
    uint32_t ulRevision; // 0x00MMmmpp
};

constexpr uint32_t kSxnDesignMain = 1;
constexpr uint32_t kSxnDesignSecondary = 2;
constexpr uint32_t kSxnFlashParallel = 1;
constexpr uint32_t kSxnFlashSpi = 2;

struct SxnFpgaDesignInfo {
    uint32_t ulType;                 // kSxnDesignMain or kSxnDesignSecondary
    const SxnFpgaDesignInfo* psNext; // next design the update programs after this one
    uint32_t ulFlashKind;            // kSxnFlashParallel or kSxnFlashSpi
    uint32_t ulImageSize;            // bytes, uncompressed
    uint32_t ulFlashAddress;         // byte address in the parallel flash (a block boundary)
    uint32_t ulSpiController;        // 1 or 2 (SPI designs)
    uint32_t ulSpiSelectMask;        // 8 or 0x10 (SPI designs)
    const SxnFpgaData* psImage;
    uint32_t ulDesignId;  // PCI revision id while the board runs this design
    uint32_t ulDesignTag; // reported unchanged by the design-information parameters
    const char* pszName;
};

constexpr uint32_t kSxnMaxDesigns = 4;

struct SxnFpgaModelInfo {
    char szKey[64]; // "Family:Variant"; an empty key ends the table
    uint32_t ulDesignCount;
    SxnFpgaDesignInfo asDesigns[kSxnMaxDesigns];
};

// The board table the lookups use. Each board library build installs its own at load; tests may
// install another. NULL means an empty table.
void SXN_BoardTableSet(const SxnFpgaModelInfo* psTable);
const SxnFpgaModelInfo* SXN_BoardTableGet();
// The tables of the three builds (generated with their images in board/firmware).
const SxnFpgaModelInfo* SXN_BoardTable_05();
const SxnFpgaModelInfo* SXN_BoardTable_01();
const SxnFpgaModelInfo* SXN_BoardTable_13();

// Index kinds of SXN_GetFpgaDesignInfo.
constexpr uint32_t kSxnIndexByNumber = 0; // design number n >= 1, or 0 for the running design
constexpr uint32_t kSxnIndexRunning = 1;  // the running design

ZnxStatus SXN_GetFpgaModelInfo(SxnChan* psChan, const SxnFpgaModelInfo** ppsInfo);
ZnxStatus SXN_GetFpgaDesignInfo(SxnChan* psChan, uint32_t ulRequiredType, const SxnFpgaDesignInfo** ppsDesign,
                                uint32_t ulIndexKind, uint32_t ulDesignNumber);
ZnxStatus SXN_FpgaDataGet(const SxnFpgaDesignInfo* psDesign, const uint8_t** ppbImage, ErrInfo* psErrInfo);
ZnxStatus SXN_FpgaDataRelease(const SxnFpgaDesignInfo* psDesign, const uint8_t** ppbImage);

// Design-information parameters (answered by parameter get under the channel's parameter lock).
ZnxStatus SXN_GetFpgaDesignCount(SxnChan* psChan, uint32_t* pulCount);        // 0xC0094000
ZnxStatus SXN_GetFpgaDesignTag(SxnChan* psChan, uint32_t* pulNumberInTagOut); // 0xC0094100
ZnxStatus SXN_GetFlashDesignTag(SxnChan* psChan, uint32_t* pulTag);           // 0xC0094300
ZnxStatus SXN_GetFpgaDesignName(SxnChan* psChan, const char** ppszName);      // 0xC0094400
ZnxStatus SXN_GetFlashDesignName(SxnChan* psChan, const char** ppszName);     // 0xC0094500
ZnxStatus SXN_GetFpgaDesignRevision(SxnChan* psChan, uint32_t* pulRevision);  // 0xC002A700
