// Fuzz target: a GenICam configuration file (the feature stream of one node map, as a ".gcf"
// holds it) read from arbitrary text and loaded into a node map of every feature kind, verified
// or not as the first byte says. A bag read back from what it writes must hold the same entries.
// An input whose second byte is '!' describes a maze of selectors instead (selector_maze.h),
// whose bag must keep every value or say what it lost.
#include "fixture.h"
#include "selector_maze.h"

#include <GenApi/Persistence.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
    if (again.GetEntries() != bag.GetEntries() || again.GetInfo() != bag.GetInfo() ||
        again.GetLosses() != bag.GetLosses())
        std::abort();
}

// The most selector combinations a maze's store may walk here (an estimate).
constexpr double kMaxMazeWalk = 20000;

// The maze the bytes describe (empty when its walk would exceed kMaxMazeWalk): the count of selectors, three
// bytes per selector (kind, range, whether its register is indexed, whether it selects back, whether the
// first selecting it gates its availability, whether its valid values leave one out; which of the sixteen
// before it select it), then three bytes per feature (indexed; which of the last sixteen selectors select
// it).
std::string mazeOf(const uint8_t* data, size_t size)
{
    using genicam_test::MazeFeature;
    using genicam_test::MazeSelector;
    if (size < 1)
        return "";
    const int count = 1 + data[0] % 48;
    size_t at = 1;
    auto mask = [&](int last) {
        std::vector<int> by;
        const unsigned bits = data[at + 1] | (data[at + 2] << 8);
        for (int k = 0; k < 16 && last - k >= 0; ++k)
            if (bits & (1u << k))
                by.push_back(last - k);
        std::sort(by.begin(), by.end());
        return by;
    };
    std::vector<MazeSelector> selectors;
    for (int i = 0; i < count && at + 3 <= size; ++i, at += 3) {
        MazeSelector s;
        s.enumeration = data[at] & 1;
        s.range = 2 + ((data[at] >> 1) & 3);
        s.indexed = data[at] & 8;
        s.selectsBack = data[at] & 16;
        s.gated = data[at] & 32;
        s.skipsTwo = data[at] & 64;
        s.selectedBy = mask(i - 1);
        selectors.push_back(s);
    }
    std::vector<MazeFeature> features;
    for (; at + 3 <= size && features.size() < 32; at += 3) {
        MazeFeature f;
        f.indexed = data[at] & 1;
        f.selectedBy = mask(static_cast<int>(selectors.size()) - 1);
        features.push_back(f);
    }
    // The walk of a store visits every combination of the values of the selectors reaching a
    // node: mazes whose walk is far larger (up to the store's own limits) are the generated tests'
    // part; here they would spend seconds an input.
    std::vector<std::vector<bool>> reach(selectors.size(), std::vector<bool>(selectors.size()));
    auto combinations = [&](const std::vector<int>& by) {
        std::vector<bool> all(selectors.size());
        for (int s : by) {
            all[static_cast<size_t>(s)] = true;
            for (size_t k = 0; k < selectors.size(); ++k)
                if (reach[static_cast<size_t>(s)][k])
                    all[k] = true;
        }
        double product = 1;
        for (size_t k = 0; k < selectors.size(); ++k)
            if (all[k])
                product *= selectors[k].range;
        return std::make_pair(all, product);
    };
    double walk = 0;
    for (size_t i = 0; i < selectors.size(); ++i) {
        auto [all, product] = combinations(selectors[i].selectedBy);
        reach[i] = all;
        walk += product;
    }
    for (const MazeFeature& f : features)
        walk += combinations(f.selectedBy).second;
    if (walk > kMaxMazeWalk)
        return "";
    return genicam_test::MazeDescription(selectors, features);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[1] == '!') {
        const std::string maze = mazeOf(data + 2, size - 2);
        if (maze.empty())
            return 0;
        const std::string failure = genicam_test::CheckMaze(maze);
        if (!failure.empty()) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::abort();
        }
        return 0;
    }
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
