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

class SystemProducerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        g_producerVendorFilter = true;
        auto factory = CTLFactory::GetInstance();
        factory->UpdateDeviceList();
        for (const DeviceLocation& l : factory->GetDeviceList())
            if (l.tlInfo.GetDisplayName().find("TLVarnholt_SXN02.cti") != std::string::npos)
                locations.push_back(l);
        ASSERT_FALSE(locations.empty()) << "the walk found no device of the producer";
    }

    std::vector<DeviceLocation> locations;

private:
    vhtest::ScopedTempDir scratch_{"system-producer"};
    vhtest::ScopedEnv registry_{"VARNHOLT_REGISTRY_DIR", scratch_.path().string() + "/registry"};
    vhtest::ScopedEnv cache_{"XDG_CACHE_HOME", scratch_.path().string() + "/cache"};
    vhtest::ScopedEnv data_{"XDG_DATA_HOME", scratch_.path().string() + "/data"};
};

} // namespace consumer_test
