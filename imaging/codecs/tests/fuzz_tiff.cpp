// Fuzz target: the TIFF reader on arbitrary file contents (header only, then header and pixels).
#include "krt_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One scratch file per process, removed at exit.
const std::string& scratchFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/krt-fuzz-tiff.XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        std::atexit([] { std::remove(scratchFile().c_str()); });
        return pattern;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        KRT_Init();
        KRT_ErrHandlerInstall(nullptr);
        return true;
    }();
    (void)started;
    FILE* f = std::fopen(scratchFile().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (uint32_t mode : {KRT_STRIP_RESET, KRT_STRIP_PROCESS}) {
        const uint32_t image = KRT_image_create();
        KRT_image_set_infilename(image, scratchFile().c_str());
        KRT_read_TIFF_file(image, mode);
        KRT_image_destroy(image);
    }
    return 0;
}
