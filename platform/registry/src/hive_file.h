// Hive files on disk: where they live, their locks, atomic replacement.
#pragma once

#include "hive_tree.h"

#include <functional>
#include <string>

namespace vhreg::detail {

// Reads the hive under a shared lock. A store or hive file that does not exist
// yet reads as an empty hive; an unreadable or malformed file is an IoError.
Status loadHive(Hive hive, Node& root);

// Changes the hive under an exclusive lock: reads it, lets `change` edit the tree
// and, when it answers Ok with `changed` set, writes the result to a temporary
// file that then replaces the hive. A hive that cannot be read is never
// rewritten, so its other keys are not lost.
using HiveChange = std::function<Status(Node& root, bool& changed)>;
Status updateHive(Hive hive, const HiveChange& change);

// Remembers why the current call failed, for lastErrorText().
void setLastError(std::string text);

} // namespace vhreg::detail
