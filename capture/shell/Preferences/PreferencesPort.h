// The application-wide preferences: a GenICam node map built from the program's own description,
// its readers, and its persistence text.
#pragma once

#include <GenApi/GenApi.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

// Holds the preferences node map. The values live in the nodes, so the port is never read or written;
// it exists because a node map needs something connected to its Port node.
class CPreferencesPort : public GenApi::IPort {
public:
    // A port with the node map of ":/kivocapture/AppSettings.xml" loaded; without a node map when the
    // resource cannot be opened (every access to the map then throws GenApi's access exception).
    static std::unique_ptr<CPreferencesPort> Create();

    ~CPreferencesPort() override;
    CPreferencesPort(const CPreferencesPort&) = delete;
    CPreferencesPort& operator=(const CPreferencesPort&) = delete;

    // A copy of the reference: it shares the one node map.
    GenApi::CNodeMapRef GetNodeMap() const { return nodeMap_; }

    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    GenApi::EAccessMode GetAccessMode() const override;

private:
    CPreferencesPort() = default;

    GenApi::CNodeMapRef nodeMap_{"Device"};
};

using CPreferencesPortPtr = std::unique_ptr<CPreferencesPort>;

// True with the symbolic name of the current entry of "DefaultSerialPortBaudRate" (e.g. "Baud9600");
// false, leaving baudRate untouched, when the feature is missing, no enumeration or not available.
bool GetDefaultSerialPortBaudRate(const CPreferencesPortPtr& preferences, std::string& baudRate);

// The value of the current entry of "DisplayHwAcceleration" (0 automatic, 1 hardware accelerated,
// 2 not hardware accelerated); 0 when the feature is missing, no enumeration or not available.
int64_t GetDisplayHwAcceleration(const CPreferencesPortPtr& preferences);

// Writes every streamable preference as GenApi persistence text.
std::ostream& operator<<(std::ostream& os, const CPreferencesPortPtr& preferences);
// Restores the preferences from persistence text. A text without the persistence magic throws GenApi's
// RuntimeException before anything is loaded; values the node map refuses are left as they were.
std::istream& operator>>(std::istream& is, const CPreferencesPortPtr& preferences);
