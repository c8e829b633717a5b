// The remote-device port of a device: the port through which a consumer reaches the camera itself.
#pragma once

#include "ICommonBase.h"

#include <memory>
#include <string>

namespace GenICam_GenTL {
namespace Client {

// A Camera Link camera's port over its serial line, from the ids that camera discovery found.
std::shared_ptr<ICommonBase> MakeRemotePort(int32_t accessFlags, const std::string& portId,
                                            const std::string& deviceId);

} // namespace Client
} // namespace GenICam_GenTL
