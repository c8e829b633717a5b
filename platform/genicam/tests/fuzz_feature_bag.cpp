// Fuzz target: a GenICam configuration file (the feature stream of one node map, as a ".gcf"
// holds it) read from arbitrary text and loaded into a node map of every feature kind, verified
// or not as the first byte says. A bag read back from what it writes must hold the same entries.
#include "fixture.h"

#include <GenApi/Persistence.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// What a bag writes, read again, must be the bag itself.
void expectRoundTrip(const GenApi::CFeatureBag& bag)
{
    std::stringstream text;
    text << bag;
    GenApi::CFeatureBag again;
    text >> again;
    if (again.GetEntries() != bag.GetEntries() || again.GetInfo() != bag.GetInfo())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool validate = data[0] & 1;
    const bool limitSkips = data[0] & 2;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    GenApi::CFeatureBag bag;
    try {
        in >> bag;
    } catch (const GenICam::GenericException&) {
        return 0; // not a feature stream: refused with its reason
    }
    expectRoundTrip(bag);

    genicam_test::MemoryPort port;
    port.put32(0x00, 640);
    port.put32(0x04, 480);
    port.put32(0x08, 1);
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(genicam_test::kDescription);
    map._Connect(&port, "Port");
    GenICam::gcstring_vector errors;
    bag.LoadFromBag(map._Ptr, validate, &errors);
    bag.LoadFromBag(map._Ptr, validate, nullptr);

    // Whatever the file set, the map can be stored again and its bag read back.
    GenApi::CFeatureBag stored;
    stored.StoreToBag(map._Ptr, limitSkips ? 0 : -1);
    expectRoundTrip(stored);
    return 0;
}
