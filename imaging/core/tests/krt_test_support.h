// Test support for KrtZnx32: captured error reports, small image builders and whole-file bytes.
#pragma once

#include "krt_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace krttest {

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Report {
    std::string routine;
    uint32_t code;
    std::string message;
};

inline std::vector<Report>& reports()
{
    static std::vector<Report> list;
    return list;
}

// The library reports on the thread that fails: tests that call it from many threads report at once.
inline std::mutex& reportsLock()
{
    static std::mutex lock;
    return lock;
}

inline int32_t captureReport(int32_t, const char* routine, uint32_t code, const char* message)
{
    std::lock_guard<std::mutex> guard(reportsLock());
    reports().push_back({routine, code, message});
    return 0;
}

// True when some report carries the routine, code and message given.
inline bool reported(const std::string& routine, uint32_t code, const std::string& message)
{
    std::lock_guard<std::mutex> guard(reportsLock());
    for (const auto& r : reports())
        if (r.routine == routine && r.code == code && r.message == message)
            return true;
    return false;
}

// A described image with one strip covering every line and a data buffer of zeros.
inline uint32_t describedImage(uint32_t type, uint32_t width, uint32_t height, uint32_t alignment = 1,
                               uint32_t stripLines = 0, uint32_t dataWidth = 0)
{
    const uint32_t h = KRT_image_create();
    EXPECT_LT(h, 0x10000u);
    EXPECT_EQ(0u, KRT_image_set_parameter(h, KRT_PARAM_TYPE, type));
    if (dataWidth)
        KRT_image_set_parameter(h, KRT_PARAM_DATA_WIDTH, dataWidth);
    KRT_image_set_parameter(h, KRT_PARAM_WIDTH, width);
    KRT_image_set_parameter(h, KRT_PARAM_HEIGHT, height);
    KRT_image_set_parameter(h, KRT_PARAM_ALIGNMENT, alignment);
    KRT_image_set_parameter(h, KRT_PARAM_STRIP_LINES, stripLines ? stripLines : height);
    EXPECT_EQ(0u, KRT_image_malloc_a_strip(h));
    std::memset(KRT_image_get_ptr(h, KRT_PTR_DATA), 0, KRT_image_get_parameter(h, KRT_PARAM_TOTAL_BYTES));
    return h;
}

// Every test starts with a started library whose reports are captured, and ends with no image left.
class KrtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KRT_Init();
        KRT_ErrHandlerInstall(captureReport);
        reports().clear();
    }
    void TearDown() override { KRT_image_destroy(KRT_ALL_HANDLES); }

    static uint32_t makeImage(uint32_t type, uint32_t width, uint32_t height, uint32_t alignment = 1,
                              uint32_t stripLines = 0, uint32_t dataWidth = 0)
    {
        return describedImage(type, width, height, alignment, stripLines, dataWidth);
    }

    static uint8_t* data(uint32_t h) { return static_cast<uint8_t*>(KRT_image_get_ptr(h, KRT_PTR_DATA)); }
    static tKRT_Image* rec(uint32_t h)
    {
        return static_cast<tKRT_Image*>(KRT_image_get_ptr(h, KRT_PTR_RECORD));
    }
};

} // namespace krttest
