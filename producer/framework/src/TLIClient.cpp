// The exported GenTL functions: library state and argument checks, handle conversion, one module
// operation, and the outcome as a status and the thread's last error.
#include "TLVarnholt.h"

#include "DataStream.h"
#include "EventObj.h"
#include "ExportGuard.h"
#include "Interface.h"
#include "LibraryState.h"
#include "ModuleFile.h"
#include "ProducerSettings.h"
#include "ProductIdentity.h"
#include "TL.h"

#include <cstring>

using namespace GenICam_GenTL::Client;

namespace {

// Forms the C boundary of the producer: each exported function runs its work as a lambda inside
// Guard, which yields the status to return. Inside, a call typically checks the library state,
// converts the handle to a shared_ptr, checks the arguments and then calls one module method.
// Checks report by throwing, so the lines after them can rely on what was checked. The library
// state holds the one system module under a mutex, and closing works on a copy of that pointer so
// that the mutex is free while modules close.
constexpr GC_ERROR kSuccess = GC_ERR_SUCCESS;

// Ends the calling lambda by throwing, so a check needs no return after it. The function name is
// the same for each use; the message is what tells the checks apart.
void Fail(const char* message)
{
    throw invalidparameter_error(message, "GenICam_GenTL::Client::TLIClient", __FILE__, __LINE__);
}

// A null buffer with a valid size pointer passes, because that is how a GenTL caller asks for the
// needed size. A buffer with size 0 is refused. The size pointer is tested first, since the second
// test reads through it.
void SizeChecks(const void* pBuffer, const size_t* piSize)
{
    if (piSize == nullptr)
        Fail("Null size pointer.");
    if (pBuffer != nullptr && *piSize == 0)
        Fail("Size of buffer cannot be null.");
}

// Required even when the caller only asks for the size.
void TypeCheck(const INFO_DATATYPE* piType)
{
    if (piType == nullptr)
        Fail("Null type pointer.");
}

// The checks before a handle is converted: library initialised, system module open.
void Opened()
{
    // The library test comes first, so that a call before GCInitLib reports that and not a missing
    // system module.
    ThrowIfLibraryNotInitialised();
    ThrowIfTLNotOpened();
}

// Converts a handle only after the state checks have passed. The returned shared_ptr keeps the
// module alive for the length of the operation, even if another thread closes it meanwhile.
template <typename T> std::shared_ptr<T> Open(const void* handle)
{
    Opened();
    return TypeCast<T>(handle);
}

// The module kinds that this build does not create yet.
[[noreturn]] void NotSupported()
{
    throw notimplemented_error("Function is not supported.", "GenICam_GenTL::Client::TLIClient", __FILE__,
                               __LINE__);
}

// Lets each caller choose the message for a module path that contains no slash.
std::string ProducerFileName(const char* failure)
{
    return ModuleFileName(failure, "TLIClient");
}

// Closes the system module, and only then lets the library forget it: a close that fails (a stop
// that failed) leaves the module and what it still has open reachable, so that a second close can
// finish the work.
void CloseSystem(const std::shared_ptr<CTL>& system)
{
    // Runs before the library mutex is taken, so other threads are not blocked on it while the
    // interfaces close.
    system->CloseInterfaces();
    LibraryState& lib = Library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Another thread may have closed this module and opened a new one in the meantime; the
    // comparison keeps the new one. The caller still holds its own pointer, so the reset does not
    // destroy the module under the mutex.
    if (lib.system == system)
        lib.system.reset();
}

} // namespace

namespace GenTL {

// Allows one initialisation at a time: a second call before GCCloseLib gets the resource-in-use
// error and does not read the settings again.
GC_ERROR GCInitLib(void)
{
    return Guard("GCInitLib", [] {
        LibraryState& lib = Library();
        if (lib.initialised != 0)
            throw resourceinuse_error("GenTL producer already initialised. Call GCCloseLib() first.",
                                      "GenICam_GenTL::Client::GCInitLib", __FILE__, __LINE__);
        lib.initialised = 1;
        ReadProducerRegistry(Settings());
        return kSuccess;
    });
}

GC_ERROR GCCloseLib(void)
{
    return Guard("GCCloseLib", [] {
        ThrowIfLibraryNotInitialised();
        LibraryState& lib = Library();
        std::shared_ptr<CTL> system;
        {
            // The pointer is copied in a scope of its own because CloseSystem locks the same
            // mutex, and a std::mutex must not be locked twice by one thread.
            std::lock_guard<std::mutex> lock(lib.mutex);
            system = lib.system;
        }
        // Empty when the system module was never opened or TLClose has already run; then only the
        // library state changes.
        if (system)
            CloseSystem(system);
        // Reached only if the close succeeded. If CloseSystem throws, the library stays
        // initialised and GCCloseLib can be called again.
        lib.initialised -= 1;
        return kSuccess;
    });
}

// Needs the library but no open system module, so a consumer can identify the producer before
// TLOpen. The answers come from the same functions that CTL::GetInfo uses.
GC_ERROR GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Guard("GCGetInfo", [&] {
        ThrowIfLibraryNotInitialised();
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        switch (iInfoCmd) {
        // Both commands give the file name, so the producer's ID changes if its file is renamed.
        case TL_INFO_ID:
        case TL_INFO_NAME:
            SetReturnParam(pBuffer, piSize, piType, ProducerFileName("Unable to parse filename"));
            break;
        case TL_INFO_VENDOR:
            SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
            break;
        case TL_INFO_MODEL:
            SetReturnParam(pBuffer, piSize, piType, GetTLID());
            break;
        case TL_INFO_VERSION:
            SetReturnParam(pBuffer, piSize, piType, GetFileVersionString());
            break;
        case TL_INFO_TLTYPE:
            SetReturnParam(pBuffer, piSize, piType, GetTLTypeName());
            break;
        case TL_INFO_PATHNAME:
            SetReturnParam(pBuffer, piSize, piType, ModulePath());
            break;
        case TL_INFO_DISPLAYNAME:
            SetReturnParam(pBuffer, piSize, piType, GetTLModelName());
            break;
        default:
            Fail("Unsupported GCInfo parameter");
        }
        return kSuccess;
    });
}

GC_ERROR GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)
{
    return Guard(
        "GCGetLastError",
        [&] {
            ThrowIfLibraryNotInitialised();
            if (piErrorCode == nullptr)
                Fail("Null pointer for ErrorCode");
            SizeChecks(sErrText, piSize);
            // The pointer is tested because a thread that is ending may have no error object left.
            if (const CTLIError* error = CTLIError::ForCurrentThread()) {
                error->GetErrTxt(piErrorCode, sErrText, piSize);
            } else {
                // A local object is filled in so that code, text and size go out through the same
                // GetErrTxt as in the normal case.
                CTLIError ended; // the thread is ending and its outcomes are no longer kept
                ended.Set("The last error of this thread is no longer kept: the thread is ending.", GC_ERR_NO_DATA,
                          "GenICam_GenTL::Client::GCGetLastError");
                ended.GetErrTxt(piErrorCode, sErrText, piSize);
            }
            return kSuccess;
        },
        false);
}

// Works for any handle that converts to IPort. A null buffer passes SizeChecks here and is left to
// the port; the system module's port refuses it.
GC_ERROR GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)
{
    return Guard("GCReadPort", [&] {
        auto port = Open<IPort>(hPort);
        SizeChecks(pBuffer, piSize);
        port->ReadData(iAddress, pBuffer, piSize);
        return kSuccess;
    });
}

// Mirrors GCReadPort. On the system port, a write to a register with a callback runs that callback
// before this call returns, so writing the update register can perform a whole discovery.
GC_ERROR GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)
{
    return Guard("GCWritePort", [&] {
        auto port = Open<IPort>(hPort);
        SizeChecks(pBuffer, piSize);
        port->WriteData(iAddress, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize)
{
    return Guard("GCGetPortURL", [&] {
        auto port = Open<IPort>(hPort);
        // The same rules as SizeChecks, written out so that the message can name the URL.
        if (piSize == nullptr)
            Fail("Null size pointer.");
        if (sURL != nullptr && *piSize == 0)
            Fail("Size of URL cannot be null.");
        port->GetURL(sURL, piSize);
        return kSuccess;
    });
}

GC_ERROR GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                       size_t* piSize)
{
    return Guard("GCGetPortInfo", [&] {
        // The handle is converted before the arguments are checked, so with both wrong the caller
        // learns about the handle.
        auto port = Open<IPort>(hPort);
        if (piType == nullptr)
            Fail("Null pointer for Type");
        SizeChecks(pBuffer, piSize);
        port->GetPortInfo(iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs)
{
    return Guard("GCGetNumPortURLs", [&] {
        auto port = Open<IPort>(hPort);
        // Checked here because the system module's method writes through the pointer without a
        // test of its own.
        if (piNumURLs == nullptr)
            Fail("Null pointer for iNumURLs.");
        port->GetNumPortURLs(piNumURLs);
        return kSuccess;
    });
}

// The index is passed on unchecked here; the system module hands it to AnswerPortURLInfo together
// with its single URL.
GC_ERROR GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize)
{
    return Guard("GCGetPortURLInfo", [&] {
        auto port = Open<IPort>(hPort);
        if (piType == nullptr)
            Fail("Null pointer for Type");
        SizeChecks(pBuffer, piSize);
        port->GetPortURLInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

namespace {
// One port access per entry, in order, stopping at the first failure; the count done is written
// back whatever the outcome.
template <typename Access>
GC_ERROR Stacked(const char* name, PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                 size_t* piNumEntries, Access access)
{
    // Declared outside the lambda so that the count survives an exception. If the third of five
    // entries fails, the caller gets that entry's error status and a count of 2.
    size_t done = 0;
    const GC_ERROR status = Guard(name, [&] {
        auto port = Open<IPort>(hPort);
        if (pEntries == nullptr)
            Fail("Null PORT_REGISTER_STACK_ENTRY pointer.");
        if (piNumEntries == nullptr)
            Fail("Null pointer for 'number of entries' argument.");
        // The caller's count is read on each pass, so it must not be overwritten before the loop
        // ends. A count of 0 succeeds without any access.
        for (size_t i = 0; i < *piNumEntries; ++i) {
            // Entries do not go through SizeChecks; the port's own checks apply to their buffer
            // and size.
            access(*port, pEntries[i]);
            ++done;
        }
        return kSuccess;
    });
    // Tested again because Fail above only leaves the lambda: control still arrives here with a
    // null pointer. After a bad handle or a null entry array the count written is 0.
    if (piNumEntries != nullptr)
        *piNumEntries = done;
    return status;
}
} // namespace

GC_ERROR GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    // The entry is taken by reference and its own Size field is passed, so a size that the port
    // changes is seen in the caller's array.
    return Stacked(
        "GCReadPortStacked", hPort, pEntries, piNumEntries,
        [](IPort& port, PORT_REGISTER_STACK_ENTRY& e) { port.ReadData(e.Address, e.pBuffer, &e.Size); });
}

GC_ERROR GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)
{
    // The entries already written stay written when a later one fails; nothing is rolled back, and
    // the returned count tells the caller where to resume.
    return Stacked(
        "GCWritePortStacked", hPort, pEntries, piNumEntries,
        [](IPort& port, PORT_REGISTER_STACK_ENTRY& e) { port.WriteData(e.Address, e.pBuffer, &e.Size); });
}

GC_ERROR TLOpen(TL_HANDLE* phTL)
{
    return Guard("TLOpen", [&] {
        ThrowIfLibraryNotInitialised();
        LibraryState& lib = Library();
        // Held from the test to the assignment, so that two threads cannot both create a system
        // module. The CTL constructor, which loads the XML description and fills the registers,
        // runs under it.
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (lib.system)
            throw resourceinuse_error("System module already opened in this process",
                                      "GenICam_GenTL::Client::TLOpen", __FILE__, __LINE__);
        // Checked before the module is created, so a null pointer leaves nothing open.
        if (phTL == nullptr)
            Fail("Null TL_HANDLE pointer.");
        lib.system = MakeObject<CTL>();
        *phTL = HandleOf(lib.system);
        if (*phTL == nullptr)
            throw dynamic_cast_error("Failed to create System module.", "GenICam_GenTL::Client::TLOpen",
                                     __FILE__, __LINE__);
        return kSuccess;
    });
}

GC_ERROR TLClose(TL_HANDLE hTL)
{
    return Guard("TLClose", [&] {
        auto tl = Open<CTL>(hTL);
        LibraryState& lib = Library();
        {
            // Only the comparison needs the lock. It is released at the end of this block because
            // CloseSystem takes the same mutex.
            std::lock_guard<std::mutex> lock(lib.mutex);
            if (tl != lib.system)
                throw invalidhandle_error("Handle different from unique handle held by library.",
                                          "GenICam_GenTL::Client::TLClose", __FILE__, __LINE__);
        }
        CloseSystem(tl);
        return kSuccess;
    });
}

GC_ERROR TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Guard("TLGetInfo", [&] {
        auto tl = Open<CTL>(hTL);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        // Answered here because CTL::GetInfo has no case for the ID and would reject the command.
        if (iInfoCmd == TL_INFO_ID)
            SetReturnParam(pBuffer, piSize, piType, ProducerFileName("Failed to extract module name."));
        else
            tl->GetInfo(iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

// Counts correctly without an earlier TLUpdateInterfaceList, since the first use runs the
// discovery itself.
GC_ERROR TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces)
{
    return Guard("TLGetNumInterfaces", [&] {
        auto tl = Open<CTL>(hTL);
        if (piNumIfaces == nullptr)
            Fail("Null pointer for number of interface.");
        *piNumIfaces = tl->GetNumInterfaces();
        return kSuccess;
    });
}

// With a null sID the call asks for the length of the ID, so a consumer usually calls twice: once
// for the size and once with a buffer.
GC_ERROR TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)
{
    return Guard("TLGetInterfaceID", [&] {
        auto tl = Open<CTL>(hTL);
        SizeChecks(sID, piSize);
        tl->GetInterfaceID(iIndex, sID, piSize);
        return kSuccess;
    });
}

// Answered from the list entry found by its ID, so the interface does not have to be open.
GC_ERROR TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                            INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Guard("TLGetInterfaceInfo", [&] {
        auto tl = Open<CTL>(hTL);
        if (sIfaceID == nullptr)
            Fail("Null pointer for Interface name.");
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        tl->GetInterfaceInfo(sIfaceID, iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)
{
    return Guard("TLOpenInterface", [&] {
        auto tl = Open<CTL>(hTL);
        if (sIfaceID == nullptr)
            Fail("Null pointer for Interface name.");
        // Must precede GetInterface: failing afterwards would leave an interface marked as opened
        // whose handle the caller never received.
        if (phIface == nullptr)
            Fail("Null IF_HANDLE pointer.");
        *phIface = HandleOf(tl->GetInterface(sIfaceID));
        return kSuccess;
    });
}

GC_ERROR TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout)
{
    return Guard("TLUpdateInterfaceList", [&] {
        auto tl = Open<CTL>(hTL);
        const bool changed = tl->UpdateInterfaceList(iTimeout);
        // The flag is optional; with a null pointer the list is still updated. The bool is turned
        // into 1 or 0 for the C type.
        if (pbChanged != nullptr)
            *pbChanged = changed ? 1 : 0;
        return kSuccess;
    });
}

GC_ERROR IFClose(IF_HANDLE hIface)
{
    return Guard("IFClose", [&] {
        // The temporary shared_ptr from Open lasts until the end of the statement, so the
        // interface stays alive while Close runs, even if its parent drops it during the call.
        Open<CInterface>(hIface)->Close();
        return kSuccess;
    });
}

GC_ERROR IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize)
{
    return Guard("IFGetInfo", [&] {
        auto iface = Open<CInterface>(hIface);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        iface->GetInfo(iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

// The count is written only after GetNumDevices has returned; if that throws, the caller's
// variable keeps its old value.
GC_ERROR IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices)
{
    return Guard("IFGetNumDevices", [&] {
        auto iface = Open<CInterface>(hIface);
        if (piNumDevices == nullptr)
            Fail("Null pointer for 'number of device' variable");
        *piNumDevices = iface->GetNumDevices();
        return kSuccess;
    });
}

GC_ERROR IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)
{
    return Guard("IFGetDeviceID", [&] {
        auto iface = Open<CInterface>(hIface);
        SizeChecks(sIDeviceID, piSize);
        iface->GetDeviceID(iIndex, sIDeviceID, piSize);
        return kSuccess;
    });
}

GC_ERROR IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout)
{
    return Guard("IFUpdateDeviceList", [&] {
        // pbChanged and the timeout go to the interface as given; unlike TLUpdateInterfaceList,
        // this function does not set the flag itself.
        Open<CInterface>(hIface)->UpdateDeviceList(pbChanged, iTimeout);
        return kSuccess;
    });
}

GC_ERROR IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Guard("IFGetDeviceInfo", [&] {
        auto iface = Open<CInterface>(hIface);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        iface->GetDeviceInfo(sDeviceID, iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag,
                      DEV_HANDLE* phDevice)
{
    return Guard("IFOpenDevice", [&] {
        auto iface = Open<CInterface>(hIface);
        if (sDeviceID == nullptr)
            Fail("Null pointer for Device name.");
        // Checked before OpenDevice, so that no device is opened without a place to store its
        // handle.
        if (phDevice == nullptr)
            Fail("Null DEV_HANDLE pointer.");
        const int32_t flags = static_cast<int32_t>(iOpenFlag);
        // Accepts the range from read-only to exclusive and everything from 1000 up. With the
        // GenTL values 2 to 4 for that range, 3 and 1000 pass, while 1, 5 and 999 are refused.
        if (!((flags >= DEVICE_ACCESS_READONLY && flags <= DEVICE_ACCESS_EXCLUSIVE) || flags >= 1000))
            Fail("Invalid DEVICE_ACCESS_FLAGS.");
        *phDevice = HandleOf(iface->OpenDevice(sDeviceID, flags));
        return kSuccess;
    });
}

// Device modules.
GC_ERROR DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)
{
    return Guard("DevGetPort", [&] {
        // The device receives the output pointer itself, so the handle is stored by GetPort and
        // not here.
        Open<CDevice>(hDevice)->GetPort(phRemoteDevice);
        return kSuccess;
    });
}

GC_ERROR DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams)
{
    return Guard("DevGetNumDataStreams", [&] {
        auto device = Open<CDevice>(hDevice);
        if (piNumDataStreams == nullptr)
            Fail("Null pointer for 'number of channels' variable");
        *piNumDataStreams = device->GetNumDataStreams();
        return kSuccess;
    });
}

GC_ERROR DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)
{
    return Guard("DevGetDataStreamID", [&] {
        auto device = Open<CDevice>(hDevice);
        SizeChecks(sDataStreamID, piSize);
        device->GetDataStreamID(iIndex, sDataStreamID, piSize);
        return kSuccess;
    });
}

GC_ERROR DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)
{
    return Guard("DevOpenDataStream", [&] {
        auto device = Open<CDevice>(hDevice);
        // As with interfaces and devices, the output pointer is checked before the stream is
        // opened.
        if (phDataStream == nullptr)
            Fail("Null DS_HANDLE pointer.");
        *phDataStream = HandleOf(device->OpenDataStream(sDataStreamID));
        return kSuccess;
    });
}

GC_ERROR DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize)
{
    return Guard("DevGetInfo", [&] {
        auto device = Open<CDevice>(hDevice);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        device->GetInfo(iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR DevClose(DEV_HANDLE hDevice)
{
    return Guard("DevClose", [&] {
        // The device is held by the temporary pointer until Close has returned, as in IFClose.
        Open<CDevice>(hDevice)->Close();
        return kSuccess;
    });
}

// Data streams and buffers.
GC_ERROR DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                          BUFFER_HANDLE* phBuffer)
{
    return Guard("DSAnnounceBuffer", [&] {
        // The final 0 is the memory type; DSAnnounceBufferEx reaches the same method with the type
        // its caller gives.
        Open<CDataStream>(hDataStream)->DSAnnounceBuffer(pBuffer, iSize, pPrivate, phBuffer, 0);
        return kSuccess;
    });
}

GC_ERROR DSAnnounceBufferEx(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                            BUFFER_HANDLE* phBuffer, uint32_t iMemoryType)
{
    return Guard("DSAnnounceBufferEx", [&] {
        Open<CDataStream>(hDataStream)->DSAnnounceBuffer(pBuffer, iSize, pPrivate, phBuffer, iMemoryType);
        return kSuccess;
    });
}

GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                  BUFFER_HANDLE* phBuffer)
{
    return Guard("DSAllocAndAnnounceBuffer", [&] {
        // No buffer address is passed, so the memory has to come from the stream's side; the
        // caller gives only the size and its private pointer.
        Open<CDataStream>(hDataStream)->DSAllocAndAnnounceBuffer(iSize, pPrivate, phBuffer);
        return kSuccess;
    });
}

GC_ERROR DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)
{
    return Guard("DSFlushQueue", [&] {
        Open<CDataStream>(hDataStream)->DSFlushQueue(iOperation);
        return kSuccess;
    });
}

GC_ERROR DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)
{
    return Guard("DSStartAcquisition", [&] {
        auto stream = Open<CDataStream>(hDataStream);
        // A count of 0 is refused here before the stream is touched. GenTL's value for endless
        // acquisition is the largest 64-bit number, so it passes.
        if (iNumToAcquire == 0)
            Fail("Number of frames to acquire must be at least one.");
        stream->DSStartAcquisition(iStartFlags, iNumToAcquire);
        return kSuccess;
    });
}

GC_ERROR DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags)
{
    return Guard("DSStopAcquisition", [&] {
        Open<CDataStream>(hDataStream)->DSStopAcquisition(iStopFlags);
        return kSuccess;
    });
}

GC_ERROR DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize)
{
    return Guard("DSGetInfo", [&] {
        auto stream = Open<CDataStream>(hDataStream);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        stream->DSGetInfo(iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)
{
    return Guard("DSGetBufferID", [&] {
        auto stream = Open<CDataStream>(hDataStream);
        // Only the output pointer is checked here; whether the index is in range is left to the
        // stream.
        if (phBuffer == nullptr)
            Fail("Null BUFFER_HANDLE pointer.");
        stream->DSGetBufferID(iIndex, phBuffer);
        return kSuccess;
    });
}

GC_ERROR DSClose(DS_HANDLE hDataStream)
{
    return Guard("DSClose", [&] {
        Open<CDataStream>(hDataStream)->Close();
        return kSuccess;
    });
}

GC_ERROR DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)
{
    return Guard("DSRevokeBuffer", [&] {
        // Both output pointers go to the stream as given, for the buffer's address and the private
        // pointer of its announcement.
        Open<CDataStream>(hDataStream)->DSRevokeBuffer(hBuffer, pBuffer, pPrivate);
        return kSuccess;
    });
}

GC_ERROR DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
    return Guard("DSQueueBuffer", [&] {
        Open<CDataStream>(hDataStream)->DSQueueBuffer(hBuffer);
        return kSuccess;
    });
}

GC_ERROR DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // The buffer handle is not converted here; the stream receives it raw and has to find the
    // buffer it belongs to.
    return Guard("DSGetBufferInfo", [&] {
        auto stream = Open<CDataStream>(hDataStream);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        stream->DSGetBufferInfo(hBuffer, iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*)
{
    // The return type is spelled out because the lambda has no return statement and would
    // otherwise be deduced as void. The handle is still converted first, so a bad handle is
    // reported as such and not as an unsupported function.
    return Guard("DSGetBufferChunkData", [&]() -> GC_ERROR {
        Open<CDataStream>(hDataStream);
        NotSupported();
    });
}

GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)
{
    // Any module that converts to IEventSrc can be the source. One without events throws from
    // Register, as the system module does, and *phEvent is then left unchanged.
    return Guard("GCRegisterEvent", [&] {
        auto source = Open<IEventSrc>(hEventSrc);
        if (phEvent == nullptr)
            Fail("Null pointer for EVENT_HANDLE");
        *phEvent = HandleOf(source->Register(iEventID));
        return kSuccess;
    });
}

GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)
{
    return Guard("GCUnregisterEvent", [&] {
        Open<IEventSrc>(hEventSrc)->Unregister(iEventID);
        return kSuccess;
    });
}

GC_ERROR EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)
{
    return Guard("EventGetData", [&] {
        auto event = Open<IEventObj>(hEvent);
        SizeChecks(pBuffer, piSize);
        // A timeout is an ordinary result of GetData and not an exception, so it is recorded and
        // returned directly. Record has to return GC_ERROR, since both returns of the lambda must
        // have the same type.
        if (!event->GetData(pBuffer, piSize, iTimeout))
            return Record("EventGetData", GC_ERR_TIMEOUT, "Timeout while acquiring data");
        return kSuccess;
    });
}

GC_ERROR EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                          EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                          size_t* piOutSize)
{
    return Guard("EventGetDataInfo", [&] {
        auto event = Open<IEventObj>(hEvent);
        TypeCheck(piType);
        // SizeChecks covers the output only. The event data passed in must not be null, which is
        // tested separately below.
        SizeChecks(pOutBuffer, piOutSize);
        if (pInBuffer == nullptr)
            Fail("Null pointer for event data.");
        event->GetDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
        return kSuccess;
    });
}

GC_ERROR EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                      size_t* piSize)
{
    return Guard("EventGetInfo", [&] {
        // The handle is typed: Open asks for an IEventObj here, while registering and
        // unregistering work on the source module's handle.
        auto event = Open<IEventObj>(hEvent);
        TypeCheck(piType);
        SizeChecks(pBuffer, piSize);
        event->GetInfo(iInfoCmd, piType, pBuffer, piSize);
        return kSuccess;
    });
}

GC_ERROR EventFlush(EVENT_HANDLE hEvent)
{
    return Guard("EventFlush", [&] {
        Open<IEventObj>(hEvent)->Flush();
        return kSuccess;
    });
}

GC_ERROR EventKill(EVENT_HANDLE hEvent)
{
    return Guard("EventKill", [&] {
        // This may run while another thread waits in EventGetData on the same handle; each call
        // holds its own shared_ptr, so neither can destroy the event under the other.
        Open<IEventObj>(hEvent)->Kill();
        return kSuccess;
    });
}

} // namespace GenTL
