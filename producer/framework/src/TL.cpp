// CTL: interface discovery, the system port's registers and the system information answers.
#include "TL.h"

#include "FormatString.h"
#include "Interface.h"
#include "ModuleFile.h"
#include "ModulePort.h"
#include "ProductIdentity.h"
#include "ZnxBoardHandle.h"
#include "znx.h"

namespace GenICam_GenTL {
namespace Client {

namespace {

// Builds the system module's register space, finds the boards and answers queries about the
// producer. InitPort lays out the registers during construction; port reads and writes are then
// served from that map, and a write to the selector or the update register comes back through
// OnRegisterWrite. Discovery fills m_interfaces and then publishes the count and the selected ID
// in the registers. Counting, naming or opening interfaces first runs discovery if no update has
// completed yet. The mutex of m_interfaces has to be recursive, because these calls nest.
constexpr uint32_t kRegInterfaceCount = 0x4;
constexpr uint32_t kRegInterfaceSelector = 0x8;
constexpr uint32_t kRegInterfaceUpdateList = 0x44;
constexpr uint32_t kRegInterfaceID = 0x740;

} // namespace

// A path without a slash throws unknown_error carrying the caller's message and function name. In
// "/opt/lib/a.cti" the last slash is at index 8, so the result starts at index 9: "a.cti".
std::string ModuleFileName(const char* failure, const char* function)
{
    const std::string& path = ModulePath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        throw unknown_error(failure, std::string("GenICam_GenTL::Client::") + function, __FILE__, __LINE__);
    return path.substr(slash + 1);
}

// The 100 words are only a starting size; InitPort resizes the map once the description's length
// is known.
CTL::CTL() : ICommonBase("System", 3), m_registers(100)
{
    InitPort();
}

CTL::~CTL() = default;

void CTL::InitPort()
{
    const Description xml = LoadDescription("TLREGS", 115);
    m_xmlLength = xml.paddedLength;
    // Resize counts 32-bit words, hence the division by 4: the fixed registers take 0x940 bytes,
    // or 592 words, and a padded description of 4000 bytes brings the total to 1592.
    m_registers.Resize((kXmlAddress + m_xmlLength) / 4);
    m_registers.AddRegister(kRegInterfaceCount, RO, 0);
    // The context is a plain pointer to this object; it stays valid for the callbacks because the
    // map is a member of the same object.
    m_registers.AddRegister(kRegInterfaceSelector, RW, 0, false, OnRegisterWrite, this);
    m_registers.AddRegister(kRegInterfaceUpdateList, RW, 0, false, OnRegisterWrite, this);
    // The text areas are packed, so lengthening one means moving its neighbours: 0x48 plus 64
    // bytes ends at 0x88, and the last area, 0x840 plus 256, ends at 0x940, which is kXmlAddress.
    m_registers.AddRegisterString(0x48, RO, GetTLVendorName(), 64);
    m_registers.AddRegisterString(0x88, RO, GetTLID(), 64);
    m_registers.AddRegisterString(0xC8, RO, GetFileVersionString(), 16);
    m_registers.AddRegister(0x700, RO, GetTLTypeIndex());
    m_registers.AddRegisterString(0x600, RO, GetTLModelName(), 256);
    m_registers.AddRegister(0xD8, RO, 3);
    m_registers.AddRegister(0xDC, RO, 1);
    const std::string name = ModuleFileName("Invalid Module Name", "CTL::InitPort");
    m_registers.AddRegisterString(0x100, RO, name, 256);
    m_registers.AddRegisterString(0x200, RO, ModulePath(), 1024);
    m_registers.AddRegisterString(kRegInterfaceID, RO, "", 256);
    m_registers.AddRegisterString(0x840, RO, "", 256);
    AddDescription(m_registers, kXmlAddress, xml);
}

std::list<std::shared_ptr<CInterfaceInfo>> CTL::EnumerateInterfaces()
{
    std::list<std::shared_ptr<CInterfaceInfo>> found;
    for (uint32_t board = ZNX_BOARD_NUMBER_1; board <= ZNX_BOARD_NUMBER_1 + 6; ++board) {
        // The handle lives for one pass of the loop, so it is destroyed before the next board is
        // tried, also when Open fails.
        CZnxBoardHandle handle(board);
        if (!handle.Open())
            continue;
        // Boards that do not open leave no gap: if only the first and third open, they get list
        // positions 0 and 1. The board number is therefore stored with the entry.
        found.push_back(std::make_shared<CInterfaceInfo>(
            handle.GetInterfaceID(), handle.GetInterfaceDisplayName(), handle.GetTechnology(), board,
            handle.GetErrorText(), handle.GetChannelList()));
    }
    return found;
}

bool CTL::UpdateInterfaceList(uint64_t)
{
    // One update at a time, and none during an open: the list and the registers that publish it
    // change together, and first uses on several threads at once discover once.
    std::lock_guard<std::recursive_mutex> lock(m_interfaces.Mutex());
    // A Camera Link producer discovers once: later updates only run while nothing was found.
    const bool discover = GetTLTypeName() == "CXP" || m_interfaces.GetNumChildInfos() == 0;
    // Stays false when discovery is skipped, so the caller is told that nothing changed.
    bool changed = false;
    if (discover)
        changed = m_interfaces.UpdateChildInfos(EnumerateInterfaces());
    const uint32_t count = m_interfaces.GetNumChildInfos();
    // SetValue is the module-side call without an access check, which is why it can change a
    // register that is read-only to the port.
    m_registers.SetValue(kRegInterfaceCount, count);
    // WriteReg is used instead of SetValue because it runs OnRegisterWrite, which puts the ID of
    // interface 0 into the ID register.
    if (count != 0)
        m_registers.WriteReg(kRegInterfaceSelector, 0);
    // Set last, so that a discovery that throws leaves it false and the next use tries again.
    m_listUpdated = true;
    return changed;
}

void CTL::UpdateIfNeverUpdated()
{
    // Held over both the test and the update, which locks the same mutex again; a second thread
    // waits here and then finds the flag set.
    std::lock_guard<std::recursive_mutex> lock(m_interfaces.Mutex());
    if (!m_listUpdated)
        UpdateInterfaceList(200);
}

uint32_t CTL::GetNumInterfaces()
{
    UpdateIfNeverUpdated();
    return m_interfaces.GetNumChildInfos();
}

void CTL::GetInterfaceID(uint32_t index, void* pBuffer, size_t* piSize)
{
    UpdateIfNeverUpdated();
    m_interfaces.GetChildID(index, pBuffer, piSize);
}

void CTL::GetInterfaceInfo(const char* id, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    m_interfaces.FindChild(id)->GetInfo(cmd, piType, pBuffer, piSize);
}

std::shared_ptr<CInterface> CTL::GetInterface(const char* id)
{
    UpdateIfNeverUpdated();
    // Held from the lookup to AddChild, so that two threads opening the same ID cannot both pass
    // the IsChildOpened test.
    std::lock_guard<std::recursive_mutex> lock(m_interfaces.Mutex());
    const std::shared_ptr<CInterfaceInfo> info = m_interfaces.FindChild(id);
    if (m_interfaces.IsChildOpened(info->GetID()))
        TL_THROW(resourceinuse_error, "CTL::GetInterface",
                 FormatString("Interface '%s' is already opened.", info->GetID().c_str()));
    auto iface = MakeObject<CInterface>(shared_from_this(), info);
    m_interfaces.AddChild(iface);
    return iface;
}

void CTL::ReleaseInterface(const std::shared_ptr<CInterface>& iface)
{
    m_interfaces.ReleaseChild(iface);
}

void CTL::CloseInterfaces()
{
    m_interfaces.CloseChildren();
}

// TL_INFO_ID has no case here; TLGetInfo answers it before calling this method.
void CTL::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    switch (cmd) {
    case TL_INFO_VENDOR:
        return SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
    case TL_INFO_MODEL:
        return SetReturnParam(pBuffer, piSize, piType, GetTLID());
    case TL_INFO_VERSION:
        return SetReturnParam(pBuffer, piSize, piType, GetFileVersionString());
    case TL_INFO_TLTYPE:
        return SetReturnParam(pBuffer, piSize, piType, GetTLTypeName());
    case TL_INFO_NAME:
        return SetReturnParam(pBuffer, piSize, piType, ModuleFileName("Invalid Module Name", "CTL::GetInfo"));
    case TL_INFO_PATHNAME:
        return SetReturnParam(pBuffer, piSize, piType, ModulePath());
    case TL_INFO_DISPLAYNAME:
        return SetReturnParam(pBuffer, piSize, piType, GetTLModelName());
    default:
        TL_THROW(invalidparameter_error, "CTL::GetInfo", "Invalid cmd");
    }
}

void CTL::ReadData(uint64_t address, void* pBuffer, size_t* piSize)
{
    // The exported read lets a null buffer through as a size query, and stacked reads check
    // neither pointer of an entry, so both are tested here.
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "CTL::ReadData", "Null pointer for size");
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CTL::ReadData", "Null data pointer");
    m_registers.ReadRegs(address, pBuffer, *piSize);
}

void CTL::WriteData(uint64_t address, const void* pBuffer, size_t* piSize)
{
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "CTL::WriteData", "Null pointer for size");
    if (pBuffer == nullptr)
        TL_THROW(invalidparameter_error, "CTL::WriteData", "Null data pointer");
    m_registers.WriteRegs(address, pBuffer, *piSize);
}

void CTL::GetURL(char* pBuffer, size_t* piSize)
{
    // The URL points into this module's own register map, at the address and padded length that
    // InitPort used for the description.
    AnswerURL(LocalURL("VarnholtTLSystem.xml", kXmlAddress, m_xmlLength), pBuffer, piSize);
}

void CTL::GetNumPortURLs(uint32_t* piNumURLs)
{
    *piNumURLs = 1;
}

void CTL::GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    AnswerPortURLInfo(LocalURL("VarnholtTLSystem.xml", kXmlAddress, m_xmlLength), index, cmd, piType, pBuffer,
                      piSize, "Invalid URL_INFO_CMD Command %08X");
}

void CTL::GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // The shared answers come first; the switch only sees commands that the helper did not answer.
    if (AnswerSharedPortInfo(cmd, piType, pBuffer, piSize))
        return;
    switch (cmd) {
    case PORT_INFO_ID:
        return SetReturnParam(pBuffer, piSize, piType, std::string("0"));
    case PORT_INFO_TLTYPE:
        return SetReturnParam(pBuffer, piSize, piType, GetTLTypeName());
    case PORT_INFO_MODULE:
        return SetReturnParam(pBuffer, piSize, piType, std::string("TLSystem"));
    case PORT_INFO_PORTNAME:
        return SetReturnParam(pBuffer, piSize, piType, std::string("TLPort"));
    default:
        TL_THROW(invalidparameter_error, "CTL::GetPortInfo", "Invalid parameter");
    }
}

std::shared_ptr<IEventObj> CTL::Register(int32_t eventType)
{
    // Must not return, since no event object follows it.
    ThrowNoEvents("CTL::Register", eventType);
}

void CTL::Unregister(int32_t eventType)
{
    ThrowNoEvents("CTL::Unregister", eventType);
}

// Static because RegisterCallback is a plain function pointer; the object arrives as the context.
// The map does not hold its lock during a callback, so writing registers of the same map from here
// does not deadlock.
void CTL::OnRegisterWrite(uint64_t address, uint32_t* pValue, void* pContext)
{
    auto* tl = static_cast<CTL*>(pContext);
    if (address == kRegInterfaceSelector) {
        // With no interfaces there is no name to look up, so any selector value gives an empty ID.
        if (tl->m_interfaces.GetNumChildInfos() != 0)
            tl->m_registers.SetString(kRegInterfaceID, tl->m_interfaces.GetChildName(*pValue));
        else
            tl->m_registers.SetString(kRegInterfaceID, "");
    } else if (address == kRegInterfaceUpdateList) {
        tl->UpdateInterfaceList(500);
    }
}

} // namespace Client
} // namespace GenICam_GenTL
