// Board properties and serial number from flash, the firmware revision check at open and the
// firmware update on request. The channel's open, close and parameter code call these
// (declared with the channel: SXN_ReadProperties, SXN_FirmwareRevisionCheck, SXN_UpdateFirmware).
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;

// Where each board family keeps its records.
constexpr uint32_t kSxnPropertyWordXcf = 0x3F0000;
constexpr uint32_t kSxnSerialWordXcf = 0x3EFFE0;
constexpr uint32_t kSxnPropertyByteSpi = 0x3FF000;
constexpr uint32_t kSxnSerialByteSpi = 0x3FEFE0;
constexpr uint32_t kSxnPropertyLimit = 4132;
constexpr uint32_t kSxnSerialLimit = 16;

// Revision gates of the update.
constexpr uint32_t kSxnGateParallelUpdate = 0x0A1500;
constexpr uint32_t kSxnGateSpiUpdate = 0x010600;

ZnxStatus SXN_ReadPropertiesXcf(SxnChan* psChan);
ZnxStatus SXN_ReadPropertiesSpi(SxnChan* psChan);
