// Tests over the system's own producer on the virtual board: a private registry, cache and data
// folder before the producer loads, and the devices the walk lists from it (the producer is found
// in the build's program folder or through GENICAM_GENTL64_PATH).
#pragma once

#include "DeviceLocation.h"
#include "TLFactory.h"

#include "vh_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace consumer_test {

// A private registry, cache and data folder for the producer, set before it loads and dropped with
// the test.
class PrivateProducerFolders {
public:
    explicit PrivateProducerFolders(const std::string& tag) : scratch_(tag) {}
    bool Ready() const { return !scratch_.path().empty(); }

private:
    vhtest::ScopedTempDir scratch_;
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

// The devices a fresh walk lists from the system's producer.
template <class Locations = std::vector<DeviceLocation>> Locations SystemProducerDevices()
{
    g_producerVendorFilter = true;
    auto factory = CTLFactory::GetInstance();
    factory->UpdateDeviceList();
    Locations found;
    for (const DeviceLocation& l : factory->GetDeviceList())
        if (l.tlInfo.GetDisplayName().find("TLVarnholt_SXN02.cti") != std::string::npos)
            found.push_back(l);
    return found;
}

class SystemProducerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders_.Ready());
        locations = SystemProducerDevices();
        ASSERT_FALSE(locations.empty()) << "the walk found no device of the producer";
    }

    std::vector<DeviceLocation> locations;

private:
    PrivateProducerFolders folders_{"system-producer"};
};

} // namespace consumer_test
