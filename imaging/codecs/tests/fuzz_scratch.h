// The imaging fuzz targets' shared set-up: the library started once and one scratch file per process.
#pragma once

#include "krt_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace krtfuzz {

// One scratch file per process (a program holds one target), named after it, removed at exit.
inline const std::string& scratchFile(const char* target)
{
    static const std::string path = [target] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/krt-fuzz-" + target + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        std::atexit([] { std::remove(path.c_str()); });
        return pattern;
    }();
    return path;
}

// Starts the library once (errors quiet) and writes the input to the scratch file; false when the
// file cannot be written.
inline bool writeScratch(const char* target, const uint8_t* data, size_t size)
{
    static const bool started = [] {
        KRT_Init();
        KRT_ErrHandlerInstall(nullptr);
        return true;
    }();
    (void)started;
    FILE* f = std::fopen(scratchFile(target).c_str(), "wb");
    if (!f)
        return false;
    if (size != 0)
        std::fwrite(data, 1, size, f); // an empty input may come with no buffer at all
    std::fclose(f);
    return true;
}

} // namespace krtfuzz
