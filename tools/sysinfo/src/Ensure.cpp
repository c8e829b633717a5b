// The ensure text of the registry layer, thrown as the text itself.
#include "Ensure.h"

namespace regkey {

void EnsureFailed(const char* file, int line, const char* condition)
{
    throw std::string(file) + "(" + std::to_string(line) + ") : ensure: \"" + condition + "\" failed";
}

} // namespace regkey
