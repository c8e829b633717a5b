// Weak stand-ins for the board's flash records and firmware update, so that channels open and
// serve their parameters on a build without the firmware part; its routines replace these at
// link time.
#include <initializer_list>

#include "sxn_channel.h"
#include "sxn_param_getset.h"

#define SXN_WEAK __attribute__((weak))

// A board whose flash holds no records: empty property texts, no revision to compare, no update.
SXN_WEAK ZnxStatus SXN_ReadProperties(SxnChan* psChan)
{
    SxnParamStore& s = psChan->sParams;
    for (char** pp : {&s.pszBoardProperties, &s.pszSerialNumber, &s.pszFlashDesign}) {
        if (*pp == nullptr && VHL_Calloc(reinterpret_cast<void**>(pp), 1) != ZNX_STATUS_OK)
            return ZNX_STATUS_NO_MEMORY;
    }
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_FirmwareRevisionCheck(SxnChan*, uint32_t)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_UpdateFirmware(SxnChan* psChan)
{
    return SXN_ParameterErrMssg(ZNX_REV_FW_FLASH, "SXN_ParameterSet", "(NOT Handled by this Library Module)",
                                psChan->psErrInfo);
}
