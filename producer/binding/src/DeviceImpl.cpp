// CDeviceImpl: set-up, the read and write dispatch, and the registers the object keeps itself.
#include "DeviceImpl.h"

#include "DeviceInfo.h"
#include "FormatString.h"
#include "Helper.h"
#include "TLErrors.h"
#include "ZnxChannelHandle.h"
#include "ZnxError.h"
#include "ZnxStreamHandle.h"

#include <cstring>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Serves a device's register reads and writes by address. An access first tries the registers the
// object keeps itself, which work without a stream handle; then it needs that handle and is
// offered to the format, core and trigger handlers in turn, and last to a small switch for what
// remains. An address nobody claims ends in an error. Two locks are involved: one guards the
// register console's fields, the other keeps settings from changing under a running stream.
constexpr uint32_t kRegisterAddress = 0x04F0;
constexpr uint32_t kRegisterData = 0x04F4;
constexpr uint32_t kRegisterCommand = 0x04F8;
constexpr uint32_t kHandle = 0x04FC;
constexpr uint32_t kInterruptTest = 0x0500;
constexpr uint32_t kFifoOverflowEvent = 0x050C;
constexpr uint32_t kSyncLostEvent = 0x0510;
constexpr uint32_t kFrameLostEvent = 0x0514;
constexpr uint32_t kBaudRate = 0x051C;
constexpr uint32_t kSupportedBaudRates = 0x0520;
constexpr uint32_t kSerialIsClProtocol = 0x2404;
constexpr uint32_t kDataArray = 0x2500;
constexpr uint32_t kDataLength = 0x2900;
constexpr uint32_t kWidth = 0x0604;
constexpr uint32_t kHeight = 0x060C;
constexpr uint32_t kPixelFormat = 0x0620;
constexpr uint32_t kLoadConfigurationName = 0x1448;
constexpr uint32_t kSaveConfigurationName = 0x1C84;

// The register console's registers, kept under the console's lock.
bool IsConsoleRegister(uint32_t address)
{
    // The addresses are tested one by one because the data array and its length lie apart from the
    // other three.
    return address == kRegisterAddress || address == kRegisterData || address == kRegisterCommand ||
           address == kDataArray || address == kDataLength;
}

} // namespace

CDeviceImpl::CDeviceImpl(std::shared_ptr<CZnxChannelHandle> channel, std::shared_ptr<CZnxStreamHandle> stream,
                         std::shared_ptr<CDeviceInfo> device)
    : m_channel(std::move(channel)), m_stream(std::move(stream)), m_device(std::move(device))
{
    // Without a stream the object still serves the kept registers, so this is no error.
    if (!m_stream)
        return;
    // The first exception ends the whole set-up: if writing the width throws, the height is not
    // written either.
    try {
        uint32_t all = 0xFFFFFFFFu;
        m_stream->ParameterSet(ZNX_CAM_ACTIVE_XLENGTH, &all);
        m_stream->ParameterSet(ZNX_CAM_ACTIVE_YLENGTH, &all);
        if (!IsCxp())
            return;
        VersionTriple version;
        uint32_t width = 0, height = 0, format = 0;
        // The empty reporter drops the message about an invalid pixel format; opening goes on
        // without it.
        ReadCxpCameraFormat(&version, &width, &height, &format, [](const std::string&) {});
        // Values from a 1.0.0 camera, read through configured addresses, are not applied here.
        // That also covers the early return, which leaves all three at 0.
        if (version > VersionTriple{1, 0, 0}) {
            // 0 means that no PFNC code was found; width and height are still written then.
            if (format != 0)
                SetVirtualRegister(kPixelFormat, &format, 4);
            SetVirtualRegister(kWidth, &width, 4);
            SetVirtualRegister(kHeight, &height, 4);
        }
    } catch (const Varnholt::CVHLException&) {
        // The device opens with whatever the camera and the board accepted.
    }
}

// Copies instead of casting, as the caller's buffer may be unaligned. It reads four bytes whatever
// the buffer holds, so the size must be checked beforehand.
uint32_t CDeviceImpl::Word(const void* pData)
{
    uint32_t value = 0;
    std::memcpy(&value, pData, 4);
    return value;
}

// A device without a channel counts as not CoaXPress.
bool CDeviceImpl::IsCxp() const
{
    return m_channel && m_channel->GetTechnology() == "CXP";
}

// Dereferences the stream unchecked: call it only once m_stream is known to be set, as both
// register entry points make sure before they reach their handlers.
uint32_t CDeviceImpl::Handle() const
{
    return m_stream->Handle();
}

// The variable is preloaded with `in`, so a parameter that takes its argument as input as well
// finds it there.
uint32_t CDeviceImpl::Get32(uint32_t param, const char* name, uint32_t in)
{
    uint32_t value = in;
    // Cleared first, so that text added to the error below cannot stem from an earlier call.
    ClearLastZnxText();
    if (ZNX_ParameterGet(Handle(), param, &value) != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CDeviceImpl::GetVirtualRegister",
                 WithLastZnxText(std::string("Failed reading Device feature '") + name + "'."));
    return value;
}

uint64_t CDeviceImpl::Get64(uint32_t param, const char* name)
{
    // Zeroed beforehand, so no stray bits remain should the call fill only part of it.
    uint64_t value = 0;
    ClearLastZnxText();
    if (ZNX_ParameterGet(Handle(), param, &value) != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CDeviceImpl::GetVirtualRegister",
                 WithLastZnxText(std::string("Failed reading Device feature '") + name + "'."));
    return value;
}

// No size is passed on, so pData must point to as many bytes as the parameter takes.
void CDeviceImpl::Set(uint32_t param, const void* pData, const char* name)
{
    ClearLastZnxText();
    if (ZNX_ParameterSet(Handle(), param, const_cast<void*>(pData)) != ZNX_STATUS_OK)
        TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister",
                 WithLastZnxText(std::string("Failed writing Device feature '") + name + "'."));
}

void CDeviceImpl::Set32(uint32_t param, uint32_t value, const char* name)
{
    Set(param, &value, name);
}

// A register of this port read as the consumer would read it (decimation behind width and height).
uint32_t CDeviceImpl::OwnRegister(uint32_t address)
{
    uint32_t value = 0;
    size_t size = 4;
    GetVirtualRegister(address, &value, &size);
    return value;
}

void CDeviceImpl::GetVirtualRegister(uint32_t address, void* pBuffer, size_t* piSize)
{
    // Comes before the stream check, so that these registers stay readable without a stream.
    if (GetKept(address, pBuffer, piSize))
        return;
    if (!m_stream)
        TL_THROW(
            access_error, "CDeviceImpl::GetVirtualRegister",
            FormatString("Attempting to read at address 0x%08X but there is no ACQ_ONLY handle.", address));
    // The first handler to claim the address ends the search, so the order counts if two of them
    // know the same one.
    if (GetFormat(address, pBuffer, piSize) || GetCore(address, pBuffer, piSize) ||
        GetTrigger(address, pBuffer, piSize))
        return;
    INFO_DATATYPE type = 0;
    switch (address) {
    case kHandle:
        return SetReturnParam(pBuffer, piSize, &type, static_cast<uint32_t>(Handle()));
    case kInterruptTest: {
        // Whether the core library's interrupt word asks for a test interrupt now (the board
        // clears the bit once it has raised the interrupt).
        const uint32_t word = Get32(ZNX_INTRPT_SET, "ZNX_INTRPT_TEST");
        return SetReturnParam(pBuffer, piSize, &type, uint32_t{(word & ZNX_INTRPT_TEST) != 0 ? 1u : 0u});
    }
    case kFifoOverflowEvent:
        return SetReturnParam(pBuffer, piSize, &type, uint32_t{m_fifoOverflowEvent.load()});
    case kSyncLostEvent:
        return SetReturnParam(pBuffer, piSize, &type, uint32_t{m_syncLostEvent.load()});
    case kFrameLostEvent:
        return SetReturnParam(pBuffer, piSize, &type, uint32_t{m_frameLostEvent.load()});
    default:
        TL_THROW(unknown_error, "CDeviceImpl::GetVirtualRegister",
                 FormatString("Failed to get parameter 0x%08X: unknown parameter.", address));
    }
}

// Checks run from cheap to specific: pointer, size, kept registers, stream, running acquisition,
// and only then the handlers.
void CDeviceImpl::SetVirtualRegister(uint32_t address, const void* pData, size_t size)
{
    if (pData == nullptr)
        TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister", "Null pointer for buffer.");
    // Every register but the byte ones (the data array, the configuration-file names) holds a word that
    // its handler reads whole: a shorter write is refused before it can be read past its end.
    const bool bytes =
        address == kDataArray || address == kLoadConfigurationName || address == kSaveConfigurationName;
    if (!bytes && size < 4)
        TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister", "Invalid Buffer Size.");
    if (SetKept(address, pData, size))
        return;
    if (!m_stream)
        TL_THROW(
            access_error, "CDeviceImpl::SetVirtualRegister",
            FormatString("Attempting to write at address 0x%08X but there is no ACQ_ONLY handle.", address));
    // Locked only for addresses that ChangesRunningStream names, and then held until the function
    // returns. The acquiring flag therefore cannot change under this lock between the check and
    // the write.
    std::unique_lock<std::mutex> running(m_streamLock, std::defer_lock);
    if (const char* name = ChangesRunningStream(address)) {
        running.lock();
        if (m_streamAcquiring)
            RefuseWhileAcquiring(address, name);
    }
    // Only commands that SetKept declined arrive here: those of a CoaXPress device other than 'W'
    // and 'R'.
    if (address == kRegisterCommand)
        return RunCommand(Word(pData));
    if (SetFormat(address, pData, size) || SetCore(address, pData, size) || SetTrigger(address, pData, size))
        return;
    switch (address) {
    case kFifoOverflowEvent:
        // Any non-zero word sets the flag: writing 5 reads back as 1.
        m_fifoOverflowEvent = Word(pData) != 0;
        return;
    case kSyncLostEvent:
        m_syncLostEvent = Word(pData) != 0;
        return;
    case kFrameLostEvent:
        m_frameLostEvent = Word(pData) != 0;
        return;
    default:
        TL_THROW(unknown_error, "CDeviceImpl::SetVirtualRegister",
                 FormatString("Failed to set parameter 0x%08X: unknown parameter.", address));
    }
}

// The registers that need no stream handle: the register-access window and the serial port.
bool CDeviceImpl::GetKept(uint32_t address, void* pBuffer, size_t* piSize)
{
    INFO_DATATYPE type = 0;
    // Only console registers wait for this lock, so a baud rate can be read while a command holds
    // it.
    std::unique_lock<std::mutex> console(m_consoleLock, std::defer_lock);
    if (IsConsoleRegister(address))
        console.lock();
    switch (address) {
    case kRegisterAddress:
        SetReturnParam(pBuffer, piSize, &type, m_registerAddress);
        return true;
    case kRegisterData:
        SetReturnParam(pBuffer, piSize, &type, m_registerData);
        return true;
    case kRegisterCommand:
        // A command leaves nothing to read back; the register reads as 0.
        SetReturnParam(pBuffer, piSize, &type, uint32_t{0});
        return true;
    case kBaudRate:
        SetReturnParam(pBuffer, piSize, &type, BaudRate());
        return true;
    case kSupportedBaudRates:
        SetReturnParam(pBuffer, piSize, &type, SupportedBaudRates());
        return true;
    case kSerialIsClProtocol:
        SetReturnParam(pBuffer, piSize, &type, uint32_t{m_device && m_device->IsIdentified()});
        return true;
    case kDataArray: {
        // Checked and used as one copy; the read returns this many bytes, not the whole array.
        const uint32_t length = m_dataLength;
        if (length > kDataArraySize)
            TL_THROW(outofrange_error, "CDeviceImpl::GetVirtualRegister",
                     "Data buffer size is greater than maximum allowed size.");
        SetReturnParam(pBuffer, piSize, &type, INFO_DATATYPE_BUFFER, m_dataArray.data(), length);
        return true;
    }
    case kDataLength:
        SetReturnParam(pBuffer, piSize, &type, m_dataLength);
        return true;
    default:
        return false;
    }
}

bool CDeviceImpl::SetKept(uint32_t address, const void* pData, size_t size)
{
    // A command takes the console's lock itself, for as long as it runs.
    std::unique_lock<std::mutex> console(m_consoleLock, std::defer_lock);
    // std::mutex is not recursive: locking here for a command too would deadlock once the command
    // takes the lock.
    if (IsConsoleRegister(address) && address != kRegisterCommand)
        console.lock();
    switch (address) {
    case kRegisterAddress:
        m_registerAddress = Word(pData);
        return true;
    case kRegisterData:
        m_registerData = Word(pData);
        // Writing the array sets this flag and writing the single word clears it, so the later of
        // the two writes decides.
        m_arrayLoaded = false;
        return true;
    case kRegisterCommand: {
        const uint32_t command = Word(pData);
        if (!IsCxp())
            return true; // the register console's commands serve CoaXPress devices only
        // Returning false hands the command back to SetVirtualRegister, which checks for the
        // stream and then runs it.
        if (command != 'W' && command != 'R')
            return false; // grabber commands need the stream handle
        RunCommand(command);
        return true;
    }
    case kBaudRate:
        SetBaudRate(Word(pData));
        return true;
    case kDataArray: {
        const uint32_t length = m_dataLength;
        if (length > kDataArraySize)
            TL_THROW(outofrange_error, "CDeviceImpl::SetVirtualRegister",
                     "Data buffer size is greater than maximum allowed size.");
        // Exactly the length: a longer write would answer success for bytes the array never took.
        if (size != length)
            TL_THROW(invalidparameter_error, "CDeviceImpl::SetVirtualRegister", "Invalid Buffer Size.");
        std::memcpy(m_dataArray.data(), pData, length);
        m_arrayLoaded = true;
        return true;
    }
    case kDataLength: {
        // Refused here, so no command can move bytes outside the array.
        const uint32_t length = Word(pData);
        if (length < 1 || length > kDataArraySize)
            TL_THROW(outofrange_error, "CDeviceImpl::SetVirtualRegister",
                     "Data buffer size is greater than maximum allowed size.");
        // Shrinking from 16 to 4 clears everything from byte 4 on, so a later growth shows zeros,
        // not old data.
        if (length < m_dataLength)
            std::memset(m_dataArray.data() + length, 0, kDataArraySize - length);
        m_dataLength = length;
        m_lengthSet = true;
        return true;
    }
    default:
        return false;
    }
}

} // namespace Client
} // namespace GenICam_GenTL
