// Probe values of numeric features.
#include "ProbeValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace configprobe {

namespace {

// The candidates on the feature's increment, in order, that differ from the value it holds. For
// alternatives, zero, the range's lower end, half, twice, one step above the lower end and the upper end, and
// no end at a 32-bit limit: that is the register's own, no setting a device expects.
std::vector<std::string> IntegerCandidates(GenApi::IInteger& feature, bool alternatives = false,
                                           bool upperEnd = true)
{
    const int64_t now = feature.GetValue();
    const int64_t min = feature.GetMin();
    const int64_t max = feature.GetMax();
    const int64_t inc = std::max<int64_t>(1, feature.GetInc());
    std::vector<int64_t> candidates;
    std::vector<std::string> values;
    if (alternatives) {
        const auto ordinary = [](int64_t v) {
            return v > std::numeric_limits<int32_t>::min() && v < std::numeric_limits<int32_t>::max();
        };
        for (int64_t candidate : {int64_t{0}, min, now / 2, now * 2})
            if (ordinary(candidate) && (candidate != now * 2 || (now > 0 && now < (int64_t{1} << 40))))
                candidates.push_back(candidate);
        // A value at the lower end (a zero size a device refuses) has neither a half nor a double: the next
        // step above the end stands in for them.
        if (min <= std::numeric_limits<int64_t>::max() - inc && ordinary(min + inc))
            candidates.push_back(min + inc);
        if (upperEnd && ordinary(max))
            candidates.push_back(max);
    } else {
        // Doubling first: a device that keeps a value in steps keeps twice a kept value as it is.
        if (now > 0 && now <= std::numeric_limits<int64_t>::max() / 2)
            candidates.push_back(now * 2);
        if (now < 0 && now >= std::numeric_limits<int64_t>::min() / 2)
            candidates.push_back(now * 2);
        candidates.push_back(now / 2);
        candidates.push_back(max);
        candidates.push_back(min);
    }
    for (int64_t candidate : candidates) {
        if (candidate < min || candidate > max)
            continue;
        // On the increment counted from the minimum, as the feature accepts values (unsigned: the
        // distance may not fit a signed number).
        const uint64_t distance = static_cast<uint64_t>(candidate) - static_cast<uint64_t>(min);
        const int64_t onStep = static_cast<int64_t>(static_cast<uint64_t>(min) +
                                                    (distance - distance % static_cast<uint64_t>(inc)));
        const std::string text = std::to_string(onStep);
        if (onStep != now && std::find(values.begin(), values.end(), text) == values.end())
            values.push_back(text);
    }
    return values;
}

std::vector<std::string> FloatCandidates(GenApi::IFloat& feature, bool upperEnd = true)
{
    const double now = feature.GetValue();
    const double min = feature.GetMin();
    const double max = feature.GetMax();
    std::vector<std::string> values;
    for (double candidate : {now * 2, now / 2, max, min}) {
        if (!std::isfinite(candidate) || candidate < min || candidate > max || candidate == now ||
            (!upperEnd && candidate == max))
            continue;
        // The feature reads its text in the C locale, whatever global locale the program gave its streams.
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text.precision(std::numeric_limits<double>::max_digits10);
        text << candidate;
        if (std::find(values.begin(), values.end(), text.str()) == values.end())
            values.push_back(text.str());
    }
    return values;
}

std::vector<std::string> EnumerationCandidates(GenApi::IEnumeration& feature)
{
    const GenApi::IEnumEntry* now = feature.GetCurrentEntry();
    GenApi::NodeList_t entries;
    feature.GetEntries(entries);
    std::vector<std::string> values;
    for (GenApi::INode* node : entries) {
        auto* entry = dynamic_cast<GenApi::IEnumEntry*>(node);
        if (entry && entry != now && GenApi::IsAvailable(node))
            values.emplace_back(entry->GetSymbolic().c_str());
    }
    return values;
}

} // namespace

std::optional<std::string> ProbeValue(GenApi::INode* node)
{
    try {
        if (!GenApi::IsReadable(node) || !GenApi::IsWritable(node))
            return std::nullopt;
        std::vector<std::string> values;
        if (auto* integer = dynamic_cast<GenApi::IInteger*>(node))
            values = IntegerCandidates(*integer);
        // A float with an increment may refuse a value off it: such a feature is not probed.
        if (auto* real = dynamic_cast<GenApi::IFloat*>(node); real && !real->HasInc())
            values = FloatCandidates(*real);
        if (!values.empty())
            return values.front();
    } catch (...) {
        // A port's own exception as well as the run time's: no probe.
    }
    return std::nullopt;
}

std::vector<std::string> AlternativeValues(GenApi::INode* node, bool upperEnd)
{
    try {
        if (!GenApi::IsReadable(node) || !GenApi::IsWritable(node))
            return {};
        if (auto* integer = dynamic_cast<GenApi::IInteger*>(node))
            return IntegerCandidates(*integer, true, upperEnd);
        if (auto* real = dynamic_cast<GenApi::IFloat*>(node); real && !real->HasInc())
            return FloatCandidates(*real, upperEnd);
        if (auto* enumeration = dynamic_cast<GenApi::IEnumeration*>(node))
            return EnumerationCandidates(*enumeration);
    } catch (...) {
        // A port's own exception as well as the run time's: none.
    }
    return {};
}

} // namespace configprobe
