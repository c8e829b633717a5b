// CInterface: device discovery through the board part, the interface port and its device selection.
#include "Interface.h"

#include "FormatString.h"
#include "ModuleFile.h"
#include "ModulePort.h"
#include "ProductIdentity.h"
#include "TL.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Byte addresses in the interface's register map. Each string field must end before the next
// register starts: the 256-byte device ID at 0x380 ends exactly at 0x480, where the count sits,
// and the 64-byte vendor at 0x488 ends at 0x4C8, where the model begins. Lengthening a field in
// InitPort means moving its neighbours.
constexpr uint32_t kRegUpdateDeviceList = 0x280;
constexpr uint32_t kRegDeviceID = 0x380;
constexpr uint32_t kRegDeviceCount = 0x480;
constexpr uint32_t kRegDeviceSelector = 0x484;
constexpr uint32_t kRegVendor = 0x488;
constexpr uint32_t kRegModel = 0x4C8;
constexpr uint32_t kRegDisplayName = 0x52C;
constexpr uint32_t kRegAccessStatus = 0x62C;
constexpr uint32_t kRegLinkConfigRequested = 0x630;
constexpr uint32_t kRegLinkConfiguration = 0x634;
const char* const kNoDevice = "No Device Selected";

} // namespace

// The base class is initialised before the members, so info->GetID() still reads a valid pointer
// before the move. The board part gets m_info because the parameter is empty by then, which
// requires m_info to be declared ahead of m_impl.
CInterface::CInterface(std::shared_ptr<CTL> parent, std::shared_ptr<CInterfaceInfo> info)
    : ICommonBase(info->GetID(), 4), m_info(std::move(info)), m_parent(std::move(parent)),
      m_impl(std::make_shared<CInterfaceImpl>(m_info)), m_registers(100)
{
    InitPort();
}

CInterface::~CInterface() = default;

void CInterface::InitPort()
{
    const Description xml = LoadDescription("INTERFACEREGS", 116);
    m_xmlLength = xml.paddedLength;
    // The map is sized in 32-bit words, from address 0 to the end of the description. The division
    // drops a remainder, so the sum has to be a multiple of four.
    m_registers.Resize((kXmlAddress + m_xmlLength) / 4);
    // The callbacks are static, so `this` travels as the context pointer and OnRegisterWrite casts
    // it back.
    m_registers.AddRegister(kRegUpdateDeviceList, RW, 0, false, OnRegisterWrite, this, OnRegisterRead);
    m_registers.AddRegisterString(0x0, RO, m_info->GetID(), 256);
    m_registers.AddRegisterString(0x100, RO, m_info->GetDisplayName(), 256);
    m_registers.AddRegister(0x200, RO, m_info->GetTLTypeIndex());
    m_registers.AddRegister(kRegDeviceCount, RO, 0);
    m_registers.AddRegister(kRegDeviceSelector, RW, 0, false, OnRegisterWrite, this, OnRegisterRead);
    m_registers.AddRegisterString(kRegDeviceID, RO, kNoDevice, 256);
    m_registers.AddRegisterString(kRegVendor, RO, kNoDevice, 64);
    m_registers.AddRegisterString(kRegModel, RO, kNoDevice, 64);
    m_registers.AddRegisterString(0x508, RO, m_info->GetTLType(), 32);
    m_registers.AddRegisterString(kRegDisplayName, RO, kNoDevice, 256);
    m_registers.AddRegister(kRegAccessStatus, RO, 0);
    // The two link registers have no callbacks. Their values belong to the selected device, and
    // they are the two addresses that GetVirtualRegister and SetVirtualRegister accept.
    m_registers.AddRegister(kRegLinkConfigRequested, RW, 0, false, nullptr, nullptr, nullptr, true);
    m_registers.AddRegister(kRegLinkConfiguration, RW, 0, false, nullptr, nullptr, nullptr, true);
    AddDescription(m_registers, kXmlAddress, xml);
}

void CInterface::UpdateDeviceList(bool8_t* pbChanged, uint64_t)
{
    // One list update at a time, and none during an open (which may update it first): the list
    // and the registers that publish it change together.
    std::lock_guard<std::recursive_mutex> lock(m_devices.Mutex());
    // Infos of the devices open right now, handed to the board part next to the empty list it
    // fills.
    std::list<std::shared_ptr<CDeviceInfo>> known;
    for (uint32_t i = 0; i < m_devices.GetNumChildInfos(); ++i) {
        const std::string id = m_devices.GetChildName(i);
        if (m_devices.IsChildOpened(id))
            known.push_back(m_devices.FindChild(id.c_str()));
    }
    std::list<std::shared_ptr<CDeviceInfo>> found;
    m_impl->UpdateDeviceList(found, known);
    const bool changed = m_devices.UpdateChildInfos(found);
    if (pbChanged != nullptr)
        *pbChanged = changed ? 1 : 0;
    const uint32_t count = m_devices.GetNumChildInfos();
    m_registers.SetValue(kRegDeviceCount, count);
    // Selects the first device, so that OnRegisterWrite publishes its identity. An empty list has
    // no entry 0 to look up, hence the test.
    if (count != 0)
        m_registers.WriteReg(kRegDeviceSelector, 0);
    // Set last: if the first discovery throws, the flag stays false and the next OpenDevice by ID
    // tries again.
    m_listUpdated = true;
}

// Counts the devices of the last list update; it starts no discovery itself.
uint32_t CInterface::GetNumDevices()
{
    return m_devices.GetNumChildInfos();
}

void CInterface::GetDeviceID(uint32_t index, void* pBuffer, size_t* piSize)
{
    m_devices.GetChildID(index, pBuffer, piSize);
}

void CInterface::GetDeviceInfo(const char* id, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                               size_t* piSize)
{
    // The result is used without a null test, so an unknown ID has to end in an exception inside
    // FindChild.
    m_devices.FindChild(id)->GetInfo(cmd, piType, pBuffer, piSize);
}

void CInterface::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    m_info->GetInfo(cmd, piType, pBuffer, piSize);
}

std::shared_ptr<CDevice> CInterface::OpenDevice(const char* id, int32_t accessFlags)
{
    // Held across update, lookup and open, so the list cannot change in between. The mutex must be
    // recursive, because UpdateDeviceList and the other overload lock it again on this thread.
    std::lock_guard<std::recursive_mutex> lock(m_devices.Mutex());
    // Lets a consumer open a device by ID without having asked for a list update first; later
    // opens use the list as it stands.
    if (!m_listUpdated)
        UpdateDeviceList(nullptr, 200);
    return OpenDevice(m_devices.FindChild(id), accessFlags);
}

std::shared_ptr<CDevice> CInterface::OpenDevice(const std::shared_ptr<CDeviceInfo>& info, int32_t accessFlags)
{
    // The check, the build and the add under one lock: two opens of one id build one module.
    std::lock_guard<std::recursive_mutex> lock(m_devices.Mutex());
    if (m_devices.IsChildOpened(info->GetID()))
        TL_THROW(resourceinuse_error, "CInterface::OpenDevice",
                 FormatString("Device (%s) is already open.", info->GetID().c_str()));
    // The device joins the children only after Create succeeded, so a failed open leaves the ID
    // free for another try. shared_from_this needs the interface itself to be owned by a
    // shared_ptr.
    const std::shared_ptr<CDevice> device = CDevice::Create(shared_from_this(), info, accessFlags);
    m_devices.AddChild(device);
    return device;
}

void CInterface::ReleaseDevice(const std::shared_ptr<CDevice>& device)
{
    m_devices.ReleaseChild(device);
}

void CInterface::Close()
{
    // Devices close first, while the interface is still registered with its parent; the release
    // from the parent comes last.
    m_devices.CloseChildren();
    m_registers.SetValue(kRegDeviceCount, 0);
    // Wake every wait on this module's event objects: none yet, devices have their own.
    m_parent->ReleaseInterface(shared_from_this());
}

void CInterface::ReadData(uint64_t address, void* pBuffer, size_t* piSize)
{
    // False means the map has dealt with the read; true leaves the value to GetVirtualRegister.
    if (!m_registers.ReadRegs(address, pBuffer, *piSize))
        return;
    // Read into a buffer of our own (its size tried by the register map): a refused read leaves the
    // caller's buffer untouched.
    std::vector<uint8_t> staging(*piSize);
    // GetVirtualRegister replaces this size with the one the value needs. A read of 8 bytes at
    // 0x634 comes back as 4, so 4 bytes are copied and reported; a read of 2 throws before the
    // copy.
    size_t size = *piSize;
    GetVirtualRegister(address, staging.data(), &size);
    std::memcpy(pBuffer, staging.data(), std::min(size, *piSize));
    *piSize = size;
}

void CInterface::WriteData(uint64_t address, const void* pBuffer, size_t* piSize)
{
    if (m_registers.WriteRegs(address, pBuffer, *piSize))
        SetVirtualRegister(address, pBuffer, *piSize);
}

// Goes from selector to ID to info afresh on each access: selector 2 means the third device of the
// current list.
std::shared_ptr<CDeviceInfo> CInterface::SelectedDevice()
{
    uint32_t selector = 0;
    m_registers.GetValues(kRegDeviceSelector, &selector, 4);
    return m_devices.FindChild(m_devices.GetChildName(selector).c_str());
}

void CInterface::GetVirtualRegister(uint64_t address, void* pBuffer, size_t* piSize)
{
    const std::shared_ptr<CDeviceInfo> device = SelectedDevice();
    // SetReturnParam refuses a null type pointer, so one is supplied although a port read has no
    // use for the type.
    INFO_DATATYPE type = 0;
    if (address == kRegLinkConfigRequested)
        SetReturnParam(pBuffer, piSize, &type, static_cast<uint32_t>(device->linkConfigRequested ? 1 : 0));
    else if (address == kRegLinkConfiguration)
        SetReturnParam(pBuffer, piSize, &type, device->linkConfiguration);
    else
        TL_THROW(unknown_error, "CInterface::GetVirtualRegister",
                 FormatString("Failed to get parameter 0x%08X: unknown parameter.",
                              static_cast<unsigned>(address)));
}

void CInterface::SetVirtualRegister(uint64_t address, const void* pBuffer, size_t size)
{
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CInterface::SetVirtualRegister", "Null pointer for buffer.");
    const std::shared_ptr<CDeviceInfo> device = SelectedDevice();
    uint32_t word = 0;
    // A write shorter than four bytes leaves the rest of the word zero, and a longer one counts
    // only with its first four.
    std::memcpy(&word, pBuffer, std::min<size_t>(size, 4));
    // Any non-zero word is stored as true, so writing 5 reads back as 1.
    if (address == kRegLinkConfigRequested)
        device->linkConfigRequested = word != 0;
    else if (address == kRegLinkConfiguration)
        device->linkConfiguration = word;
    else
        TL_THROW(unknown_error, "CInterface::SetVirtualRegister",
                 FormatString("Failed to set parameter 0x%08X: unknown parameter.",
                              static_cast<unsigned>(address)));
}

void CInterface::GetURL(char* pBuffer, size_t* piSize)
{
    AnswerURL(LocalURL("VarnholtTLInterface.xml", kXmlAddress, m_xmlLength), pBuffer, piSize);
}

void CInterface::GetNumPortURLs(uint32_t* piNumURLs)
{
    *piNumURLs = 1;
}

void CInterface::GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize)
{
    AnswerPortURLInfo(LocalURL("VarnholtTLInterface.xml", kXmlAddress, m_xmlLength), index, cmd, piType,
                      pBuffer, piSize, "Invalid URL Info Command %08X");
}

void CInterface::GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // The second helper is asked only when the first did not know the command; the exception
    // follows when neither did.
    if (AnswerSharedPortInfo(cmd, piType, pBuffer, piSize) ||
        AnswerModulePortInfo(cmd, piType, pBuffer, piSize, m_info->GetID(), m_info->GetTLType(),
                             "TLInterface", "InterfacePort"))
        return;
    TL_THROW(invalidparameter_error, "CInterface::GetPortInfo",
             FormatString("Invalid Port Info Command %d", static_cast<int>(cmd)));
}

std::shared_ptr<IEventObj> CInterface::Register(int32_t eventType)
{
    // ThrowNoEvents must not return, since this function has no value to give back.
    ThrowNoEvents("CInterface::Register", eventType);
}

void CInterface::Unregister(int32_t eventType)
{
    ThrowNoEvents("CInterface::Unregister", eventType);
}

void CInterface::OnRegisterRead(uint64_t, uint32_t*, void*) {}

void CInterface::OnRegisterWrite(uint64_t address, uint32_t* pValue, void* pContext)
{
    auto* iface = static_cast<CInterface*>(pContext);
    if (address == kRegUpdateDeviceList) {
        // The written value is not looked at; the write itself starts the discovery. That sets
        // registers of the same map from inside its callback, so the map has to allow re-entry.
        iface->UpdateDeviceList(nullptr, 500);
    } else if (address == kRegDeviceSelector) {
        // Looked up before the first register changes: if this throws, the fields below still
        // describe the previous device together.
        const std::shared_ptr<CDeviceInfo> device =
            iface->m_devices.FindChild(iface->m_devices.GetChildName(*pValue).c_str());
        CRegisterMap& r = iface->m_registers;
        r.SetString(kRegVendor, device->GetVendor());
        r.SetString(kRegModel, device->GetModel());
        r.SetString(kRegDeviceID, device->GetID());
        r.SetString(kRegDisplayName, device->GetDisplayName());
        // A copy taken at selection time, like the strings above; a later change of the status
        // shows once the selector is written again.
        r.SetValue(kRegAccessStatus, device->GetAccessStatus());
    }
}

} // namespace Client
} // namespace GenICam_GenTL
