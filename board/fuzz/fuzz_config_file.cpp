// Fuzz target: a configuration file of arbitrary contents, parsed, then applied as ZNX_Open
// applies it: through the core library to a channel of the virtual board.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sxn_config_file.h"
#include "vh_testing.h"
#include "znx.h"

namespace {

// A private registry (the virtual board's defaults: one board, one Camera Link channel) and the
// folder of the file; both go at exit.
struct Setup {
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir dir{"sxncfgfuzz"};
    std::string path = dir.str() + "/camera.cfg";
};

void checkParse(const char* path)
{
    SxnConfigLine* lines = nullptr;
    uint32_t count = 0;
    if (ZNX_ConfigFileParse(&lines, &count, path, nullptr) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            // Every field is terminated within its 257 bytes.
            if (std::string(lines[i].szName).size() > 255 || std::string(lines[i].szValue).size() > 255 ||
                std::string(lines[i].szExtra).size() > 255)
                std::abort();
        }
    }
    VHL_Free(reinterpret_cast<void**>(&lines));
}

void apply(const char* path)
{
    ZnxHandle h = 0;
    if (ZNX_Create(&h, nullptr) != 0)
        return;
    uint32_t any = ZNX_BOARD_ANY, channel = ZNX_CHANNEL_ANY, mode = ZNX_CONFIG_FULL;
    ZNX_ParameterSet(h, ZNX_BOARD_NUMBER, &any);
    ZNX_ParameterSet(h, ZNX_CHANNEL_NUMBER, &channel);
    ZNX_ParameterSet(h, ZNX_CONFIG_MODE, &mode);
    ZNX_ParameterSet(h, ZNX_CONFIG_FILE, const_cast<char*>(path));
    if (ZNX_Open(h) == 0) {
        uint64_t value = 0;
        ZNX_ParameterGet(h, ZNX_ROI_XLENGTH, &value);
        ZNX_ParameterGet(h, ZNX_ROI_YLENGTH, &value);
    }
    ZNX_Destroy(&h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        std::ofstream out(setup.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            return 0;
    }
    checkParse(setup.path.c_str());
    apply(setup.path.c_str());
    return 0;
}
