// A loaded GenTL producer: its module, its 52 bound functions and its initialisation.
#pragma once

#include "GenTLLibraryBase.h"

#include <memory>
#include <string>

// Loading binds the producer's functions by name and calls GCInitLib; destruction calls GCCloseLib
// and unloads. A function the producer does not export answers GC_ERR_NOT_IMPLEMENTED.
class CGenTLLibrary final : public CGenTLLibraryv1_3Base {
public:
    // Throws std::runtime_error when the file cannot be loaded or lacks GCCloseLib, and the
    // exception class of GCInitLib's status when initialising fails; the module is unloaded then.
    explicit CGenTLLibrary(const std::wstring& path);
    ~CGenTLLibrary() override;
    CGenTLLibrary(const CGenTLLibrary&) = delete;
    CGenTLLibrary& operator=(const CGenTLLibrary&) = delete;

    // The path as narrow text (UTF-8): the name every error message shows in square brackets.
    const std::string& GetName() const override;
    const std::wstring& GetPath() const override;

    GenTL::GC_ERROR GCGetInfo(GenTL::TL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType, void* pBuffer,
                              size_t* piSize) override;
    GenTL::GC_ERROR GCGetLastError(GenTL::GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) override;
    GenTL::GC_ERROR GCInitLib() override;
    GenTL::GC_ERROR GCCloseLib() override;
    GenTL::GC_ERROR GCReadPort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                               size_t* piSize) override;
    GenTL::GC_ERROR GCWritePort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                size_t* piSize) override;
    GenTL::GC_ERROR GCGetPortURL(GenTL::PORT_HANDLE hPort, char* sURL, size_t* piSize) override;
    GenTL::GC_ERROR GCGetPortInfo(GenTL::PORT_HANDLE hPort, GenTL::PORT_INFO_CMD iInfoCmd,
                                  GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR GCRegisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc, GenTL::EVENT_TYPE iEventID,
                                    GenTL::EVENT_HANDLE* phEvent) override;
    GenTL::GC_ERROR GCUnregisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc, GenTL::EVENT_TYPE iEventID) override;
    GenTL::GC_ERROR EventGetData(GenTL::EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                 uint64_t iTimeout) override;
    GenTL::GC_ERROR EventGetDataInfo(GenTL::EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                                     GenTL::EVENT_DATA_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                     void* pOutBuffer, size_t* piOutSize) override;
    GenTL::GC_ERROR EventGetInfo(GenTL::EVENT_HANDLE hEvent, GenTL::EVENT_INFO_CMD iInfoCmd,
                                 GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR EventFlush(GenTL::EVENT_HANDLE hEvent) override;
    GenTL::GC_ERROR EventKill(GenTL::EVENT_HANDLE hEvent) override;
    GenTL::GC_ERROR TLOpen(GenTL::TL_HANDLE* phTL) override;
    GenTL::GC_ERROR TLClose(GenTL::TL_HANDLE hTL) override;
    GenTL::GC_ERROR TLGetInfo(GenTL::TL_HANDLE hTL, GenTL::TL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                              void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR TLGetNumInterfaces(GenTL::TL_HANDLE hTL, uint32_t* piNumIfaces) override;
    GenTL::GC_ERROR TLGetInterfaceID(GenTL::TL_HANDLE hTL, uint32_t iIndex, char* sID,
                                     size_t* piSize) override;
    GenTL::GC_ERROR TLGetInterfaceInfo(GenTL::TL_HANDLE hTL, const char* sIfaceID,
                                       GenTL::INTERFACE_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                       void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR TLOpenInterface(GenTL::TL_HANDLE hTL, const char* sIfaceID,
                                    GenTL::IF_HANDLE* phIface) override;
    GenTL::GC_ERROR TLUpdateInterfaceList(GenTL::TL_HANDLE hTL, GenTL::bool8_t* pbChanged,
                                          uint64_t iTimeout) override;
    GenTL::GC_ERROR IFClose(GenTL::IF_HANDLE hIface) override;
    GenTL::GC_ERROR IFGetInfo(GenTL::IF_HANDLE hIface, GenTL::INTERFACE_INFO_CMD iInfoCmd,
                              GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR IFGetNumDevices(GenTL::IF_HANDLE hIface, uint32_t* piNumDevices) override;
    GenTL::GC_ERROR IFGetDeviceID(GenTL::IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                  size_t* piSize) override;
    GenTL::GC_ERROR IFUpdateDeviceList(GenTL::IF_HANDLE hIface, GenTL::bool8_t* pbChanged,
                                       uint64_t iTimeout) override;
    GenTL::GC_ERROR IFGetDeviceInfo(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                    GenTL::DEVICE_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                    void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR IFOpenDevice(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                 GenTL::DEVICE_ACCESS_FLAGS iOpenFlag, GenTL::DEV_HANDLE* phDevice) override;
    GenTL::GC_ERROR DevGetPort(GenTL::DEV_HANDLE hDevice, GenTL::PORT_HANDLE* phRemoteDevice) override;
    GenTL::GC_ERROR DevGetNumDataStreams(GenTL::DEV_HANDLE hDevice, uint32_t* piNumDataStreams) override;
    GenTL::GC_ERROR DevGetDataStreamID(GenTL::DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                       size_t* piSize) override;
    GenTL::GC_ERROR DevOpenDataStream(GenTL::DEV_HANDLE hDevice, const char* sDataStreamID,
                                      GenTL::DS_HANDLE* phDataStream) override;
    GenTL::GC_ERROR DevGetInfo(GenTL::DEV_HANDLE hDevice, GenTL::DEVICE_INFO_CMD iInfoCmd,
                               GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR DevClose(GenTL::DEV_HANDLE hDevice) override;
    GenTL::GC_ERROR DSAnnounceBuffer(GenTL::DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                     void* pPrivate, GenTL::BUFFER_HANDLE* phBuffer) override;
    GenTL::GC_ERROR DSAllocAndAnnounceBuffer(GenTL::DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                             GenTL::BUFFER_HANDLE* phBuffer) override;
    GenTL::GC_ERROR DSFlushQueue(GenTL::DS_HANDLE hDataStream, GenTL::ACQ_QUEUE_TYPE iOperation) override;
    GenTL::GC_ERROR DSStartAcquisition(GenTL::DS_HANDLE hDataStream, GenTL::ACQ_START_FLAGS iStartFlags,
                                       uint64_t iNumToAcquire) override;
    GenTL::GC_ERROR DSStopAcquisition(GenTL::DS_HANDLE hDataStream,
                                      GenTL::ACQ_STOP_FLAGS iStopFlags) override;
    GenTL::GC_ERROR DSGetInfo(GenTL::DS_HANDLE hDataStream, GenTL::STREAM_INFO_CMD iInfoCmd,
                              GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR DSGetBufferID(GenTL::DS_HANDLE hDataStream, uint32_t iIndex,
                                  GenTL::BUFFER_HANDLE* phBuffer) override;
    GenTL::GC_ERROR DSClose(GenTL::DS_HANDLE hDataStream) override;
    GenTL::GC_ERROR DSRevokeBuffer(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer,
                                   void** ppBuffer, void** ppPrivate) override;
    GenTL::GC_ERROR DSQueueBuffer(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer) override;
    GenTL::GC_ERROR DSGetBufferInfo(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer,
                                    GenTL::BUFFER_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                    void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR GCGetNumPortURLs(GenTL::PORT_HANDLE hPort, uint32_t* piNumURLs) override;
    GenTL::GC_ERROR GCGetPortURLInfo(GenTL::PORT_HANDLE hPort, uint32_t iURLIndex,
                                     GenTL::URL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                     void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR GCReadPortStacked(GenTL::PORT_HANDLE hPort, GenTL::PORT_REGISTER_STACK_ENTRY* pEntries,
                                      size_t* piNumEntries) override;
    GenTL::GC_ERROR GCWritePortStacked(GenTL::PORT_HANDLE hPort, GenTL::PORT_REGISTER_STACK_ENTRY* pEntries,
                                       size_t* piNumEntries) override;
    GenTL::GC_ERROR DSGetBufferChunkData(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer,
                                         GenTL::SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) override;

    class CImpl;

private:
    std::shared_ptr<CImpl> m_d;
};
