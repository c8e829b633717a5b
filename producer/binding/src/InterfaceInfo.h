// CInterfaceInfo: the discovery record of one interface (one board).
#pragma once

#include "GenTLHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

// Has no setters: what the constructor stores stays for the life of the record, so several threads
// may read it without a lock.
class CInterfaceInfo {
public:
    CInterfaceInfo(std::string id, std::string displayName, std::string tlType, uint32_t boardValue,
                   std::string statusText, std::vector<uint32_t> channels);

    // The reference getters stay valid only as long as the record does; the status text is
    // returned as a copy.
    const std::string& GetID() const { return m_id; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetTLType() const { return m_tlType; }
    uint32_t GetBoardValue() const { return m_board; }
    const std::vector<uint32_t>& GetChannels() const { return m_channels; }
    std::string GetStatusText() const { return m_statusText; }
    uint32_t GetTLTypeIndex() const;

    void GetInfo(int32_t cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;

private:
    std::string m_id;
    std::string m_displayName;
    std::string m_tlType;
    uint32_t m_board;
    std::vector<uint32_t> m_channels;
    // Empty for a usable board; any other text makes CInterfaceImpl refuse it.
    std::string m_statusText;
};

} // namespace Client
} // namespace GenICam_GenTL
