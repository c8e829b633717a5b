// The values a configuration load writes in place of saved ones, to learn whether a difference it reads
// back is the device's own rounding of the saved value or the work of a later write.
#pragma once

#include <GenApi/GenApi.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace configprobe {

// A value of the numeric feature, within its range and on its increment, that differs from the one it
// holds: twice it, half of it, or an end of the range. None for other features, for one that cannot be
// read now, and for one whose range holds no other value.
std::optional<std::string> ProbeValue(GenApi::INode* node);

// Other values the feature may take in place of the one it holds, to try whether a device applies its
// settings without it: for an integer zero, the lower end of its range, half of it, twice it, one step above
// the lower end and the upper end (within the range, on its increment; no end at a 32-bit limit, the
// register's own), for a float twice
// it, half of it and the ends of its range, for an enumeration its other available entries. None for other
// features and for one that cannot be read now. Without upperEnd, no upper end of a range.
std::vector<std::string> AlternativeValues(GenApi::INode* node, bool upperEnd = true);

} // namespace configprobe
