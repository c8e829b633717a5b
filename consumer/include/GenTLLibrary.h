// A loaded GenTL producer: its module, its 52 bound functions and its initialisation.
#pragma once

#include "GenTLFunctionTable.h"
#include "GenTLLibraryBase.h"
#include "ProducerCallWatch.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Loading binds the producer's functions by name and calls GCInitLib; destruction calls GCCloseLib
// and unloads. A function the producer does not export answers GC_ERR_NOT_IMPLEMENTED.
class CGenTLLibrary final : public CGenTLLibraryv1_3Base {
public:
    // Throws std::runtime_error when the file cannot be loaded or lacks GCCloseLib, and the
    // exception class of GCInitLib's status when initialising fails; the module is unloaded then.
    explicit CGenTLLibrary(const std::wstring& path);
    // The image and event classes hold the library by shared_ptr, so this runs when the last of
    // them lets go, on whichever thread that happens. Handles obtained from the producer mean
    // nothing afterwards: whoever uses one needs a reference to the library for as long.
    ~CGenTLLibrary() override;
    // A copy would share the record through m_d and leave two objects answering for one
    // initialisation and one unload. Declaring the copy operations also means that no move
    // operations are generated, so the library is handed around by pointer.
    CGenTLLibrary(const CGenTLLibrary&) = delete;
    CGenTLLibrary& operator=(const CGenTLLibrary&) = delete;

    // The path as narrow text (UTF-8): the name every error message shows in square brackets.
    const std::string& GetName() const override;
    // The wide form of the path, as against the UTF-8 text of GetName. The record holds the
    // string, so a caller that needs it beyond the library's life has to copy it.
    const std::wstring& GetPath() const override;

    // Producers are loaded and unloaded one at a time, under this lock. The last reference to a
    // producer may go on any thread (the event thread of an engine that ended there, a listener
    // thread that outlived the manager it served); the loader orders that unload before the next
    // load with a lock of its own, which race detectors do not see, so a producer reloaded at the
    // same address would look to them as if its initialisers raced with the old instance's last
    // users. Whoever else in the process loads or unloads a producer module (a test keeping its
    // own reference to one) does it under this lock too. Recursive, because a producer's
    // initialiser may itself load another producer.
    static std::recursive_mutex& ModuleLoadLock();
    // How many producer modules the process has loaded so far.
    static uint64_t LoadsSoFar();

    // The information queries share one protocol: with a null pBuffer the producer writes the
    // needed size to piSize; with a buffer, piSize goes in as its capacity and comes back as the
    // bytes written. Text counts its terminating zero, so "Dev0" needs 5 bytes. piType receives
    // the data type of the answer.
    GenTL::GC_ERROR GCGetInfo(GenTL::TL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType, void* pBuffer,
                              size_t* piSize) override;
    // The producer keeps the last error per thread, so ask on the thread whose call failed and
    // before making another producer call there. The other operations hand back the bare status
    // and do not fetch this text themselves.
    GenTL::GC_ERROR GCGetLastError(GenTL::GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) override;
    // The constructor has already made this call. Nothing in the forwarder counts initialisations,
    // so a further call goes straight to the producer and returns the producer's own verdict.
    GenTL::GC_ERROR GCInitLib() override;
    // Ends the producer's initialisation but leaves the module loaded and the function table
    // filled. The forwarder records nothing, so later operations still enter the producer and get
    // whatever status it gives.
    GenTL::GC_ERROR GCCloseLib() override;
    // piSize goes in as the number of bytes wanted and comes back as the number read, so a caller
    // that reuses the variable in a loop must set it again before each read.
    GenTL::GC_ERROR GCReadPort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                               size_t* piSize) override;
    // As with reading, piSize is both the number of bytes to write and, on return, the number
    // written.
    GenTL::GC_ERROR GCWritePort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                size_t* piSize) override;
    GenTL::GC_ERROR GCGetPortURL(GenTL::PORT_HANDLE hPort, char* sURL, size_t* piSize) override;
    GenTL::GC_ERROR GCGetPortInfo(GenTL::PORT_HANDLE hPort, GenTL::PORT_INFO_CMD iInfoCmd,
                                  GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    // An event type can be registered once per module at a time; the producer refuses a second
    // registration until the first is undone. The handle returned serves the Event functions,
    // while unregistering takes the module handle and the type again.
    GenTL::GC_ERROR GCRegisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc, GenTL::EVENT_TYPE iEventID,
                                    GenTL::EVENT_HANDLE* phEvent) override;
    GenTL::GC_ERROR GCUnregisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc, GenTL::EVENT_TYPE iEventID) override;
    // Blocks the calling thread for up to iTimeout milliseconds. A timeout and a kill come back as
    // statuses, not as exceptions, so a loop on this call has to tell them from real failures.
    // piSize must hold the buffer's capacity before each call, as the producer overwrites it with
    // the size delivered.
    GenTL::GC_ERROR EventGetData(GenTL::EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                 uint64_t iTimeout) override;
    // Interprets a record that EventGetData has already delivered: pInBuffer and iInSize are that
    // record and its delivered size, not the capacity of the buffer it lies in.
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
    // The interface count and the indices refer to the list as of the last update, so call this
    // before TLGetNumInterfaces and do not carry an index across another update.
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
    // sDeviceID is the text that IFGetDeviceID returned for an index. The handle written to
    // phDevice belongs to the caller, who gives it back with DevClose before closing the
    // interface.
    GenTL::GC_ERROR IFOpenDevice(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                 GenTL::DEVICE_ACCESS_FLAGS iOpenFlag, GenTL::DEV_HANDLE* phDevice) override;
    // The port is part of the open device and has no close function of its own: it becomes invalid
    // with DevClose, so port reads and writes must have ended by then.
    GenTL::GC_ERROR DevGetPort(GenTL::DEV_HANDLE hDevice, GenTL::PORT_HANDLE* phRemoteDevice) override;
    GenTL::GC_ERROR DevGetNumDataStreams(GenTL::DEV_HANDLE hDevice, uint32_t* piNumDataStreams) override;
    GenTL::GC_ERROR DevGetDataStreamID(GenTL::DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                       size_t* piSize) override;
    GenTL::GC_ERROR DevOpenDataStream(GenTL::DEV_HANDLE hDevice, const char* sDataStreamID,
                                      GenTL::DS_HANDLE* phDataStream) override;
    GenTL::GC_ERROR DevGetInfo(GenTL::DEV_HANDLE hDevice, GenTL::DEVICE_INFO_CMD iInfoCmd,
                               GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    GenTL::GC_ERROR DevClose(GenTL::DEV_HANDLE hDevice) override;
    // The memory stays the caller's: it has to remain allocated until the buffer is revoked, since
    // the producer writes into it. pPrivate is handed back unchanged with the buffer, which lets a
    // caller find its own record for it.
    GenTL::GC_ERROR DSAnnounceBuffer(GenTL::DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                     void* pPrivate, GenTL::BUFFER_HANDLE* phBuffer) override;
    // Here the producer allocates the memory and frees it on revocation, so pointers into the
    // pixels must not be used after that.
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
    // A buffer still in a queue cannot be revoked, so flush the queues first. ppBuffer returns the
    // caller's memory for an announced buffer and null for one the producer allocated, which tells
    // the caller whether there is anything to free.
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

    // Declared here and defined below the class: the shared_ptr member is content with the bare
    // declaration, while the inline operations need the complete type and so have to follow it.
    class CImpl;

private:
    // The operations use this pointer without taking a reference of their own, so during a call it
    // is the caller's hold on the library that keeps the producer's code loaded.
    std::shared_ptr<CImpl> m_d;
};

// The implementation record: the module, the path, the name and the bound functions. The
// forwarding operations below are inline, so that a caller holding the library by its own type
// makes one indirect call into the producer (the image path calls them for every buffer).
class CGenTLLibrary::CImpl {
public:
    // If this throws, the destructor below does not run, but members already constructed are
    // destroyed, and that is what closes a module loaded before the failure.
    explicit CImpl(const std::wstring& path);
    // The body runs before the members are destroyed, so the module is still loaded and its
    // functions can still be called within it.
    ~CImpl();
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    // Needed because the module handle is held as a void pointer, which the default deleter cannot
    // delete. unique_ptr does not call it for a null handle, so a load that failed has nothing to
    // close.
    struct ModuleCloser {
        void operator()(void* module) const;
    };

    // One call into the producer. An exception escaping it may be of the producer's own type, whose
    // type information, text and destructor live in the producer's module; whoever handles it may do so
    // after that module is gone (the caller's last reference to the library is released as the exception
    // passes). It is turned into a std::runtime_error of its text here, while this record keeps the
    // module loaded.
    template <class Function, class... Args> GenTL::GC_ERROR Call(Function function, Args... args) const
    {
        // Declared outside the try block, so it covers the whole call and is still alive while the
        // handler converts an exception; it ends on a normal return and on a throw alike.
        const WatchedProducerCall watched;
        try {
            // The pointer is called without a null test, so Bind must have put something callable
            // into the slot first. A failing status is returned as it is: turning it into an
            // exception is left to the caller.
            return function(args...);
        } catch (...) {
            // Does not return, which is why nothing follows the handler although the function has
            // a result. It has to be called inside the handler, as it works on the exception in
            // flight.
            ThrowAsOwnException();
        }
    }

    // Members are destroyed in reverse order of declaration, so anything declared after this one
    // is gone before the module is unloaded. A new member that refers to the producer's code or
    // data belongs below it.
    std::unique_ptr<void, ModuleCloser> module; // unloaded last, also when construction fails
    std::wstring path;
    std::string name;
    // All null until Bind fills it, and of use only while the module above is loaded.
    GenTLFunctionTable functions;

private:
    // Looks the functions up in the loaded module, so the module member must be set before it.
    // GCInitLib goes through the table as well and can follow only after this.
    void Bind();
    // Within a handler: the exception in flight as a std::runtime_error of its text and the name.
    [[noreturn]] void ThrowAsOwnException() const;
};

// The pattern of all the operations below: pass the arguments unchanged to the table entry of the
// same name and return the producer's status. An exception leaves as std::runtime_error. The class
// is final, so a call through its own type needs no virtual dispatch; a call through the base
// class still does. The definitions must stay inline, as this header is included in several
// places.
inline GenTL::GC_ERROR CGenTLLibrary::GCGetInfo(GenTL::TL_INFO_CMD iInfoCmd, GenTL::INFO_DATATYPE* piType,
                                                void* pBuffer, size_t* piSize)
{
    return m_d->Call(m_d->functions.GCGetInfo, iInfoCmd, piType, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCGetLastError(GenTL::GC_ERROR* piErrorCode, char* sErrText,
                                                     size_t* piSize)
{
    return m_d->Call(m_d->functions.GCGetLastError, piErrorCode, sErrText, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCInitLib()
{
    return m_d->Call(m_d->functions.GCInitLib);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCCloseLib()
{
    return m_d->Call(m_d->functions.GCCloseLib);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCReadPort(GenTL::PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                                                 size_t* piSize)
{
    return m_d->Call(m_d->functions.GCReadPort, hPort, iAddress, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCWritePort(GenTL::PORT_HANDLE hPort, uint64_t iAddress,
                                                  const void* pBuffer, size_t* piSize)
{
    return m_d->Call(m_d->functions.GCWritePort, hPort, iAddress, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCGetPortURL(GenTL::PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    return m_d->Call(m_d->functions.GCGetPortURL, hPort, sURL, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCGetPortInfo(GenTL::PORT_HANDLE hPort, GenTL::PORT_INFO_CMD iInfoCmd,
                                                    GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                                    size_t* piSize)
{
    return m_d->Call(m_d->functions.GCGetPortInfo, hPort, iInfoCmd, piType, pBuffer, piSize);
}

// phEvent has a meaning only after a success status, so test the status before using the handle.
inline GenTL::GC_ERROR CGenTLLibrary::GCRegisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc,
                                                      GenTL::EVENT_TYPE iEventID,
                                                      GenTL::EVENT_HANDLE* phEvent)
{
    return m_d->Call(m_d->functions.GCRegisterEvent, hEventSrc, iEventID, phEvent);
}

// Must not overlap a wait on the same event: kill the pending EventGetData first and let it
// return, because the event handle is invalid from here on.
inline GenTL::GC_ERROR CGenTLLibrary::GCUnregisterEvent(GenTL::EVENTSRC_HANDLE hEventSrc,
                                                        GenTL::EVENT_TYPE iEventID)
{
    return m_d->Call(m_d->functions.GCUnregisterEvent, hEventSrc, iEventID);
}

// The thread stays inside Call for the whole wait. EventKill has to enter the producer from
// another thread meanwhile, so a lock held around Call would keep a kill out until the timeout.
inline GenTL::GC_ERROR CGenTLLibrary::EventGetData(GenTL::EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                                   uint64_t iTimeout)
{
    return m_d->Call(m_d->functions.EventGetData, hEvent, pBuffer, piSize, iTimeout);
}

inline GenTL::GC_ERROR CGenTLLibrary::EventGetDataInfo(GenTL::EVENT_HANDLE hEvent, const void* pInBuffer,
                                                       size_t iInSize, GenTL::EVENT_DATA_INFO_CMD iInfoCmd,
                                                       GenTL::INFO_DATATYPE* piType, void* pOutBuffer,
                                                       size_t* piOutSize)
{
    return m_d->Call(m_d->functions.EventGetDataInfo, hEvent, pInBuffer, iInSize, iInfoCmd, piType,
                     pOutBuffer, piOutSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::EventGetInfo(GenTL::EVENT_HANDLE hEvent, GenTL::EVENT_INFO_CMD iInfoCmd,
                                                   GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                                   size_t* piSize)
{
    return m_d->Call(m_d->functions.EventGetInfo, hEvent, iInfoCmd, piType, pBuffer, piSize);
}

// Discards the events that are queued and not yet fetched; the registration stays, and later
// events are delivered as before.
inline GenTL::GC_ERROR CGenTLLibrary::EventFlush(GenTL::EVENT_HANDLE hEvent)
{
    return m_d->Call(m_d->functions.EventFlush, hEvent);
}

// Ends one waiting EventGetData, which then returns an abort status. With two threads waiting on
// the same event, two kills are needed to release both.
inline GenTL::GC_ERROR CGenTLLibrary::EventKill(GenTL::EVENT_HANDLE hEvent)
{
    return m_d->Call(m_d->functions.EventKill, hEvent);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLOpen(GenTL::TL_HANDLE* phTL)
{
    return m_d->Call(m_d->functions.TLOpen, phTL);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLClose(GenTL::TL_HANDLE hTL)
{
    return m_d->Call(m_d->functions.TLClose, hTL);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLGetInfo(GenTL::TL_HANDLE hTL, GenTL::TL_INFO_CMD iInfoCmd,
                                                GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->Call(m_d->functions.TLGetInfo, hTL, iInfoCmd, piType, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLGetNumInterfaces(GenTL::TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return m_d->Call(m_d->functions.TLGetNumInterfaces, hTL, piNumIfaces);
}

// Indices run from 0 to one below the count of TLGetNumInterfaces: with 2 interfaces, 0 and 1. Ask
// for the size with a null sID first, then for the text.
inline GenTL::GC_ERROR CGenTLLibrary::TLGetInterfaceID(GenTL::TL_HANDLE hTL, uint32_t iIndex, char* sID,
                                                       size_t* piSize)
{
    return m_d->Call(m_d->functions.TLGetInterfaceID, hTL, iIndex, sID, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLGetInterfaceInfo(GenTL::TL_HANDLE hTL, const char* sIfaceID,
                                                         GenTL::INTERFACE_INFO_CMD iInfoCmd,
                                                         GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                                         size_t* piSize)
{
    return m_d->Call(m_d->functions.TLGetInterfaceInfo, hTL, sIfaceID, iInfoCmd, piType, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLOpenInterface(GenTL::TL_HANDLE hTL, const char* sIfaceID,
                                                      GenTL::IF_HANDLE* phIface)
{
    return m_d->Call(m_d->functions.TLOpenInterface, hTL, sIfaceID, phIface);
}

inline GenTL::GC_ERROR CGenTLLibrary::TLUpdateInterfaceList(GenTL::TL_HANDLE hTL, GenTL::bool8_t* pbChanged,
                                                            uint64_t iTimeout)
{
    return m_d->Call(m_d->functions.TLUpdateInterfaceList, hTL, pbChanged, iTimeout);
}

inline GenTL::GC_ERROR CGenTLLibrary::IFClose(GenTL::IF_HANDLE hIface)
{
    return m_d->Call(m_d->functions.IFClose, hIface);
}

inline GenTL::GC_ERROR CGenTLLibrary::IFGetInfo(GenTL::IF_HANDLE hIface, GenTL::INTERFACE_INFO_CMD iInfoCmd,
                                                GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->Call(m_d->functions.IFGetInfo, hIface, iInfoCmd, piType, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::IFGetNumDevices(GenTL::IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return m_d->Call(m_d->functions.IFGetNumDevices, hIface, piNumDevices);
}

inline GenTL::GC_ERROR CGenTLLibrary::IFGetDeviceID(GenTL::IF_HANDLE hIface, uint32_t iIndex,
                                                    char* sIDeviceID, size_t* piSize)
{
    return m_d->Call(m_d->functions.IFGetDeviceID, hIface, iIndex, sIDeviceID, piSize);
}

// Plays the part for devices that TLUpdateInterfaceList plays for interfaces: it refreshes the
// list behind IFGetNumDevices and IFGetDeviceID. pbChanged tells whether the list differs from
// before.
inline GenTL::GC_ERROR CGenTLLibrary::IFUpdateDeviceList(GenTL::IF_HANDLE hIface, GenTL::bool8_t* pbChanged,
                                                         uint64_t iTimeout)
{
    return m_d->Call(m_d->functions.IFUpdateDeviceList, hIface, pbChanged, iTimeout);
}

inline GenTL::GC_ERROR CGenTLLibrary::IFGetDeviceInfo(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                                      GenTL::DEVICE_INFO_CMD iInfoCmd,
                                                      GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                                      size_t* piSize)
{
    return m_d->Call(m_d->functions.IFGetDeviceInfo, hIface, sDeviceID, iInfoCmd, piType, pBuffer, piSize);
}

inline GenTL::GC_ERROR CGenTLLibrary::IFOpenDevice(GenTL::IF_HANDLE hIface, const char* sDeviceID,
                                                   GenTL::DEVICE_ACCESS_FLAGS iOpenFlag,
                                                   GenTL::DEV_HANDLE* phDevice)
{
    return m_d->Call(m_d->functions.IFOpenDevice, hIface, sDeviceID, iOpenFlag, phDevice);
}

inline GenTL::GC_ERROR CGenTLLibrary::DevGetPort(GenTL::DEV_HANDLE hDevice,
                                                 GenTL::PORT_HANDLE* phRemoteDevice)
{
    return m_d->Call(m_d->functions.DevGetPort, hDevice, phRemoteDevice);
}

inline GenTL::GC_ERROR CGenTLLibrary::DevGetNumDataStreams(GenTL::DEV_HANDLE hDevice,
                                                           uint32_t* piNumDataStreams)
{
    return m_d->Call(m_d->functions.DevGetNumDataStreams, hDevice, piNumDataStreams);
}

inline GenTL::GC_ERROR CGenTLLibrary::DevGetDataStreamID(GenTL::DEV_HANDLE hDevice, uint32_t iIndex,
                                                         char* sDataStreamID, size_t* piSize)
{
    return m_d->Call(m_d->functions.DevGetDataStreamID, hDevice, iIndex, sDataStreamID, piSize);
}

// Takes the identifier that DevGetDataStreamID returned, not the index. The stream handle is given
// back with DSClose, before DevClose.
inline GenTL::GC_ERROR CGenTLLibrary::DevOpenDataStream(GenTL::DEV_HANDLE hDevice, const char* sDataStreamID,
                                                        GenTL::DS_HANDLE* phDataStream)
{
    return m_d->Call(m_d->functions.DevOpenDataStream, hDevice, sDataStreamID, phDataStream);
}

inline GenTL::GC_ERROR CGenTLLibrary::DevGetInfo(GenTL::DEV_HANDLE hDevice, GenTL::DEVICE_INFO_CMD iInfoCmd,
                                                 GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->Call(m_d->functions.DevGetInfo, hDevice, iInfoCmd, piType, pBuffer, piSize);
}

// Close the device's data streams and stop using its port first, as their handles depend on the
// device.
inline GenTL::GC_ERROR CGenTLLibrary::DevClose(GenTL::DEV_HANDLE hDevice)
{
    return m_d->Call(m_d->functions.DevClose, hDevice);
}

inline GenTL::GC_ERROR CGenTLLibrary::DSAnnounceBuffer(GenTL::DS_HANDLE hDataStream, void* pBuffer,
                                                       size_t iSize, void* pPrivate,
                                                       GenTL::BUFFER_HANDLE* phBuffer)
{
    return m_d->Call(m_d->functions.DSAnnounceBuffer, hDataStream, pBuffer, iSize, pPrivate, phBuffer);
}

inline GenTL::GC_ERROR CGenTLLibrary::DSAllocAndAnnounceBuffer(GenTL::DS_HANDLE hDataStream, size_t iSize,
                                                               void* pPrivate, GenTL::BUFFER_HANDLE* phBuffer)
{
    return m_d->Call(m_d->functions.DSAllocAndAnnounceBuffer, hDataStream, iSize, pPrivate, phBuffer);
}

// iOperation selects which buffers move and where to, such as from the input pool to the output
// queue or out of both. The buffers stay announced; freeing them takes DSRevokeBuffer.
inline GenTL::GC_ERROR CGenTLLibrary::DSFlushQueue(GenTL::DS_HANDLE hDataStream,
                                                   GenTL::ACQ_QUEUE_TYPE iOperation)
{
    return m_d->Call(m_d->functions.DSFlushQueue, hDataStream, iOperation);
}

// iNumToAcquire limits the number of buffers filled, and GENTL_INFINITE sets no limit. Buffers
// must be announced and queued for the producer to have somewhere to write.
inline GenTL::GC_ERROR CGenTLLibrary::DSStartAcquisition(GenTL::DS_HANDLE hDataStream,
                                                         GenTL::ACQ_START_FLAGS iStartFlags,
                                                         uint64_t iNumToAcquire)
{
    return m_d->Call(m_d->functions.DSStartAcquisition, hDataStream, iStartFlags, iNumToAcquire);
}

inline GenTL::GC_ERROR CGenTLLibrary::DSStopAcquisition(GenTL::DS_HANDLE hDataStream,
                                                        GenTL::ACQ_STOP_FLAGS iStopFlags)
{
    return m_d->Call(m_d->functions.DSStopAcquisition, hDataStream, iStopFlags);
}

inline GenTL::GC_ERROR CGenTLLibrary::DSGetInfo(GenTL::DS_HANDLE hDataStream, GenTL::STREAM_INFO_CMD iInfoCmd,
                                                GenTL::INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return m_d->Call(m_d->functions.DSGetInfo, hDataStream, iInfoCmd, piType, pBuffer, piSize);
}

// The index counts announced buffers, so announcing or revoking one can change which buffer an
// index means. Keep the handle, not the index.
inline GenTL::GC_ERROR CGenTLLibrary::DSGetBufferID(GenTL::DS_HANDLE hDataStream, uint32_t iIndex,
                                                    GenTL::BUFFER_HANDLE* phBuffer)
{
    return m_d->Call(m_d->functions.DSGetBufferID, hDataStream, iIndex, phBuffer);
}

inline GenTL::GC_ERROR CGenTLLibrary::DSClose(GenTL::DS_HANDLE hDataStream)
{
    return m_d->Call(m_d->functions.DSClose, hDataStream);
}

inline GenTL::GC_ERROR CGenTLLibrary::DSRevokeBuffer(GenTL::DS_HANDLE hDataStream,
                                                     GenTL::BUFFER_HANDLE hBuffer, void** ppBuffer,
                                                     void** ppPrivate)
{
    return m_d->Call(m_d->functions.DSRevokeBuffer, hDataStream, hBuffer, ppBuffer, ppPrivate);
}

// Gives the buffer back to the producer for filling. Its contents may change from then on, so an
// image that looks at the same buffer must be finished with first.
inline GenTL::GC_ERROR CGenTLLibrary::DSQueueBuffer(GenTL::DS_HANDLE hDataStream,
                                                    GenTL::BUFFER_HANDLE hBuffer)
{
    return m_d->Call(m_d->functions.DSQueueBuffer, hDataStream, hBuffer);
}

// Reads the state of the buffer at the moment of the call. CGenTLImage keeps no copy of its
// properties, so its answers follow the buffer when it is filled again.
inline GenTL::GC_ERROR CGenTLLibrary::DSGetBufferInfo(GenTL::DS_HANDLE hDataStream,
                                                      GenTL::BUFFER_HANDLE hBuffer,
                                                      GenTL::BUFFER_INFO_CMD iInfoCmd,
                                                      GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                                      size_t* piSize)
{
    return m_d->Call(m_d->functions.DSGetBufferInfo, hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize);
}

// Gives the bound for iURLIndex in GCGetPortURLInfo: a count of 2 allows the indices 0 and 1.
inline GenTL::GC_ERROR CGenTLLibrary::GCGetNumPortURLs(GenTL::PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    return m_d->Call(m_d->functions.GCGetNumPortURLs, hPort, piNumURLs);
}

inline GenTL::GC_ERROR CGenTLLibrary::GCGetPortURLInfo(GenTL::PORT_HANDLE hPort, uint32_t iURLIndex,
                                                       GenTL::URL_INFO_CMD iInfoCmd,
                                                       GenTL::INFO_DATATYPE* piType, void* pBuffer,
                                                       size_t* piSize)
{
    return m_d->Call(m_d->functions.GCGetPortURLInfo, hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize);
}

// Reads several registers in one producer call, each entry naming its own address, buffer and
// size. piNumEntries goes in as the number of entries and comes back as the number read
// successfully, so after a failure it shows how far the producer got.
inline GenTL::GC_ERROR CGenTLLibrary::GCReadPortStacked(GenTL::PORT_HANDLE hPort,
                                                        GenTL::PORT_REGISTER_STACK_ENTRY* pEntries,
                                                        size_t* piNumEntries)
{
    return m_d->Call(m_d->functions.GCReadPortStacked, hPort, pEntries, piNumEntries);
}

// The entries are written in array order. A failure does not undo the ones before it: if the third
// of 5 fails, piNumEntries returns 2 and those two registers keep their new values.
inline GenTL::GC_ERROR CGenTLLibrary::GCWritePortStacked(GenTL::PORT_HANDLE hPort,
                                                         GenTL::PORT_REGISTER_STACK_ENTRY* pEntries,
                                                         size_t* piNumEntries)
{
    return m_d->Call(m_d->functions.GCWritePortStacked, hPort, pEntries, piNumEntries);
}

// piNumChunks counts entries, not bytes. With a null pChunkData it returns the number of chunks,
// from which the caller sizes the array for a second call. The entries give positions inside the
// buffer, so they go stale once it is queued again.
inline GenTL::GC_ERROR CGenTLLibrary::DSGetBufferChunkData(GenTL::DS_HANDLE hDataStream,
                                                           GenTL::BUFFER_HANDLE hBuffer,
                                                           GenTL::SINGLE_CHUNK_DATA* pChunkData,
                                                           size_t* piNumChunks)
{
    return m_d->Call(m_d->functions.DSGetBufferChunkData, hDataStream, hBuffer, pChunkData, piNumChunks);
}
