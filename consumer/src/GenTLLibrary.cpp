// GenTL producer loading: dlopen, binding by name, GCInitLib, and the forwarding operations.
#include "GenTLLibrary.h"

#include "CheckGenTLCall.h"
#include "WideText.h"

#include <dlfcn.h>

#include <stdexcept>

#define GENTL_FUNCTIONS(X)                                                                                   \
    X(GCGetInfo)                                                                                             \
    X(GCGetLastError)                                                                                        \
    X(GCInitLib)                                                                                             \
    X(GCCloseLib)                                                                                            \
    X(GCReadPort)                                                                                            \
    X(GCWritePort)                                                                                           \
    X(GCGetPortURL)                                                                                          \
    X(GCGetPortInfo)                                                                                         \
    X(GCGetNumPortURLs)                                                                                      \
    X(GCGetPortURLInfo)                                                                                      \
    X(GCReadPortStacked)                                                                                     \
    X(GCWritePortStacked)                                                                                    \
    X(GCRegisterEvent)                                                                                       \
    X(GCUnregisterEvent)                                                                                     \
    X(EventGetData)                                                                                          \
    X(EventGetDataInfo)                                                                                      \
    X(EventGetInfo)                                                                                          \
    X(EventFlush)                                                                                            \
    X(EventKill)                                                                                             \
    X(TLOpen)                                                                                                \
    X(TLClose)                                                                                               \
    X(TLGetInfo)                                                                                             \
    X(TLGetNumInterfaces)                                                                                    \
    X(TLGetInterfaceID)                                                                                      \
    X(TLGetInterfaceInfo)                                                                                    \
    X(TLOpenInterface)                                                                                       \
    X(TLUpdateInterfaceList)                                                                                 \
    X(IFClose)                                                                                               \
    X(IFGetInfo)                                                                                             \
    X(IFGetNumDevices)                                                                                       \
    X(IFGetDeviceID)                                                                                         \
    X(IFUpdateDeviceList)                                                                                    \
    X(IFGetDeviceInfo)                                                                                       \
    X(IFOpenDevice)                                                                                          \
    X(DevGetPort)                                                                                            \
    X(DevGetNumDataStreams)                                                                                  \
    X(DevGetDataStreamID)                                                                                    \
    X(DevOpenDataStream)                                                                                     \
    X(DevGetInfo)                                                                                            \
    X(DevClose)                                                                                              \
    X(DSAnnounceBuffer)                                                                                      \
    X(DSAllocAndAnnounceBuffer)                                                                              \
    X(DSFlushQueue)                                                                                          \
    X(DSStartAcquisition)                                                                                    \
    X(DSStopAcquisition)                                                                                     \
    X(DSGetInfo)                                                                                             \
    X(DSGetBufferID)                                                                                         \
    X(DSClose)                                                                                               \
    X(DSRevokeBuffer)                                                                                        \
    X(DSQueueBuffer)                                                                                         \
    X(DSGetBufferInfo)                                                                                       \
    X(DSGetBufferChunkData)

namespace {

// Stand-in for a function the producer does not export: the standard answer, never a call through
// an empty pointer.
template <class... Args> GenTL::GC_ERROR NotImplemented(Args...)
{
    return GenTL::GC_ERR_NOT_IMPLEMENTED;
}

template <class... Args> void SetNotImplemented(GenTL::GC_ERROR (*&function)(Args...))
{
    function = &NotImplemented<Args...>;
}

// The loaded module; unloaded with its owner, also when construction fails half-way.
class Module {
public:
    Module() = default;
    ~Module() { Unload(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void Load(const std::string& path)
    {
        // RTLD_LOCAL: two producers' same-named exports never bind to each other.
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    void Unload()
    {
        if (m_handle)
            ::dlclose(m_handle);
        m_handle = nullptr;
    }
    void* Handle() const { return m_handle; }

private:
    void* m_handle = nullptr;
};

struct FunctionTable {
#define GENTL_MEMBER(name) GenTL::P##name name = nullptr;
    GENTL_FUNCTIONS(GENTL_MEMBER)
#undef GENTL_MEMBER
};

} // namespace

class CGenTLLibrary::CImpl {
public:
    explicit CImpl(const std::wstring& path) : path(path), name(NarrowText(path))
    {
        module.Load(name);
        if (!module.Handle()) {
            const char* error = ::dlerror();
            if (error)
                throw std::runtime_error("Error loading " + name + ".\n" + error);
        }
        Bind();
    }
    ~CImpl() { functions = FunctionTable(); }

    Module module;
    std::wstring path;
    std::string name;
    FunctionTable functions;

private:
    void Bind()
    {
        if (!module.Handle())
            throw std::runtime_error("Failed to get function pointers: DLL not loaded.");
        bool hasCloseLib = false;
#define GENTL_BIND(fn)                                                                                       \
    if (void* symbol = ::dlsym(module.Handle(), #fn)) {                                                      \
        functions.fn = reinterpret_cast<GenTL::P##fn>(symbol);                                               \
        hasCloseLib = hasCloseLib || std::string(#fn) == "GCCloseLib";                                       \
    } else {                                                                                                 \
        SetNotImplemented(functions.fn);                                                                     \
    }
        GENTL_FUNCTIONS(GENTL_BIND)
#undef GENTL_BIND
        if (!hasCloseLib)
            throw std::runtime_error("Failed to retrieve function pointers for " + name + " Producer.");
    }
};

CGenTLLibrary::CGenTLLibrary(const std::wstring& path) : m_d(std::make_shared<CImpl>(path))
{
    GenTL::GC_ERROR status = m_d->functions.GCInitLib();
    // On failure the exception leaves the constructor and m_d's release unloads the module
    // without GCCloseLib.
    CheckGenTLCall(status, *this, "Failed initialising GenTL Transport Layer: " + GetName(), "GCInitLib()",
                   "CGenTLLibrary::CGenTLLibrary");
}

CGenTLLibrary::~CGenTLLibrary()
{
    m_d->functions.GCCloseLib();
}

const std::string& CGenTLLibrary::GetName() const
{
    return m_d->name;
}
const std::wstring& CGenTLLibrary::GetPath() const
{
    return m_d->path;
}

GenTL::GC_ERROR CGenTLLibrary::GCGetInfo(GenTL::TL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                         void* pBuffer, size_t* piSize)
{
    return m_d->functions.GCGetInfo(iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCGetLastError(GenTL::GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    return m_d->functions.GCGetLastError(piErrorCode, sErrText, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCInitLib()
{
    return m_d->functions.GCInitLib();
}

GenTL::GC_ERROR CGenTLLibrary::GCCloseLib()
{
    return m_d->functions.GCCloseLib();
}

GenTL::GC_ERROR CGenTLLibrary::GCReadPort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                                          size_t* piSize)
{
    return m_d->functions.GCReadPort(hPort, iAddress, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCWritePort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                           size_t* piSize)
{
    return m_d->functions.GCWritePort(hPort, iAddress, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCGetPortURL(GenTL::PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    return m_d->functions.GCGetPortURL(hPort, sURL, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCGetPortInfo(GenTL::PORT_HANDLE hPort, GenTL::PORT_INFO_CMD iInfoCmd,
                                             GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.GCGetPortInfo(hPort, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCRegisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc, GenTL::EVENT_TYPE iEventID,
                                               GenTL::EVENT_HANDLE* phEvent)
{
    return m_d->functions.GCRegisterEvent(hEventSrc, iEventID, phEvent);
}

GenTL::GC_ERROR CGenTLLibrary::GCUnregisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc, GenTL::EVENT_TYPE iEventID)
{
    return m_d->functions.GCUnregisterEvent(hEventSrc, iEventID);
}

GenTL::GC_ERROR CGenTLLibrary::EventGetData(GenTL::EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                            uint64_t iTimeout)
{
    return m_d->functions.EventGetData(hEvent, pBuffer, piSize, iTimeout);
}

GenTL::GC_ERROR CGenTLLibrary::EventGetDataInfo(GenTL::EVENT_HANDLE hEvent, const void* pInBuffer,
                                                size_t iInSize, GenTL::EVENT_DATA_INFO_CMD iInfoCmd,
                                                GenTL::INFO_DATATYPE* piType, void* pOutBuffer,
                                                size_t* piOutSize)
{
    return m_d->functions.EventGetDataInfo(hEvent, pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer,
                                           piOutSize);
}

GenTL::GC_ERROR CGenTLLibrary::EventGetInfo(GenTL::EVENT_HANDLE hEvent, GenTL::EVENT_INFO_CMD iInfoCmd,
                                            GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.EventGetInfo(hEvent, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::EventFlush(GenTL::EVENT_HANDLE hEvent)
{
    return m_d->functions.EventFlush(hEvent);
}

GenTL::GC_ERROR CGenTLLibrary::EventKill(GenTL::EVENT_HANDLE hEvent)
{
    return m_d->functions.EventKill(hEvent);
}

GenTL::GC_ERROR CGenTLLibrary::TLOpen(GenTL::TL_HANDLE* phTL)
{
    return m_d->functions.TLOpen(phTL);
}

GenTL::GC_ERROR CGenTLLibrary::TLClose(GenTL::TL_HANDLE hTL)
{
    return m_d->functions.TLClose(hTL);
}

GenTL::GC_ERROR CGenTLLibrary::TLGetInfo(GenTL::TL_HANDLE hTL, GenTL::TL_INFO_CMD iInfoCmd,
                                         GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.TLGetInfo(hTL, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::TLGetNumInterfaces(GenTL::TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return m_d->functions.TLGetNumInterfaces(hTL, piNumIfaces);
}

GenTL::GC_ERROR CGenTLLibrary::TLGetInterfaceID(GenTL::TL_HANDLE hTL, uint32_t iIndex, char* sID,
                                                size_t* piSize)
{
    return m_d->functions.TLGetInterfaceID(hTL, iIndex, sID, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::TLGetInterfaceInfo(GenTL::TL_HANDLE hTL, const char* sIfaceID,
                                                  GenTL::INTERFACE_INFO_CMD iInfoCmd,
                                                  GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.TLGetInterfaceInfo(hTL, sIfaceID, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::TLOpenInterface(GenTL::TL_HANDLE hTL, const char* sIfaceID,
                                               GenTL::IF_HANDLE* phIface)
{
    return m_d->functions.TLOpenInterface(hTL, sIfaceID, phIface);
}

GenTL::GC_ERROR CGenTLLibrary::TLUpdateInterfaceList(GenTL::TL_HANDLE hTL, GenTL::bool8_t* pbChanged,
                                                     uint64_t iTimeout)
{
    return m_d->functions.TLUpdateInterfaceList(hTL, pbChanged, iTimeout);
}

GenTL::GC_ERROR CGenTLLibrary::IFClose(GenTL::IF_HANDLE hIface)
{
    return m_d->functions.IFClose(hIface);
}

GenTL::GC_ERROR CGenTLLibrary::IFGetInfo(GenTL::IF_HANDLE hIface, GenTL::INTERFACE_INFO_CMD iInfoCmd,
                                         GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.IFGetInfo(hIface, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::IFGetNumDevices(GenTL::IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return m_d->functions.IFGetNumDevices(hIface, piNumDevices);
}

GenTL::GC_ERROR CGenTLLibrary::IFGetDeviceID(GenTL::IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                             size_t* piSize)
{
    return m_d->functions.IFGetDeviceID(hIface, iIndex, sIDeviceID, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::IFUpdateDeviceList(GenTL::IF_HANDLE hIface, GenTL::bool8_t* pbChanged,
                                                  uint64_t iTimeout)
{
    return m_d->functions.IFUpdateDeviceList(hIface, pbChanged, iTimeout);
}

GenTL::GC_ERROR CGenTLLibrary::IFGetDeviceInfo(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                               GenTL::DEVICE_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                               void* pBuffer, size_t* piSize)
{
    return m_d->functions.IFGetDeviceInfo(hIface, sDeviceID, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::IFOpenDevice(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                            GenTL::DEVICE_ACCESS_FLAGS iOpenFlag, GenTL::DEV_HANDLE* phDevice)
{
    return m_d->functions.IFOpenDevice(hIface, sDeviceID, iOpenFlag, phDevice);
}

GenTL::GC_ERROR CGenTLLibrary::DevGetPort(GenTL::DEV_HANDLE hDevice, GenTL::PORT_HANDLE* phRemoteDevice)
{
    return m_d->functions.DevGetPort(hDevice, phRemoteDevice);
}

GenTL::GC_ERROR CGenTLLibrary::DevGetNumDataStreams(GenTL::DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    return m_d->functions.DevGetNumDataStreams(hDevice, piNumDataStreams);
}

GenTL::GC_ERROR CGenTLLibrary::DevGetDataStreamID(GenTL::DEV_HANDLE hDevice, uint32_t iIndex,
                                                  char* sDataStreamID, size_t* piSize)
{
    return m_d->functions.DevGetDataStreamID(hDevice, iIndex, sDataStreamID, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::DevOpenDataStream(GenTL::DEV_HANDLE hDevice, const char* sDataStreamID,
                                                 GenTL::DS_HANDLE* phDataStream)
{
    return m_d->functions.DevOpenDataStream(hDevice, sDataStreamID, phDataStream);
}

GenTL::GC_ERROR CGenTLLibrary::DevGetInfo(GenTL::DEV_HANDLE hDevice, GenTL::DEVICE_INFO_CMD iInfoCmd,
                                          GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.DevGetInfo(hDevice, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::DevClose(GenTL::DEV_HANDLE hDevice)
{
    return m_d->functions.DevClose(hDevice);
}

GenTL::GC_ERROR CGenTLLibrary::DSAnnounceBuffer(GenTL::DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                                void* pPrivate, GenTL::BUFFER_HANDLE* phBuffer)
{
    return m_d->functions.DSAnnounceBuffer(hDataStream, pBuffer, iSize, pPrivate, phBuffer);
}

GenTL::GC_ERROR CGenTLLibrary::DSAllocAndAnnounceBuffer(GenTL::DS_HANDLE hDataStream, size_t iSize,
                                                        void* pPrivate, GenTL::BUFFER_HANDLE* phBuffer)
{
    return m_d->functions.DSAllocAndAnnounceBuffer(hDataStream, iSize, pPrivate, phBuffer);
}

GenTL::GC_ERROR CGenTLLibrary::DSFlushQueue(GenTL::DS_HANDLE hDataStream, GenTL::ACQ_QUEUE_TYPE iOperation)
{
    return m_d->functions.DSFlushQueue(hDataStream, iOperation);
}

GenTL::GC_ERROR CGenTLLibrary::DSStartAcquisition(GenTL::DS_HANDLE hDataStream,
                                                  GenTL::ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)
{
    return m_d->functions.DSStartAcquisition(hDataStream, iStartFlags, iNumToAcquire);
}

GenTL::GC_ERROR CGenTLLibrary::DSStopAcquisition(GenTL::DS_HANDLE hDataStream,
                                                 GenTL::ACQ_STOP_FLAGS iStopFlags)
{
    return m_d->functions.DSStopAcquisition(hDataStream, iStopFlags);
}

GenTL::GC_ERROR CGenTLLibrary::DSGetInfo(GenTL::DS_HANDLE hDataStream, GenTL::STREAM_INFO_CMD iInfoCmd,
                                         GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->functions.DSGetInfo(hDataStream, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::DSGetBufferID(GenTL::DS_HANDLE hDataStream, uint32_t iIndex,
                                             GenTL::BUFFER_HANDLE* phBuffer)
{
    return m_d->functions.DSGetBufferID(hDataStream, iIndex, phBuffer);
}

GenTL::GC_ERROR CGenTLLibrary::DSClose(GenTL::DS_HANDLE hDataStream)
{
    return m_d->functions.DSClose(hDataStream);
}

GenTL::GC_ERROR CGenTLLibrary::DSRevokeBuffer(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer,
                                              void** ppBuffer, void** ppPrivate)
{
    return m_d->functions.DSRevokeBuffer(hDataStream, hBuffer, ppBuffer, ppPrivate);
}

GenTL::GC_ERROR CGenTLLibrary::DSQueueBuffer(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer)
{
    return m_d->functions.DSQueueBuffer(hDataStream, hBuffer);
}

GenTL::GC_ERROR CGenTLLibrary::DSGetBufferInfo(GenTL::DS_HANDLE hDataStream, GenTL::BUFFER_HANDLE hBuffer,
                                               GenTL::BUFFER_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                               void* pBuffer, size_t* piSize)
{
    return m_d->functions.DSGetBufferInfo(hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCGetNumPortURLs(GenTL::PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    return m_d->functions.GCGetNumPortURLs(hPort, piNumURLs);
}

GenTL::GC_ERROR CGenTLLibrary::GCGetPortURLInfo(GenTL::PORT_HANDLE hPort, uint32_t iURLIndex,
                                                GenTL::URL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                                void* pBuffer, size_t* piSize)
{
    return m_d->functions.GCGetPortURLInfo(hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize);
}

GenTL::GC_ERROR CGenTLLibrary::GCReadPortStacked(GenTL::PORT_HANDLE hPort,
                                                 GenTL::PORT_REGISTER_STACK_ENTRY* pEntries,
                                                 size_t* piNumEntries)
{
    return m_d->functions.GCReadPortStacked(hPort, pEntries, piNumEntries);
}

GenTL::GC_ERROR CGenTLLibrary::GCWritePortStacked(GenTL::PORT_HANDLE hPort,
                                                  GenTL::PORT_REGISTER_STACK_ENTRY* pEntries,
                                                  size_t* piNumEntries)
{
    return m_d->functions.GCWritePortStacked(hPort, pEntries, piNumEntries);
}

GenTL::GC_ERROR CGenTLLibrary::DSGetBufferChunkData(GenTL::DS_HANDLE hDataStream,
                                                    GenTL::BUFFER_HANDLE hBuffer,
                                                    GenTL::SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks)
{
    return m_d->functions.DSGetBufferChunkData(hDataStream, hBuffer, pChunkData, piNumChunks);
}
