// clsetup's registry values over the registry stand-in.
#include "Profile.h"

#include "vh_registry.h"

namespace clsetup {

Profile ReadProfile()
{
    Profile profile;
    if (auto key = vhreg::Key::open(vhreg::Hive::CurrentUser, kProfileKey)) {
        key->getString("PortID", profile.portId);
        key->getString("DeviceIDTemplate", profile.deviceIdTemplate);
    }
    return profile;
}

bool WriteProfile(const Profile& profile)
{
    // Returns before the key is created, so two empty selections leave the registry untouched and
    // count as success.
    if (profile.portId.empty() && profile.deviceIdTemplate.empty())
        return true;
    auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, kProfileKey);
    if (!key)
        return false;
    // A failure here ends the save before the camera is tried; if only the camera fails, the new
    // port has already been set.
    if (!profile.portId.empty() && key->setString("PortID", profile.portId) != vhreg::Status::Ok)
        return false;
    return profile.deviceIdTemplate.empty() ||
           key->setString("DeviceIDTemplate", profile.deviceIdTemplate) == vhreg::Status::Ok;
}

std::optional<std::string> ReadMapPath()
{
    auto key = vhreg::Key::open(vhreg::Hive::LocalMachine, kProducerKey);
    vhreg::Value value;
    if (!key || key->getValue("CLProtocolMap", value) != vhreg::Status::Ok)
        return std::nullopt;
    // Takes the raw bytes, then drops the NULs that may end a registry string. A value of nothing
    // but NULs gives an empty path, which callers must tell from nullopt.
    std::string path(value.data.begin(), value.data.end());
    while (!path.empty() && path.back() == '\0')
        path.pop_back();
    return path;
}

} // namespace clsetup
