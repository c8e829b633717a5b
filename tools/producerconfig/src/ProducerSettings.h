// The GenTL producer's machine-wide settings that the configuration editor reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace producerconfig {

// HKEY_LOCAL_MACHINE\SOFTWARE\Varnholt\GenTL
extern const char* const kSettingsKey;

struct ProducerSettings {
    std::string debugInfoOutputDir;
    std::string debugCameraUrl;
    bool enableDebugCameraUrl = false;
    bool debugOutputEnable = false;
    bool cxpV11Enable = false;
    uint32_t widthAddress = 0;
    uint32_t heightAddress = 0;
    uint32_t pixelFormatAddress = 0;
    uint32_t timeOut = 800;
};

// Reads the settings from the 32-bit view. Absent values keep their defaults; a present DWORD
// value of another type throws the registry layer's ensure text. When the key cannot be opened,
// the answer is empty and `error` holds the message to show.
std::optional<ProducerSettings> LoadProducerSettings(std::string& error);

// What the dialog gives back for writing: the texts and boxes, and the numbers as parsed
// (0xFFFFFFFF for an edit that does not hold a number).
struct ProducerSettingsWrite {
    std::string debugCameraUrl;
    bool enableDebugCameraUrl = false;
    bool cxpV11Enable = false;
    uint32_t widthAddress = 0;
    uint32_t heightAddress = 0;
    uint32_t pixelFormatAddress = 0;
    bool debugOutputEnable = false;
    std::string debugInfoOutputDir;
    uint32_t timeOut = 0;
};

// Writes both views (64-bit, then 32-bit). A view fails when its key cannot be opened for writing
// or one of its values cannot be written. When both fail, the answer is the message to show.
std::optional<std::string> SaveProducerSettings(const ProducerSettingsWrite& settings);

// "Failed to open registry key '<key>': <reason>\nCheck your installation of Varnholt GenTL Producer."
std::string OpenFailureMessage(const std::string& reason);

} // namespace producerconfig
