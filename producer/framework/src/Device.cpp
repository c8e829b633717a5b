// CDevice: the open sequence per access mode, the device port's registers and its answers.
#include "Device.h"

#include "DeviceImpl.h"
#include "FormatString.h"
#include "Helper.h"
#include "Interface.h"
#include "ModulePort.h"
#include "ProductIdentity.h"
#include "RemotePort.h"
#include "ZnxChannelHandle.h"
#include "ZnxStreamHandle.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Opens one camera channel in a given access mode and serves it as a GenTL device with its own
// register port. The constructor takes the hardware handles the mode calls for, lists the stream,
// builds m_impl and then lets InitPort fill m_registers. Port reads and writes go to that map
// first, and what it does not settle itself is passed to m_impl. Streams and the camera's port are
// made on request, under separate locks, and Close gives them up before the parent interface
// releases the device.
constexpr uint32_t kRegDeviceType = 0x01C0;
constexpr uint32_t kRegStreamCount = 0x03E8;
constexpr uint32_t kRegStreamSelector = 0x03EC;
constexpr uint32_t kRegStreamID = 0x03F0;
constexpr uint32_t kRegDataStreamOpen = 0x0508;
constexpr uint32_t kRegDeviceIsCxp = 0x0518;
constexpr uint32_t kRegDevConfigAvailable = 0x0524;
constexpr uint32_t kRegConfigFileLoad = 0x1448;
constexpr uint32_t kRegConfigFile = 0x144C;
constexpr uint32_t kRegConfigFileSave = 0x1C84;
constexpr size_t kConfigFileLength = 1024;
const char* const kStreamName = "Stream #1";

// The device port's computed registers: first address, last address (every word between), access.
struct ComputedRange {
    // Both ends belong to the range: {0x04F0, 0x04F8} stands for the three registers 0x04F0,
    // 0x04F4 and 0x04F8.
    uint32_t first;
    uint32_t last;
    uint32_t access;
};
const ComputedRange kComputed[] = {
    {0x04F0, 0x04F8, RW}, {0x04FC, 0x0500, RO}, {0x050C, 0x0514, RW}, {0x051C, 0x051C, RW},
    {0x0520, 0x0520, RO}, {0x0530, 0x0530, RW}, {0x0600, 0x0634, RW}, {0x1000, 0x1000, RO},
    {0x1408, 0x1434, RW}, {0x143C, 0x1444, RW}, {0x184C, 0x184C, RW}, {0x1850, 0x1850, RW},
    {0x1858, 0x185C, RW}, {0x1860, 0x1860, RW}, {0x1864, 0x1864, RO}, {0x186C, 0x1870, RW},
    {0x1874, 0x1880, RO}, {0x1C88, 0x1C9C, RW}, {0x1CA0, 0x1CA0, WO}, {0x1CA4, 0x1CA8, RO},
    {0x1CAC, 0x1CAC, RW}, {0x1CB0, 0x1CB4, RO}, {0x1CDC, 0x1CDC, RW}, {0x1CE0, 0x1CE0, RO},
    {0x1CE4, 0x1CE4, RW}, {0x2004, 0x2030, RW}, {0x2074, 0x2078, RW}, {0x209C, 0x20A4, RW},
    {0x20B4, 0x20B4, RO}, {0x2204, 0x2204, RW}, {0x2208, 0x2208, RO}, {0x220C, 0x2210, RW},
    {0x2214, 0x2214, RO}, {0x2220, 0x2224, RW}, {0x2228, 0x2228, RO}, {0x222C, 0x222C, RW},
    {0x2230, 0x2230, RO}, {0x2234, 0x2234, RW}, {0x2238, 0x2238, RO}, {0x2404, 0x2404, RO},
    {0x2900, 0x2900, RW},
};
// Each entry takes eight bytes, so neighbours lie 8 apart: the run from 0x2034 to 0x206C ends at
// 0x2073, right before the 32-bit registers that kComputed starts at 0x2074.
const uint32_t kComputed64[] = {0x2034, 0x203C, 0x2044, 0x204C, 0x2054,
                                0x205C, 0x2064, 0x206C, 0x207C, 0x208C};
// Computed texts and blocks: address, length, access.
constexpr uint32_t kRegDataWindow = 0x2500, kDataWindowLength = 1024;
// The field named last holds a byte length here, not an address: {0x1CB8, 32} covers 0x1CB8 to
// 0x1CD7, and the next block follows at 0x1CD8. InitPort therefore needs a different loop for this
// table than for kComputed.
const ComputedRange kComputedBlocks[] = {
    {0x1004, 1024, RO}, {0x1CB8, 32, RO}, {0x1CD8, 32, RO}, {kRegDataWindow, kDataWindowLength, RW}};

// "Mixed" gives 0 and "CXP" gives 1; any other type, "CL" among them, gives 2.
uint32_t deviceTypeOf(const std::string& tlType)
{
    if (tlType == "Mixed")
        return 0;
    return tlType == "CXP" ? 1 : 2;
}

} // namespace

// The device has to be owned by a shared_ptr, because OpenDataStream and Close call
// shared_from_this.
std::shared_ptr<CDevice> CDevice::Create(std::shared_ptr<CInterface> parent,
                                         std::shared_ptr<CDeviceInfo> info, int32_t accessFlags)
{
    return MakeObject<CDevice>(std::move(parent), std::move(info), accessFlags);
}

// The base class is initialised before the members, so info can still be read for the ID although
// m_info then moves from it. In the body the parameter is empty, and only m_info may be used.
CDevice::CDevice(std::shared_ptr<CInterface> parent, std::shared_ptr<CDeviceInfo> info, int32_t accessFlags)
    : ICommonBase(info->GetID(), 5), m_info(std::move(info)), m_parent(std::move(parent)), m_registers(100),
      m_accessFlags(accessFlags), m_errorEvent(MakeObject<CEventError>())
{
    // A "CL" device gets no channel handle: m_channel stays null, and later code has to test the
    // type before using it.
    const bool cameraLink = m_info->GetTLType() == "CL";
    if (!cameraLink) {
        m_channel =
            std::make_shared<CZnxChannelHandle>(m_info->GetBoardNumber(), m_info->GetChannelNumber(), true);
        if (m_channel->GetID().empty())
            TL_THROW(unknown_error, "CDevice::CDevice",
                     "Attempting to use a Device but ZNX Channel handle not valid.");
    }
    // In other modes, such as read-only, m_stream stays null and the stream list stays empty,
    // which is why the data stream calls then answer that streams are not supported.
    if (accessFlags == DEVICE_ACCESS_CONTROL || accessFlags == DEVICE_ACCESS_EXCLUSIVE) {
        m_stream = std::make_shared<CZnxStreamHandle>(m_info->GetBoardNumber(), m_info->GetChannelNumber(),
                                                      true, !m_info->linkConfigRequested);
        if (!m_stream->IsValid())
            TL_THROW(unknown_error, "CDevice::CDevice",
                     "Opening Device in DEVICE_ACCESS_CONTROL or DEVICE_ACCESS_EXCLUSIVE access mode but ZNX "
                     "Stream handle not valid.");
        // The requested configuration is applied only to a handle known to be valid, and before
        // the channel is asked below whether a camera was found.
        if (m_info->linkConfigRequested)
            m_stream->ApplyCxpLinkConfiguration(m_info->linkConfiguration);
        // cameraLink is tested first because m_channel is null for that type; the short circuit
        // keeps CameraFound from being called through a null pointer.
        if (cameraLink || m_channel->CameraFound())
            m_streams.UpdateChildInfos({std::make_shared<CDataStreamInfo>(
                kStreamName, m_info->GetBoardNumber(), m_info->GetChannelNumber(), m_info->GetTLType())});
    }
    // Taken before InitPort, which uses the count for the stream count register and to choose the
    // first stream ID.
    m_streamCount = m_streams.GetNumChildInfos();
    m_impl = std::make_shared<CDeviceImpl>(m_channel, m_stream, m_info);
    InitPort();
    // InitPort adds these registers with the value 0, so the real values can only be set after it
    // has run.
    if (m_stream)
        m_registers.SetValue(kRegDevConfigAvailable, 1);
    m_registers.SetValue(kRegDataStreamOpen, m_streamCount != 0 ? 1 : 0);
    m_registers.SetValue(kRegDeviceIsCxp, m_info->GetTLType() == "CXP" ? 1 : 0);
}

CDevice::~CDevice() = default;

void CDevice::InitPort()
{
    const Description xml = LoadDescription("DEVTLREGS", 118);
    m_xmlLength = xml.paddedLength;
    // Presized to the end of the description, the highest address.
    m_registers.Resize((kXmlAddress + m_xmlLength) / 4);

    // Lengths and addresses fit together: the ID's 256 bytes fill 0x0000 to 0x00FF, the vendor's
    // 64 fill 0x0100 to 0x013F, and the model starts at 0x0140. A longer text field would run into
    // its neighbour.
    m_registers.AddRegisterString(0x0000, RO, m_info->GetID(), 256);
    m_registers.AddRegisterString(0x0100, RO, m_info->GetVendor(), 64);
    m_registers.AddRegisterString(0x0140, RO, m_info->GetModel(), 64);
    m_registers.AddRegister(kRegDeviceType, RO, deviceTypeOf(m_info->GetTLType()));
    m_registers.AddRegisterString(0x02E0, RO, m_info->GetDisplayName(), 256);
    m_registers.AddRegister(0x03E4, RO, 0);
    m_registers.SetValue(0x03E4, 1);
    m_registers.AddRegister(kRegStreamCount, RO, m_streamCount);
    m_registers.AddRegister(kRegStreamSelector, RW, 0, false, RegCB_WriteAccessParam, this);
    // With no stream there is no child 0 to name, so the register shows "-" instead.
    m_registers.AddRegisterString(kRegStreamID, RO, m_streamCount != 0 ? m_streams.GetChildName(0) : "-",
                                  256);
    m_registers.AddRegister(kRegDataStreamOpen, RO, 0);
    m_registers.AddRegister(kRegDeviceIsCxp, RO, 0);
    m_registers.AddRegister(kRegDevConfigAvailable, RO, 0);
    m_registers.AddRegister(kRegConfigFileLoad, RW, 0, false, RegCB_WriteAccessParam, this);
    // Its 1024 bytes run from 0x144C to 0x184B, directly up to the computed register at 0x184C, so
    // kConfigFileLength cannot grow without an overlap.
    m_registers.AddRegisterString(kRegConfigFile, RW, "", kConfigFileLength);
    m_registers.AddRegister(kRegConfigFileSave, RW, 0, false, RegCB_WriteAccessParam, this);

    // Blocks first: the serial number's 32 bytes at 0x1CD8 span the temperature and memset registers,
    // which keep their own access.
    for (const ComputedRange& r : kComputedBlocks)
        m_registers.AddRegisterString(r.first, r.access, "", r.last, false, nullptr, nullptr, nullptr, true);
    // The last argument, true, sets these registers apart from the stored ones above: their
    // contents come from m_impl through ReadData and WriteData, not from a callback.
    for (const ComputedRange& r : kComputed)
        for (uint32_t a = r.first; a <= r.last; a += 4)
            m_registers.AddRegister(a, r.access, 0, false, nullptr, nullptr, nullptr, true);
    for (const uint32_t a : kComputed64)
        m_registers.AddRegister64(a, RW, 0, false, true, nullptr, nullptr, nullptr, true);
    // The register console's data window: its length register counts bytes (1 to 1024), and the
    // binding moves exactly that many.
    m_registers.AddByteArea(kRegDataWindow, kDataWindowLength);

    AddDescription(m_registers, kXmlAddress, xml);
}

void CDevice::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // The record's own access status was set when the record was made; an open device answers from
    // the flags it was opened with. Control and exclusive both report read-write, and an
    // unexpected flag reports no access.
    if (cmd != DEVICE_INFO_ACCESS_STATUS)
        return m_info->GetInfo(cmd, piType, pBuffer, piSize);
    int32_t status = DEVICE_ACCESS_STATUS_NOACCESS;
    if (m_accessFlags == DEVICE_ACCESS_CONTROL || m_accessFlags == DEVICE_ACCESS_EXCLUSIVE)
        status = DEVICE_ACCESS_STATUS_READWRITE;
    else if (m_accessFlags == DEVICE_ACCESS_READONLY)
        status = DEVICE_ACCESS_STATUS_READONLY;
    SetReturnParam(pBuffer, piSize, piType, status);
}

uint32_t CDevice::GetNumDataStreams()
{
    return m_streams.GetNumChildInfos();
}

void CDevice::GetDataStreamID(uint32_t index, void* pBuffer, size_t* piSize)
{
    // An empty list gives this error whatever the index, so that a caller can tell a mode without
    // streams from a wrong index.
    if (m_streams.GetNumChildInfos() == 0)
        TL_THROW(notimplemented_error, "CDevice::GetDataStreamID",
                 "DataStream not supported with current Device Access Flag.");
    m_streams.GetChildID(index, pBuffer, piSize);
}

std::shared_ptr<CDataStream> CDevice::OpenDataStream(const char* id)
{
    if (id == nullptr)
        TL_THROW(invalidparameter_error, "CDevice::OpenDataStream", "Null pointer for Stream ID");
    if (m_streams.GetNumChildInfos() == 0)
        TL_THROW(notimplemented_error, "CDevice::OpenDataStream",
                 "DataStream not supported with current Device Access Flag.");
    // The check, the build and the add under one lock: two opens of one id build one stream.
    std::lock_guard<std::recursive_mutex> lock(m_streams.Mutex());
    const std::shared_ptr<CDataStreamInfo> info = m_streams.FindChild(id);
    // Checked with the ID from the record found, not with the caller's text. The mutex is
    // recursive, so list calls made under the lock may take it again.
    if (m_streams.IsChildOpened(info->GetID()))
        TL_THROW(resourceinuse_error, "CDevice::OpenDataStream",
                 FormatString("Child is already opened (%s).", info->GetID().c_str()));
    // If the build throws, nothing has been added to the list, and the same ID can be opened again
    // later.
    std::shared_ptr<CDataStream> stream = CDataStream::Create(shared_from_this(), info);
    m_streams.AddChild(stream);
    return stream;
}

void CDevice::GetPort(PORT_HANDLE* phPort)
{
    if (phPort == nullptr)
        TL_THROW(invalidparameter_error, "CDevice::GetPort", "Null pointer for Port handle");
    // A camera port connects once: a second connection would find the serial port in use.
    std::lock_guard<std::mutex> lock(m_remotePortMutex);
    if (!m_remotePort) {
        if (m_info->GetTLType() != "CL")
            TL_THROW(notimplemented_error, "CDevice::GetPort", "Unsupported TL technology.");
        // No camera answered on the channel: there is no camera to give a port to, which is not a
        // failure of the request (a consumer may go on without the camera's features).
        if (!m_info->IsIdentified())
            TL_THROW(notavailable_error, "CDevice::GetPort", "No camera identified on this channel.");
        // The member is assigned only once the port has been made. If that throws, it stays null
        // and the next GetPort tries again.
        m_remotePort = MakeRemotePort(m_accessFlags, m_info->GetPortID(), m_info->GetCameraID());
        m_impl->SetDevicePort(m_remotePort);
    }
    *phPort = HandleOf(m_remotePort);
}

// Streams are closed first, while the handles and m_impl they work with still exist. The parent is
// told last, since it may drop its reference to this device; the pointer from shared_from_this
// keeps the object alive until that call returns.
void CDevice::Close()
{
    m_streams.CloseChildren();
    if (m_info->GetTLType() == "CXP" && m_stream && !m_info->linkConfigRequested)
        m_stream->ClearResetOnClose();
    {
        // The inner block ends the lock early, so it is not held while the event shuts down and
        // the parent releases the device.
        std::lock_guard<std::mutex> lock(m_remotePortMutex);
        m_remotePort.reset();
    }
    m_errorEvent->Shutdown();
    m_parent->ReleaseDevice(shared_from_this());
}

void CDevice::ReleaseChild(const std::shared_ptr<CDataStream>& stream)
{
    m_streams.ReleaseChild(stream);
}

void CDevice::ReadData(uint64_t address, void* pBuffer, size_t* piSize)
{
    // False means the map has answered in full; true means the address is computed, and m_impl has
    // to supply the bytes.
    if (!m_registers.ReadRegs(address, pBuffer, *piSize))
        return;
    // Read into a buffer of our own (its size tried by the register map): a refused read leaves the
    // caller's buffer untouched.
    std::vector<uint8_t> staging(*piSize);
    size_t size = *piSize;
    m_impl->GetVirtualRegister(static_cast<uint32_t>(address), staging.data(), &size);
    // If 1024 bytes were asked for and m_impl reports 16, then 16 are copied and *piSize becomes
    // 16. The minimum keeps the copy within the caller's buffer should m_impl report more than was
    // asked.
    std::memcpy(pBuffer, staging.data(), std::min(size, *piSize));
    *piSize = size;
}

void CDevice::RefuseReadOnly() const
{
    // Relies on the numeric order of the GenTL access flags: everything below control is refused,
    // not just read-only.
    if (m_accessFlags < DEVICE_ACCESS_CONTROL)
        TL_THROW(accessdenied_error, "CDevice::WriteData", "Cannot write to device in READONLY mode.");
}

void CDevice::WriteData(uint64_t address, const void* pBuffer, size_t* piSize)
{
    // Comes before the map is touched, so a refused write leaves the stored registers as they
    // were.
    RefuseReadOnly();
    if (m_registers.WriteRegs(address, pBuffer, *piSize))
        m_impl->SetVirtualRegister(static_cast<uint32_t>(address), pBuffer, *piSize);
}

void CDevice::RegCB_WriteAccessParam(uint64_t address, uint32_t* pValue, void* pContext)
{
    auto* device = static_cast<CDevice*>(pContext);
    if (device->m_accessFlags < DEVICE_ACCESS_CONTROL)
        TL_THROW(accessdenied_error, "CDevice::RegCB_WriteAccessParam",
                 "Cannot write to device in READONLY mode.");
    if (address == kRegStreamSelector) {
        // The selector is an index that is turned into a name and looked up before the ID register
        // changes. If either call throws, the register still names the stream selected before.
        const std::string id = device->m_streams.GetChildName(*pValue);
        device->m_streams.FindChild(id.c_str());
        device->m_registers.SetString(kRegStreamID, id);
        device->m_registers.SetValue(kRegStreamCount, device->m_streamCount);
    } else if (address == kRegConfigFileLoad || address == kRegConfigFileSave) {
        // Writing the load or save register only starts the action; the file name must already be
        // in kRegConfigFile. The whole 1024-byte field is passed on, however short the name is,
        // and the written value is ignored.
        char name[kConfigFileLength];
        device->m_registers.GetValues(kRegConfigFile, name, sizeof name);
        device->m_impl->SetVirtualRegister(static_cast<uint32_t>(address), name, sizeof name);
    } else {
        device->m_impl->SetVirtualRegister(static_cast<uint32_t>(address), pValue, 4);
    }
}

std::string CDevice::URL() const
{
    return LocalURL("VarnholtTLDevice.xml", kXmlAddress, m_xmlLength);
}

void CDevice::GetURL(char* pBuffer, size_t* piSize)
{
    AnswerURL(URL(), pBuffer, piSize);
}

void CDevice::GetNumPortURLs(uint32_t* piNumURLs)
{
    *piNumURLs = 1;
}

void CDevice::GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                             size_t* piSize)
{
    AnswerPortURLInfo(URL(), index, cmd, piType, pBuffer, piSize, "Invalid URL_INFO_CMD Command %08X");
}

void CDevice::GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // Has to come before the shared answers because it depends on how this device was opened: true
    // for control and exclusive, the modes in which WriteData accepts writes.
    if (cmd == PORT_INFO_ACCESS_WRITE)
        return SetReturnParam(pBuffer, piSize, piType, m_accessFlags > DEVICE_ACCESS_READONLY);
    if (AnswerSharedPortInfo(cmd, piType, pBuffer, piSize) ||
        AnswerModulePortInfo(cmd, piType, pBuffer, piSize, m_info->GetID(), m_info->GetTLType(), "TLDevice",
                             "DevicePort"))
        return;
    TL_THROW(invalidparameter_error, "CDevice::GetPortInfo",
             FormatString("Invalid Port Info Command %d", static_cast<int>(cmd)));
}

std::shared_ptr<IEventObj> CDevice::Register(int32_t eventType)
{
    if (eventType != EVENT_ERROR)
        ThrowNoEvents("CDevice::Register", eventType);
    // Every registration gets the same event object. Unregister merely disables it, so a later
    // Register can enable it again; Close is what shuts it down.
    m_errorEvent->EnableEvent();
    return m_errorEvent;
}

void CDevice::Unregister(int32_t eventType)
{
    if (eventType != EVENT_ERROR)
        ThrowNoEvents("CDevice::Unregister", eventType);
    m_errorEvent->DisableEvent();
}

} // namespace Client
} // namespace GenICam_GenTL
