// Weak stand-ins for the hardware road (register shadow, board family, capture buffers and the
// acquisition engine), so that the control road links and runs on its own. The real routines
// of those parts replace them at link time.
#include "sxn_channel.h"
#include "sxn_family.h"
#include "sxn_param_getset.h"

#include <initializer_list>

#define SXN_WEAK __attribute__((weak))

SXN_WEAK ZnxStatus SXN_ChanRegistersCreate(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_ChanRegistersDestroy(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_L2R_Apply(SxnChan* psChan)
{
    // Without the register steps the values to apply are the requested ones.
    SxnParamStore& s = psChan->sParams;
    s.sToApply = s.sRequested;
    s.sToApply.ulForceApply |= s.sRequested.ulForceApply;
    s.sRequested.ulForceApply = 0;
    ZnxStatus st = SXN_SetSerialInfo(psChan);
    if (st != ZNX_STATUS_OK)
        return st;
    s.sToApply.ulForceApply = 0;
    s.sApplied = s.sToApply;
    psChan->sAcq.pvEventContext = reinterpret_cast<void*>(s.sApplied.ullEventContext);
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_RegistersCommit(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_ReadBack(SxnChan*)
{
    return ZNX_STATUS_OK;
}

SXN_WEAK ZnxStatus SXN_Specific_Open(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_Specific_Close(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_Specific_ParameterGet(SxnChan*, uint32_t, uint32_t*)
{
    return ZNX_STATUS_BAD_ARGUMENT;
}
SXN_WEAK ZnxStatus SXN_Specific_ParameterSet(SxnChan*, uint32_t, uint32_t*)
{
    return ZNX_STATUS_BAD_ARGUMENT;
}
SXN_WEAK bool SXN_Specific_IsCameraLink(SxnChan*)
{
    return true;
}

SXN_WEAK ZnxStatus SXN_ZhcBufferRingDestroy(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_DstPtrsVirtSet(SxnChan*, void*, ErrInfo*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_DstPtrsPhysSet(SxnChan*, void*, ErrInfo*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK void SXN_DstPtrsVirtFree(SxnChan*) {}
SXN_WEAK void SXN_DstPtrsPhysFree(SxnChan*) {}
SXN_WEAK ZnxStatus SXN_BufferProcessFree(SxnChan*)
{
    return ZNX_STATUS_OK;
}
SXN_WEAK void* SXN_ZhcBufferData(const ZHC_Buffer*)
{
    return nullptr;
}
SXN_WEAK uint64_t SXN_ZhcBufferContext(const ZHC_Buffer*)
{
    return 0;
}
SXN_WEAK const DvaEvent* SXN_ZhcBufferEvent(const ZHC_Buffer*)
{
    return nullptr;
}
SXN_WEAK uint64_t* SXN_ZhcBufferTimes(ZHC_Buffer*)
{
    return nullptr;
}
SXN_WEAK uint64_t SXN_ZhcBufferMetaAddress(const ZHC_Buffer*)
{
    return 0;
}

SXN_WEAK ZnxStatus SXN_AcquireStart(SxnChan*, uint32_t, ZnxEventCallback)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_AcquireStopAbort(SxnChan*, uint32_t ulOp)
{
    return (ulOp == ZNX_STOP || ulOp == ZNX_ABORT) ? ZNX_STATUS_OK : ZNX_STATUS_BAD_PARAMETER;
}
SXN_WEAK ZnxStatus SXN_AcquireCheckAnd(SxnChan*, uint32_t, uint32_t*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_AcquireEventHandlerSet(SxnChan* psChan, ZnxEventCallback pfnCallback)
{
    psChan->sAcq.pfnUserCallback = pfnCallback;
    return ZNX_STATUS_OK;
}
SXN_WEAK ZnxStatus SXN_AcquireZhcBufferGet(SxnChan*, ZHC_Buffer**)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_AcquireBufferRelease(SxnChan*, ZHC_Buffer*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_MakeBufferReady(SxnChan*, ZHC_Buffer*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_ZhcBufferFind(SxnChan*, void*, ZHC_Buffer** ppsBuffer)
{
    *ppsBuffer = nullptr;
    return ZNX_STATUS_NULL_POINTER;
}
SXN_WEAK ZnxStatus SXN_AcquireUnlock(SxnChan*, void*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_AcquireUserLock(SxnChan*, const SxnUserRegion*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_AcquireUserUnlock(SxnChan*, const SxnUserRegion*)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK ZnxStatus SXN_AcquireSoftwareTrigger(SxnChan*, uint32_t)
{
    return ZNX_STATUS_NOT_SUPPORTED;
}
SXN_WEAK void SXN_AcquireEvent(DVA_Drv*, DvaEvent*, void*) {}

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
