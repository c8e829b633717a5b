// clsetup's registry values: its per-user profile and the machine's camera map path.
#pragma once

#include <optional>
#include <string>

namespace clsetup {

constexpr const char* kProfileKey = "Software\\Varnholt\\clsetup\\UserSelections";
constexpr const char* kProducerKey = "SOFTWARE\\Varnholt\\GenTL";

struct Profile {
    std::string portId;           // the selected port's display name
    std::string deviceIdTemplate; // the selected camera's short device identifier
};

// Both values, empty when absent.
Profile ReadProfile();
// Each value only when it is not empty; false (vhreg::lastErrorText() says why) when a value that
// was to be written could not be.
bool WriteProfile(const Profile& profile);

// The producer's CLProtocolMap value, whatever its registry type; none when the key or the value
// cannot be read.
std::optional<std::string> ReadMapPath();

} // namespace clsetup
