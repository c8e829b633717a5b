// CClPortId: a Camera Link port identifier taken apart into board, channel and port name.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// The board number is the decimal text between the identifier's first and second full stop, the
// channel number the leading digits after the second; the port name is the text after the first
// '#'. Parts that are missing stay 0 or empty.
class CClPortId {
public:
    explicit CClPortId(std::string id);

    const std::string& GetId() const { return m_id; }
    uint32_t GetBoardNumber() const { return m_board; }
    uint32_t GetChannelNumber() const { return m_channel; }
    const std::string& GetPortName() const { return m_name; }

private:
    std::string m_id;
    uint32_t m_board = 0;
    uint32_t m_channel = 0;
    std::string m_name;
};

} // namespace Client
} // namespace GenICam_GenTL
