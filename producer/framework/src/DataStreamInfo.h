// CDataStreamInfo: the record of one data stream a device offers.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// Holds what is needed to name and open one stream: the constructor fills it and the const getters
// read it. CDevice builds it from its device's board, channel and transport type; the strings
// return as references, valid while the record lives.
class CDataStreamInfo {
public:
    CDataStreamInfo(std::string id, uint32_t boardNumber, uint32_t channelNumber, std::string tlType)
        : m_id(std::move(id)), m_boardNumber(boardNumber), m_channelNumber(channelNumber),
          m_tlType(std::move(tlType))
    {
    }

    const std::string& GetID() const { return m_id; }
    uint32_t GetBoardNumber() const { return m_boardNumber; }
    uint32_t GetChannelNumber() const { return m_channelNumber; }
    const std::string& GetTLType() const { return m_tlType; }

private:
    std::string m_id;
    uint32_t m_boardNumber;
    uint32_t m_channelNumber;
    std::string m_tlType;
};

} // namespace Client
} // namespace GenICam_GenTL
