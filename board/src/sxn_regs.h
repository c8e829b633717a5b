// Register shadow of a channel, the logical-to-register pass, the commit and
// the read-back.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;
struct SxnSoftwareRegisters; // one per channel, created at open

// Creates the shadow; reads the firmware revision, clock period and filter
// kinds into the store.
ZnxStatus SXN_ChanRegistersCreate(SxnChan *psChan);
ZnxStatus SXN_ChanRegistersDestroy(SxnChan *psChan);
// Requested -> to apply -> registers -> mapped back -> applied, under the
// register lock; also applies the serial settings (SXN_SetSerialInfo) and takes
// over the event context.
ZnxStatus SXN_L2R_Apply(SxnChan *psChan);
// Writes the changed shadow words in the fixed order and submits them.
ZnxStatus SXN_RegistersCommit(SxnChan *psChan);
// Refreshes the read-back block of the parameter store from the board.
ZnxStatus SXN_ReadBack(SxnChan *psChan);
