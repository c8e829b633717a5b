// Helpers shared by the driver-access sources.
#pragma once

#include "dva.h"
#include "vh_kdriver.h"

#include <cstdint>

namespace dva {

inline vhkd::DriverPort* port(DvaPortHandle handle)
{
    return static_cast<vhkd::DriverPort*>(handle);
}

// Short text of a driver completion status, for messages.
const char* driverStatusText(uint32_t status);

// Monotonic counter frequency of event time stamps.
constexpr uint64_t kCounterFrequency = vhkd::kTickFrequency;

} // namespace dva
