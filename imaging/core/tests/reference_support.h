// Outside-reference test support: random images with line padding, their buffers saved for krt_check.py, and
// the checker's verdict.
#pragma once

#include "krt_test_support.h"

#include <vh_testing.h>

#include <cstdlib>
#include <random>
#include <sys/wait.h>

namespace krttest {

class Reference : public KrtTest {
protected:
    vhtest::ScopedTempDir dir{"krtref"};
    std::ofstream manifest{dir.path() / "manifest.txt"};
    int files = 0;

    // A described image of random bytes (padding included).
    uint32_t randomImage(uint32_t type, uint32_t w, uint32_t h, uint32_t alignment, unsigned seed)
    {
        const uint32_t img = makeImage(type, w, h, alignment);
        std::mt19937 gen(seed);
        const uint32_t n = KRT_get_bytes_per_line(img) * h;
        for (uint32_t i = 0; i < n; ++i)
            data(img)[i] = uint8_t(gen());
        return img;
    }
    // Saves bytes under a new name and gives the name.
    std::string saveBytes(const void* bytes, size_t n)
    {
        const std::string name = "f" + std::to_string(files++) + ".raw";
        const auto* p = static_cast<const uint8_t*>(bytes);
        writeFile((dir.path() / name).string(), Bytes(p, p + n));
        return name;
    }
    // Saves an image's buffer and gives "stride file" for the manifest.
    std::string save(uint32_t img)
    {
        const uint32_t bytes = KRT_get_bytes_per_line(img) * KRT_get_lines_this_strip(img);
        return std::to_string(KRT_get_bytes_per_line(img)) + " " + saveBytes(data(img), bytes);
    }
    void expectReferenceAgrees()
    {
        manifest.close();
        const std::string cmd = "/usr/bin/python3 '" + std::string(KRT_CHECKER) + "' '" +
                                (dir.path() / "manifest.txt").string() + "'";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    }
};

} // namespace krttest
