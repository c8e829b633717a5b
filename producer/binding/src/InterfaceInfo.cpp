// CInterfaceInfo: INTERFACE_INFO answers of one board's record.
#include "InterfaceInfo.h"

#include "FormatString.h"
#include "Helper.h"
#include "ProductIdentity.h"
#include "TLErrors.h"

namespace GenICam_GenTL {
namespace Client {

// The initialisers follow the order of the members in the class, channels before status text,
// although the parameters come the other way round. Each string and the channel list is moved in,
// so a caller that passes temporaries pays for no copy.
CInterfaceInfo::CInterfaceInfo(std::string id, std::string displayName, std::string tlType,
                               uint32_t boardValue, std::string statusText, std::vector<uint32_t> channels)
    : m_id(std::move(id)), m_displayName(std::move(displayName)), m_tlType(std::move(tlType)),
      m_board(boardValue), m_channels(std::move(channels)), m_statusText(std::move(statusText))
{
}

uint32_t CInterfaceInfo::GetTLTypeIndex() const
{
    // "Mixed" gives 0, "CXP" 1 and any other text, "CL" included, 2.
    return TLTypeIndexOf(m_tlType);
}

// Status text and channels have no command here; they are reached through their getters only.
void CInterfaceInfo::GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const
{
    switch (cmd) {
    case INTERFACE_INFO_ID:
        return SetReturnParam(pBuffer, piSize, piType, m_id);
    case INTERFACE_INFO_DISPLAYNAME:
        return SetReturnParam(pBuffer, piSize, piType, m_displayName);
    case INTERFACE_INFO_TLTYPE:
        return SetReturnParam(pBuffer, piSize, piType, m_tlType);
    case INTERFACE_INFO_CUSTOM_ID:
        // The board's enum value, not its number.
        return SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(m_board));
    default:
        TL_THROW(invalidparameter_error, "CInterfaceInfo::GetInfo",
                 FormatString("Invalid INTERFACE_INFO_CMD 0x%08X", static_cast<unsigned>(cmd)));
    }
}

} // namespace Client
} // namespace GenICam_GenTL
