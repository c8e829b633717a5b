// Probe values of numeric features.
#include "ProbeValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace configprobe {

namespace {

std::optional<std::string> IntegerProbe(GenApi::IInteger& feature)
{
    const int64_t now = feature.GetValue();
    const int64_t min = feature.GetMin();
    const int64_t max = feature.GetMax();
    const int64_t inc = std::max<int64_t>(1, feature.GetInc());
    std::vector<int64_t> candidates;
    // Doubling first: a device that keeps a value in steps keeps twice a kept value as it is.
    if (now > 0 && now <= std::numeric_limits<int64_t>::max() / 2)
        candidates.push_back(now * 2);
    if (now < 0 && now >= std::numeric_limits<int64_t>::min() / 2)
        candidates.push_back(now * 2);
    candidates.push_back(now / 2);
    candidates.push_back(max);
    candidates.push_back(min);
    for (int64_t candidate : candidates) {
        if (candidate < min || candidate > max)
            continue;
        // On the increment counted from the minimum, as the feature accepts values (unsigned: the
        // distance may not fit a signed number).
        const uint64_t distance = static_cast<uint64_t>(candidate) - static_cast<uint64_t>(min);
        const int64_t onStep = static_cast<int64_t>(static_cast<uint64_t>(min) +
                                                    (distance - distance % static_cast<uint64_t>(inc)));
        if (onStep != now)
            return std::to_string(onStep);
    }
    return std::nullopt;
}

std::optional<std::string> FloatProbe(GenApi::IFloat& feature)
{
    const double now = feature.GetValue();
    const double min = feature.GetMin();
    const double max = feature.GetMax();
    for (double candidate : {now * 2, now / 2, max, min}) {
        if (!std::isfinite(candidate) || candidate < min || candidate > max || candidate == now)
            continue;
        std::ostringstream text;
        text.precision(std::numeric_limits<double>::max_digits10);
        text << candidate;
        return text.str();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ProbeValue(GenApi::INode* node)
{
    try {
        if (!GenApi::IsReadable(node) || !GenApi::IsWritable(node))
            return std::nullopt;
        if (auto* integer = dynamic_cast<GenApi::IInteger*>(node))
            return IntegerProbe(*integer);
        // A float with an increment may refuse a value off it: such a feature is not probed.
        if (auto* real = dynamic_cast<GenApi::IFloat*>(node); real && !real->HasInc())
            return FloatProbe(*real);
    } catch (...) {
        // A port's own exception as well as the run time's: no probe.
    }
    return std::nullopt;
}

} // namespace configprobe
