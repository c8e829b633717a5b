// CZnxStreamHandle: open for acquisition, CoaXPress link configuration, configuration-file reload.
#include "ZnxStreamHandle.h"

#include "FormatString.h"
#include "TLErrors.h"
#include "ZnxError.h"
#include "ZnxUtility.h"
#include "znxhelper.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace GenICam_GenTL {
namespace Client {

CZnxStreamHandle::CZnxStreamHandle(uint32_t boardValue, uint32_t channelValue, bool recordErrors,
                                   bool plainOpen)
    : CZnxBaseHandle(recordErrors), m_board(boardValue), m_channel(channelValue)
{
    if (Open(plainOpen) != ZNX_STATUS_OK)
        return;
    uint32_t major = 0, minor = 0, sub = 0;
    if (ZNX_ParameterGet(m_handle, ZNX_REV_SW_MAJOR, &major) == ZNX_STATUS_OK &&
        ZNX_ParameterGet(m_handle, ZNX_REV_SW_MINOR, &minor) == ZNX_STATUS_OK &&
        ZNX_ParameterGet(m_handle, ZNX_REV_SW_SUBMINOR, &sub) == ZNX_STATUS_OK) {
        m_version = VersionTriple{static_cast<int32_t>(major), static_cast<int32_t>(minor),
                                  static_cast<int32_t>(sub)};
        m_valid = true;
    }
}

CZnxStreamHandle::~CZnxStreamHandle()
{
    if (m_handle == 0)
        return;
    if (m_linkConfigured) {
        uint32_t one = 1;
        ZNX_ParameterSet(m_handle, ZNX_RESET_ON_CLOSE, &one);
    }
    ZNX_Close(&m_handle);
}

ZnxStatus CZnxStreamHandle::Open(bool plainOpen)
{
    const ZnxStatus st = CZnxUtility::SetOpenParameters(m_handle, m_board, m_channel, ZNX_CONFIG_ACQ_ONLY);
    if (st != ZNX_STATUS_OK)
        return st;
    if (!plainOpen) {
        uint32_t two = 2;
        ZNX_ParameterSet(m_handle, ZNX_DISCOVERY, &two);
    }
    return ZNX_Open(m_handle);
}

void CZnxStreamHandle::ApplyCxpLinkConfiguration(uint32_t linkConfiguration)
{
    uint32_t discovery = CZNXHelper::ConvertCXPLinkConfigToZNXDiscoveryMode(linkConfiguration);
    uint32_t bitrate = CZNXHelper::ConvertCXPLinkConfigToZNXBitrateMode(linkConfiguration);
    ZNX_ParameterSet(m_handle, ZNX_CXP_DISCOVERY_MODE, &discovery);
    ZNX_ParameterSet(m_handle, ZNX_CXP_BITRATE_MODE, &bitrate);
    ZNX_ParameterSet(m_handle, ZNX_CACHE_FLUSH, nullptr);
    m_linkConfigured = true;
}

void CZnxStreamHandle::LoadZcf(const char* path)
{
    if (path == nullptr)
        TL_THROW(unknown_error, "CZnxStreamHandle::LoadZcf", "Null pointer for ZCF file.");
    std::string unquoted = path;
    unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());
    if (FILE* f = std::fopen(unquoted.c_str(), "rb"))
        std::fclose(f);
    else
        TL_THROW(invalidparameter_error, "CZnxStreamHandle::LoadZcf",
                 std::string("Configuration file specified does not exist: ") + path);

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool loaded = false;
    std::vector<std::string> reports;
    size_t leftOut = 0;
    if (m_handle != 0) {
        if (m_linkConfigured) {
            uint32_t one = 1;
            ZNX_ParameterSet(m_handle, ZNX_RESET_ON_CLOSE, &one);
        }
        if (ZNX_Close(&m_handle) == ZNX_STATUS_OK &&
            ZNX_ParameterSet(m_handle, ZNX_CONFIG_FILE, const_cast<char*>(unquoted.c_str())) == ZNX_STATUS_OK) {
            // The open applies the file and returns its final commit's status only: the board library's
            // processing says in its own reports which lines it did not apply, or that none took effect.
            const CZnxReportCollection collection("ZNX_WrapperConfigProcess");
            loaded = Open(true) == ZNX_STATUS_OK;
            reports = collection.Texts();
            leftOut = collection.LeftOut();
        }
    }
    if (loaded && reports.empty())
        return;
    if (loaded) {
        // The channel stays open with the lines that were applied.
        std::string text = "Not every line of the ZCF file was applied:";
        for (const std::string& report : reports)
            text += "\n" + ReadableReport(report);
        if (leftOut != 0)
            text += FormatString("\n%zu more reports", leftOut);
        TL_THROW(invalidparameter_error, "CZnxStreamHandle::LoadZcf", text);
    }
    // The channel is left re-opened on a fresh handle before the failure is reported.
    const std::string text = CZnxError::ForCurrentThread().Text();
    RecreateHandle();
    Open(true);
    TL_THROW(unknown_error, "CZnxStreamHandle::LoadZcf",
             FormatString("Failed loading ZCF file (BoardNumber = %x , ChannelNumber = %x): ", m_board,
                          m_channel) +
                 text);
}

} // namespace Client
} // namespace GenICam_GenTL
