// Fuzz target: opening an MRAW sequence from arbitrary contents and reading frames by number.
#include "krt_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratchFile()
{
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/krt-fuzz-mraw.XXXXXX";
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
    for (bool fast : {false, true}) {
        uint32_t mraw = 0;
        const uint32_t status = fast ? KRT_MRAW_OpenFast(&mraw, scratchFile().c_str())
                                     : KRT_MRAW_Open(&mraw, scratchFile().c_str());
        if (status != 0)
            continue;
        const uint32_t image = KRT_image_create();
        for (int32_t frame : {0, 2, -1, 0, 1, 3})
            KRT_MRAW_ImageRead(mraw, image, frame);
        KRT_MRAW_SkipFrames(mraw, -1);
        KRT_MRAW_ImageRead(mraw, image, 0);
        KRT_image_destroy(image);
        KRT_MRAW_Close(mraw);
    }
    return 0;
}
