// CClPortId: parsing of a Camera Link port identifier.
#include "ClPortId.h"

#include <limits>

namespace GenICam_GenTL {
namespace Client {

namespace {

// Leading decimal digits; none gives 0, and a number too large for 32 bits the largest one
// (no board or channel has it, so the port is then simply not ours).
uint32_t LeadingNumber(const std::string& text)
{
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

} // namespace

CClPortId::CClPortId(std::string id) : m_id(std::move(id))
{
    const size_t first = m_id.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : m_id.find('.', first + 1);
    if (second != std::string::npos) {
        m_board = LeadingNumber(m_id.substr(first + 1, second - first - 1));
        m_channel = LeadingNumber(m_id.substr(second + 1));
    }
    const size_t hash = m_id.find('#');
    if (hash != std::string::npos)
        m_name = m_id.substr(hash + 1);
}

} // namespace Client
} // namespace GenICam_GenTL
