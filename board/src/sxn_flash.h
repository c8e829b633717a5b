// Configuration flash access: the parallel flash behind its paged register window, the SPI
// controllers and their flashes, and the checksummed string records stored in both.
#pragma once

#include <cstdint>

#include "dva.h"
#include "vhl.h"

struct SxnChan;

// Page cache of one sequence of parallel-flash accesses: 0xFFFFFFFF before the first.
using SxnFlashPage = uint32_t;
constexpr SxnFlashPage kSxnFlashPageNone = 0xFFFFFFFFu;

struct SxnFlashDev {
    uint32_t ulDeviceCode;
    uint32_t ulReserved;
    uint32_t ulBootLayout;     // 0 uniform, 1 parameter blocks first, 2 parameter blocks last
    uint32_t ulLockScheme;     // 2: unlock each block before erasing it
    uint32_t ulMainBlockSize;  // words
    uint32_t ulParamBlockSize; // words
    uint32_t ulMainBlockCount;
    uint32_t ulWriteBufferSize; // bytes
    const char* pszName;
};

// The one device in use: Xilinx XCF128X.
extern const SxnFlashDev g_sSxnXcf128x;

// ---- parallel flash (word addresses unless named bytes) ----------------------------------

ZnxStatus SXN_FlashAddrToBlock(SxnChan* psChan, uint32_t ulWordAddr, uint32_t* puiBlockBaseAddr,
                               uint32_t* puiBlockLength, const SxnFlashDev* psFlashDev);
ZnxStatus SXN_XcfWriteWord(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint16_t usWord);
ZnxStatus SXN_XcfReadWord(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint16_t* pusWord);
ZnxStatus SXN_XcfWaitNotBusy(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint32_t ulTimeoutUs,
                             uint32_t* pulStatus);
ZnxStatus SXN_XcfBlockErase(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr,
                            const SxnFlashDev* psFlashDev);
ZnxStatus SXN_XcfProgramFlashWord(SxnChan* psChan, SxnFlashPage* pPage, const uint16_t* puiProgData,
                                  uint32_t ulWordAddr, uint32_t* puiWriteCount);
ZnxStatus SXN_XcfRead_4Bytes(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulWordAddr, uint32_t* puiData);
ZnxStatus SXN_XcfFlashErase(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulByteAddr, uint32_t ulByteCount,
                            const SxnFlashDev* psFlashDev);
ZnxStatus SXN_XcfFlashProgram(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulByteAddr, uint32_t ulByteCount,
                              const SxnFlashDev* psFlashDev, const uint8_t* pbImage);
ZnxStatus SXN_XcfFlashVerify(SxnChan* psChan, SxnFlashPage* pPage, uint32_t ulByteAddr, uint32_t ulByteCount,
                             const uint8_t* pbImage);
// A new text in *ppszText (VHL_Free it); on a checksum failure the text is still handed over.
ZnxStatus SXN_ReadStringFromXcf(SxnChan* psChan, const char* pszName, uint32_t ulWordAddr, uint32_t ulLimit,
                                char** ppszText, int lReport);
ZnxStatus SXN_XcfFlashClose(SxnChan* psChan);

// ---- SPI ---------------------------------------------------------------------------------

struct SpiCtrl {
    uint32_t ulSelectMask;
    uint32_t ulControl;
    uint32_t ulBase;
    uint32_t ulFifoLimit;
    DVA_Drv* psClaimDrv;
    DVA_Drv* psRegDrv;
    ErrInfo* psErrInfo;
};

ZnxStatus SPI_CtrlOpen(SpiCtrl* psCtrl, DVA_Drv* psClaimDrv, DVA_Drv* psRegDrv, uint32_t ulBase,
                       uint32_t ulSelectMask, ErrInfo* psErrInfo);
ZnxStatus SPI_CtrlClose(SpiCtrl* psCtrl);
ZnxStatus SPI_CtrlWrite(SpiCtrl* psCtrl);
ZnxStatus SPI_CtrlFlush(SpiCtrl* psCtrl);
ZnxStatus SPI_CtrlDrain(SpiCtrl* psCtrl, uint32_t ulCount);
ZnxStatus SPI_CtrlSend(SpiCtrl* psCtrl, uint32_t ulCount, const uint8_t* pbBytes, int lLast);
ZnxStatus SPI_CtrlReceive(SpiCtrl* psCtrl, uint32_t ulCount, uint8_t* pbBytes);
ZnxStatus SPI_CtrlTransfer(SpiCtrl* psCtrl, uint32_t ulSend, const uint8_t* pbSend, uint32_t ulReceive,
                           uint8_t* pbReceive);
ZnxStatus SPI_FlashOpen(SxnChan* psChan, SpiCtrl* psCtrl, uint32_t ulController, uint32_t ulSelectMask);
ZnxStatus SPI_FlashCmdWait(SpiCtrl* psCtrl, uint32_t ulTimeoutUs);
ZnxStatus SPI_FlashWriteStatus(SpiCtrl* psCtrl, uint8_t bValue);
ZnxStatus SPI_FlashReadData(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask,
                            uint32_t ulByteAddr, uint32_t ulCount, uint8_t* pbData);
ZnxStatus SPI_FlashErase(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask, uint32_t ulByteCount);
ZnxStatus SPI_FlashProgram(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask,
                           uint32_t ulByteCount, const uint8_t* pbImage);
ZnxStatus SPI_FlashVerify(SxnChan* psChan, uint32_t ulController, uint32_t ulSelectMask, uint32_t ulByteCount,
                          const uint8_t* pbImage);
// The secondary FPGA's revision word behind select mask 0x10 of a controller.
ZnxStatus SPI_SpartanReadRev(SxnChan* psChan, uint32_t ulController, uint32_t* puiRev);
ZnxStatus SXN_ReadStringFromSpi(SxnChan* psChan, const char* pszName, uint32_t ulByteAddr, uint32_t ulLimit,
                                char** ppszText, int lReport);
