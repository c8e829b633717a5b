// Fuzz target: any bytes given to the hive reader either are refused or read back
// the same after being written out again.
#include "../src/hive_tree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vhreg::detail;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Node root;
    std::string error;
    if (!parseHive(text, root, error))
        return 0;
    const std::string written = serializeHive(root);
    Node again;
    if (!parseHive(written, again, error) || serializeHive(again) != written)
        std::abort();
    return 0;
}
