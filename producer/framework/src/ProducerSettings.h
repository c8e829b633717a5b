// The producer's machine-wide settings (HKEY_LOCAL_MACHINE\SOFTWARE\Varnholt\GenTL), read by GCInitLib.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam_GenTL {
namespace Client {

struct ProducerSettings {
    std::string debugInfoOutputDir;
    std::string debugCameraURL; // "file://..." when set, else empty
    bool debugOutputEnable = false;
    bool debugAllowPopups = false;
    bool enableDebugCameraURL = false;
    uint32_t timeOut = 800;
    bool cxpv11Enable = false;
    uint32_t cxpv11PixelFormatAddress = 0;
    uint32_t cxpv11WidthAddress = 0;
    uint32_t cxpv11HeightAddress = 0;
    std::string clProtocolMap;
};

constexpr const char* kProducerSettingsKey = "SOFTWARE\\Varnholt\\GenTL";

// The process's settings: the defaults at load, changed only by ReadProducerRegistry.
ProducerSettings& Settings();

// Reads the key into `settings`; never fails. A number value of another type than REG_DWORD ends
// the reading there, leaving the later settings as they were.
void ReadProducerRegistry(ProducerSettings& settings);

} // namespace Client
} // namespace GenICam_GenTL
