// CZnxStreamHandle: a channel opened for acquisition only, and its camera configuration-file load.
#pragma once

#include "VersionTriple.h"
#include "ZnxBaseHandle.h"

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

class CZnxStreamHandle : public CZnxBaseHandle {
public:
    // Opens the channel; a failed open only leaves the handle invalid (see IsValid).
    CZnxStreamHandle(uint32_t boardValue, uint32_t channelValue, bool recordErrors, bool plainOpen);
    ~CZnxStreamHandle() override;

    bool IsValid() const override { return m_valid; }
    uint32_t BoardValue() const { return m_board; }
    uint32_t ChannelValue() const { return m_channel; }
    const VersionTriple& SoftwareVersion() const { return m_version; }

    void ApplyCxpLinkConfiguration(uint32_t linkConfiguration);
    // The link stays as configured when the handle closes.
    void ClearResetOnClose() { m_linkConfigured = false; }
    // Loads a camera configuration file by re-opening the channel with it (quotes removed).
    void LoadZcf(const char* path);

private:
    ZnxStatus Open(bool plainOpen);

    bool m_valid = false;
    uint32_t m_board;
    uint32_t m_channel;
    bool m_linkConfigured = false;
    VersionTriple m_version;
};

} // namespace Client
} // namespace GenICam_GenTL
