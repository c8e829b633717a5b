// The values a configuration load writes in place of saved ones, to learn whether a difference it reads
// back is the device's own rounding of the saved value or the work of a later write.
#pragma once

#include <GenApi/GenApi.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace configprobe {

// A value of the numeric feature, within its range and on its increment, that differs from the one it
// holds: twice it, half of it, or an end of the range. None for other features, for one that cannot be
// read now, and for one whose range holds no other value.
std::optional<std::string> ProbeValue(GenApi::INode* node);

} // namespace configprobe
