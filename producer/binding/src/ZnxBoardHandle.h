// CZnxBoardHandle: one board opened for the interface-list update, with its identity texts.
#pragma once

#include "ZNXBoardInfoParser.h"
#include "znx.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

class CZnxBoardHandle {
public:
    explicit CZnxBoardHandle(uint32_t boardValue);
    ~CZnxBoardHandle();
    CZnxBoardHandle(const CZnxBoardHandle&) = delete;
    CZnxBoardHandle& operator=(const CZnxBoardHandle&) = delete;

    // True when the board is to be offered: it opened and is simulated or not of CoaXPress.
    bool Open();
    std::string GetInterfaceID() const;
    std::string GetInterfaceDisplayName() const;
    std::string GetTechnology() const;
    const std::string& GetErrorText() const { return m_statusText; }
    std::vector<uint32_t> GetChannelList() const { return m_info.GetChannels(); }
    const Varnholt::CZNXBoardInfoParser& GetBoardInfo() const { return m_info; }

private:
    void CheckS1S2Mismatch();
    // ZNX_Create and the board, channel and variant settings, failures as unknown_error.
    void CreateAndSelect(ZnxHandle& handle, const char* function);

    ZnxHandle m_handle = 0;
    uint32_t m_board;
    Varnholt::CZNXBoardInfoParser m_info;
    std::string m_statusText;
};

} // namespace Client
} // namespace GenICam_GenTL
