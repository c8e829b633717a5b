// CDataStream as the port "StreamPort": its register map built from the description DSREGS, the
// two register callbacks that compute the live registers, and the URL and port information.
#include "DataStream.h"

#include "FormatString.h"
#include "Helper.h"
#include "ModuleFile.h"
#include "ModulePort.h"
#include "ProductIdentity.h"
#include "StreamImpl.h"

#include <mutex>

namespace GenICam_GenTL {
namespace Client {

namespace {
// Exposes a data stream as a GenTL port whose registers live in the map m_registers. InitPort
// fills that map and stores m_xmlLength, so it has to run before the read, write and URL calls.
// Reads and writes go straight to the map, which calls back with the stream as context for the
// live registers; the callbacks then turn to the announced-buffer list, m_impl or the event
// functions. Port information is answered from m_info.
constexpr uint64_t kRegAnnouncedCount = 0x04;
constexpr uint64_t kRegErrorEventGenerate = 0x14;
constexpr uint64_t kRegTestEventGenerate = 0x18;
constexpr uint64_t kRegEventSelector = 0x1C;
constexpr uint64_t kRegEventNotification = 0x20;
constexpr uint64_t kRegPayloadSize = 0x34;
constexpr uint64_t kRegUnknown = 0x50;
constexpr uint64_t kRegStreamType = 0x54;
constexpr uint64_t kRegStreamID = 0x80;
constexpr uint64_t kRegDisplayName = 0x100;
constexpr const char* kXmlFile = "VarnholtTLDataStream.xml";
} // namespace

void CDataStream::InitPort()
{
    const Description xml = LoadDescription("DSREGS", 121);
    m_xmlLength = xml.paddedLength;
    // The map is sized in 32-bit registers, hence the division by 4 of the byte address where the
    // description ends.
    m_registers.Resize((kXmlAddress + m_xmlLength) / 4);

    m_registers.AddRegister(kRegAnnouncedCount, RO, 0, false, nullptr, this, RegCB_ReadStreamParam);
    // This register and the next have a write callback but no read callback: a write acts as a
    // trigger, and nothing is computed on a read.
    m_registers.AddRegister(kRegErrorEventGenerate, RW, 0, false, RegCB_WriteStreamParam, this);
    m_registers.AddRegister(kRegTestEventGenerate, RW, 0, false, RegCB_WriteStreamParam, this);
    m_registers.AddRegister(kRegEventSelector, RW, 0, false, RegCB_WriteStreamParam, this,
                            RegCB_ReadStreamParam);
    m_registers.AddRegister(kRegEventNotification, RW, 0, false, RegCB_WriteStreamParam, this,
                            RegCB_ReadStreamParam);
    // Without a write callback a written value does not reach m_impl; a read is computed from
    // m_impl's payload size.
    m_registers.AddRegister(kRegPayloadSize, RW, 0, false, nullptr, this, RegCB_ReadStreamParam);
    m_registers.AddRegister(kRegStreamType, RO, TLTypeIndexOf(m_info->GetTLType()));
    m_registers.AddRegisterString(kRegStreamID, RO, m_info->GetID(), 64);
    m_registers.AddRegisterString(kRegDisplayName, RO, m_info->GetID(), 256);
    m_registers.AddRegister(kRegUnknown, RO, 0, false, nullptr, this, RegCB_ReadStreamParam);
    AddDescription(m_registers, kXmlAddress, xml);
}

void CDataStream::RegCB_ReadStreamParam(uint64_t address, uint32_t* pValue, void* pContext)
{
    auto* stream = static_cast<CDataStream*>(pContext);
    if (address == kRegAnnouncedCount) {
        // Holds the list still while it is counted. The mutex is recursive, so a thread that
        // already owns it can read this register without deadlock.
        std::lock_guard<std::recursive_mutex> lock(stream->m_announcedLock);
        *pValue = static_cast<uint32_t>(stream->m_announced.size());
    } else if (address == kRegPayloadSize) {
        *pValue = static_cast<uint32_t>(stream->m_impl->GetPayloadSize());
    } else {
        // The event selector, the event notification and kRegUnknown end up here, with the
        // register address as the key into m_impl.
        stream->m_impl->GetVirtualRegister(static_cast<uint32_t>(address), pValue);
    }
}

void CDataStream::RegCB_WriteStreamParam(uint64_t address, uint32_t* pValue, void* pContext)
{
    auto* stream = static_cast<CDataStream*>(pContext);
    if (address == kRegErrorEventGenerate) {
        // The written value plays no part: writing 0 raises the event just as writing 1 does.
        stream->PushErrorEvent(-10001, "'Test Error' event detected.");
        return;
    }
    // The core library calls back only while an acquisition runs: a test event generated while the
    // stream is stopped is raised here, as the interrupt would raise it. The decision and the
    // interrupt are one step against starts and stops, so that each generate gives one event.
    if (address == kRegTestEventGenerate) {
        if (stream->m_impl->GenerateTestEvent())
            stream->PushModuleEvent(0x8001);
        return;
    }
    stream->m_impl->SetVirtualRegister(static_cast<uint32_t>(address), *pValue);
}

void CDataStream::ReadData(uint64_t address, void* pBuffer, size_t* piSize)
{
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "CDataStream::ReadData", "Invalid Buffer Size.");
    // The callbacks compute every live register: the map's virtual flag means nothing here.
    m_registers.ReadRegs(address, pBuffer, *piSize);
}

void CDataStream::WriteData(uint64_t address, const void* pBuffer, size_t* piSize)
{
    if (piSize == nullptr)
        TL_THROW(invalidparameter_error, "CDataStream::WriteData", "Invalid Buffer Size.");
    // The result is dropped, unlike in CDevice::WriteData, which uses it to decide whether to
    // forward the bytes: here the write callback has already passed them on.
    m_registers.WriteRegs(address, pBuffer, *piSize);
}

std::string CDataStream::URL() const
{
    return LocalURL(kXmlFile, kXmlAddress, m_xmlLength);
}

void CDataStream::GetURL(char* pBuffer, size_t* piSize)
{
    AnswerURL(URL(), pBuffer, piSize);
}

void CDataStream::GetNumPortURLs(uint32_t* piNumURLs)
{
    if (piNumURLs == nullptr)
        TL_THROW(invalidparameter_error, "CDataStream::GetNumPortURLs", "Invalid Buffer Size");
    *piNumURLs = 1;
}

void CDataStream::GetPortURLInfo(uint32_t index, int32_t cmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize)
{
    AnswerPortURLInfo(URL(), index, cmd, piType, pBuffer, piSize, "Invalid URL_INFO_CMD Command %08X");
}

void CDataStream::GetPortInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // The first helper that returns true has answered the command, and the second is then not
    // called. Only a command that both decline reaches the throw.
    if (AnswerSharedPortInfo(cmd, piType, pBuffer, piSize) ||
        AnswerModulePortInfo(cmd, piType, pBuffer, piSize, m_info->GetID(), m_info->GetTLType(),
                             "TLDataStream", "StreamPort"))
        return;
    TL_THROW(invalidparameter_error, "CDataStream::GetPortInfo",
             FormatString("Invalid PORT_INFO_CMD Command %08X", static_cast<unsigned>(cmd)));
}

} // namespace Client
} // namespace GenICam_GenTL
