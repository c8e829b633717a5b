// Logical-to-register steps: tap-geometry mapping, the register steps that fill the shadow's
// wanted words from the values to apply, and the mapping back into the requested values.
#pragma once

#include <cstdint>

#include "vhl.h"

struct SxnChan;

ZnxStatus SXN_MapApiLogToHwLog(SxnChan* psChan);
ZnxStatus SXN_MapHwLogToApiLog(SxnChan* psChan);
// How a register pass runs: applied; or judged, working out the registers only, the buffers judged,
// not built or chained, the serial settings judged and the port left alone (a trial of values that are put
// back), either as the commit would run now or as it will once the channel's run has ended (a start's
// judgement: the engine's being busy does not count).
enum class SxnPass { Apply, Judge, JudgeOnceStopped };
ZnxStatus SXN_L2R_Misc(SxnChan* psChan, SxnPass ePass);
ZnxStatus SXN_L2R_Camera(SxnChan* psChan);
ZnxStatus SXN_L2R_DataPath(SxnChan* psChan);
ZnxStatus SXN_L2R_Interrupts(SxnChan* psChan);
ZnxStatus SXN_L2R_RoiAndSubSampling(SxnChan* psChan);
ZnxStatus SXN_L2R_Risc(SxnChan* psChan, SxnPass ePass);
ZnxStatus SXN_L2R_Io(SxnChan* psChan);
ZnxStatus SXN_L2R_IoMethodSet(SxnChan* psChan, uint32_t ulReg, uint32_t ulMethodWord);
ZnxStatus SXN_L2R_Trigger(SxnChan* psChan);
ZnxStatus SXN_UpdateFilterReg(SxnChan* psChan, uint64_t* pullFilterNs, bool bBypass, uint32_t ulKind,
                              const char* pszName, uint32_t* pulRegister);
ZnxStatus SXN_TriggerDelaySet(SxnChan* psChan, uint64_t* pullDelayNs, uint32_t ulMode, uint32_t ulEnableBit,
                              const char* pszName, uint32_t* pulRegister);
