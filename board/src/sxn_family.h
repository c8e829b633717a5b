// Board-family rules: PCI identities, open and close steps, the Camera Link input configuration,
// destination formats the family lacks, parameters served by the family, properties.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct ErrInfo;

// PCI identity of a channel: channel number, vendor, device, revision, subsystem vendor, subsystem.
ZnxStatus SXN_PciIdToClMaxBitCount(const uint32_t aulId[6], uint32_t* pulBits, ErrInfo* psErrInfo);
ZnxStatus SXN_PciIdToSiblingCount(const uint32_t aulId[6], uint32_t* pulCount, ErrInfo* psErrInfo);
ZnxStatus SXN_PciIdToBoardChannelsPerSpartan(const uint32_t aulId[6], uint32_t* pulCount);
ZnxStatus SXN_SpartanRevisionCheck(SxnChan* psChan);

ZnxStatus SXN_Specific_Open(SxnChan* psChan);
ZnxStatus SXN_Specific_Close(SxnChan* psChan);
ZnxStatus SXN_Specific_L2R(SxnChan* psChan);
ZnxStatus SXN_Specific_DstFormatSupported(SxnChan* psChan);
// 2 = not handled by the family.
ZnxStatus SXN_Specific_ParameterGet(SxnChan* psChan, uint32_t ulParam, uint32_t* pulValue);
ZnxStatus SXN_Specific_ParameterSet(SxnChan* psChan, uint32_t ulParam, uint32_t* pulValue);
ZnxStatus SXN_Specific_Io24VGet(SxnChan* psChan, uint32_t ulParam, uint32_t* pulValue);
ZnxStatus SXN_Specific_Io24VSet(SxnChan* psChan, uint32_t ulParam, uint32_t* pulValue);
ZnxStatus SXN_Specific_SoftwareTrigger(SxnChan* psChan);
ZnxStatus SXN_BoardInfoStage(SxnChan* psChan);
bool SXN_Specific_IsIoBoard(SxnChan* psChan);
bool SXN_Specific_IsCameraLink(SxnChan* psChan);
bool SXN_Specific_HasTestPattern(SxnChan* psChan);
bool SXN_Specific_FlashRevisionGate(SxnChan* psChan);
bool SXN_Specific_ChannelValid(SxnChan* psChan, uint32_t ulChannel);
bool SXN_Specific_TriggerFilterBypass(SxnChan* psChan);
ZnxStatus SXN_PropertyGet(SxnChan* psChan, char* pszValue, uint64_t ullSize, const char* pszName);
