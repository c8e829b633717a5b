// Fuzz target: the configuration-file parser on arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "sxn_config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/sxncfgfuzz.XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    SxnConfigLine* lines = nullptr;
    uint32_t count = 0;
    if (ZNX_ConfigFileParse(&lines, &count, path.c_str(), nullptr) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            // Every field is terminated within its 257 bytes.
            if (std::string(lines[i].szName).size() > 255 || std::string(lines[i].szValue).size() > 255 ||
                std::string(lines[i].szExtra).size() > 255)
                std::abort();
        }
    }
    VHL_Free(reinterpret_cast<void**>(&lines));
    ::unlink(path.c_str());
    return 0;
}
