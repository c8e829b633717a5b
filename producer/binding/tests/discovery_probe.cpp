// Test helper: the producer's Camera Link discovery for one board, with the producer's settings
// from the registry, printing one line per record: id|display name|vendor|serial number.
#include "InterfaceImpl.h"
#include "ProducerSettings.h"

#include "dva.h"

#include <cstdio>
#include <cstdlib>

using namespace GenICam_GenTL::Client;

int main(int argc, char** argv)
{
    const uint32_t board = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1;
    if (DVA_BoardTableInit() != 0 || board < 1 || board > 7)
        return 2;
    ReadProducerRegistry(Settings());
    auto info = std::make_shared<CInterfaceInfo>("probe", "probe", "CL", 0xC0010000u + board, "",
                                                 std::vector<uint32_t>{});
    std::list<std::shared_ptr<CDeviceInfo>> found;
    try {
        CInterfaceImpl(info).UpdateDeviceList(found, {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discovery_probe: %s\n", e.what());
        return 1;
    }
    for (const auto& d : found)
        std::printf("%s|%s|%s|%s\n", d->GetID().c_str(), d->GetDisplayName().c_str(), d->GetVendor().c_str(),
                    d->GetSerialNumber().c_str());
    return 0;
}
