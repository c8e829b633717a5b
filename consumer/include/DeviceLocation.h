// One device as the device list finds it: its producer, interface, device and stream identifiers.
#pragma once

#include "DevInfo.h"
#include "IntInfo.h"
#include "TLInfo.h"

#include <string>
#include <vector>

struct DeviceLocation {
    DeviceLocation() = default;
    DeviceLocation(const TLInfo& tl, const IntInfo& interfaceInfo, const DevInfo& device,
                   const std::vector<std::string>& streams)
        : tlInfo(tl), intInfo(interfaceInfo), devInfo(device), streamIds(streams)
    {
    }

    TLInfo tlInfo;
    IntInfo intInfo;
    DevInfo devInfo;
    std::vector<std::string> streamIds; // in the producer's stream index order
};
