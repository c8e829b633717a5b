// The fixture producer's functions by number, and what its parts share: the status a test scripted
// for a function, and the answers about the control entry's buffer.
#pragma once

#include "GenTL.h"

#include <cstddef>

enum FunctionId {
    kGCGetInfo,
    kGCGetLastError,
    kGCInitLib,
    kGCCloseLib,
    kGCReadPort,
    kGCWritePort,
    kGCGetPortURL,
    kGCGetPortInfo,
    kGCRegisterEvent,
    kGCUnregisterEvent,
    kEventGetData,
    kEventGetDataInfo,
    kEventGetInfo,
    kEventFlush,
    kEventKill,
    kTLOpen,
    kTLClose,
    kTLGetInfo,
    kTLGetNumInterfaces,
    kTLGetInterfaceID,
    kTLGetInterfaceInfo,
    kTLOpenInterface,
    kTLUpdateInterfaceList,
    kIFClose,
    kIFGetInfo,
    kIFGetNumDevices,
    kIFGetDeviceID,
    kIFUpdateDeviceList,
    kIFGetDeviceInfo,
    kIFOpenDevice,
    kDevGetPort,
    kDevGetNumDataStreams,
    kDevGetDataStreamID,
    kDevOpenDataStream,
    kDevGetInfo,
    kDevClose,
    kDSAnnounceBuffer,
    kDSAllocAndAnnounceBuffer,
    kDSFlushQueue,
    kDSStartAcquisition,
    kDSStopAcquisition,
    kDSGetInfo,
    kDSGetBufferID,
    kDSClose,
    kDSRevokeBuffer,
    kDSQueueBuffer,
    kDSGetBufferInfo,
    kGCGetNumPortURLs,
    kGCGetPortURLInfo,
    kGCReadPortStacked,
    kGCWritePortStacked,
    kDSGetBufferChunkData,
    kFunctionCount
};

// The function's exported name.
const char* FixtureFunctionName(FunctionId id);
// The status a test scripted for the function (GC_ERR_SUCCESS unless set).
GenTL::GC_ERROR FixtureAnswer(FunctionId id);

// DSGetBufferInfo for the control entry's buffer; GC_ERR_INVALID_HANDLE for any other handle.
GenTL::GC_ERROR FixtureControlBufferInfo(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer,
                                         GenTL::BUFFER_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                         void* pBuffer, size_t* piSize);
