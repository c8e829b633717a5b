// Copies and moves refused for memory: the colour map's occurrence record the destination lacks cannot be
// allocated, and the destination keeps the map, description and pixels it had. The allocation is failed by a
// malloc of this program placed in front of the C library's (sanitizer builds own malloc: there the rows are
// skipped).
#include "krt_test_support.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KRT_SANITIZER_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KRT_SANITIZER_MALLOC 1
#endif
#endif

namespace {
// The size of the next allocation to fail (0: none), and whether it has failed.
std::atomic<size_t> g_failSize{0};
std::atomic<bool> g_failed{false};
} // namespace

#ifndef KRT_SANITIZER_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* malloc(size_t size)
{
    size_t armed = size;
    if (size != 0 && g_failSize.compare_exchange_strong(armed, 0)) {
        g_failed = true;
        return nullptr;
    }
    return __libc_malloc(size);
}
}
#endif

using namespace krttest;

namespace {

class ColourMapMemory : public KrtTest {
protected:
    void SetUp() override
    {
        KrtTest::SetUp();
#ifdef KRT_SANITIZER_MALLOC
        GTEST_SKIP() << "the sanitizer owns malloc";
#endif
    }
    // A paletted source with an occurrence record and a 17-entry map whose entry 3 is 1, 2, 3.
    static uint32_t source()
    {
        const uint32_t h = describedImage(KRT_PALETTED, 8, 8);
        KRT_image_set_parameter(h, KRT_PARAM_CMAP_SIZE, 17);
        EXPECT_EQ(0u, KRT_cmap_set_RGB_colour(h, 3, 1, 2, 3));
        rec(h)->psCmapInfo = KRT_cmap_create_info();
        return h;
    }
};

TEST_F(ColourMapMemory, CopiesRefusedForMemoryChangeNothing)
{
    const struct {
        const char* name;
        uint32_t (*copy)(uint32_t, uint32_t);
        const char* routine;
    } copies[] = {{"KRT_cmap_copy", KRT_cmap_copy, "KRT_cmap_copy"},
                  {"KRT_image_copy_parameters", KRT_image_copy_parameters, "KRT_image_copy_parameters"}};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.name);
        const uint32_t in = source();
        ASSERT_NE(nullptr, rec(in)->psCmapInfo);
        const uint32_t out = describedImage(KRT_Y8, 4, 2);
        KRT_image_set_parameter(out, KRT_PARAM_CMAP_SIZE, 5);
        ASSERT_EQ(nullptr, rec(out)->psCmapInfo);
        const uint32_t colour = KRT_cmap_get_RGB_colour(out, 3);
        g_failed = false;
        g_failSize = sizeof(tKRT_CmapInfo);
        reports().clear();
        const uint32_t st = copy.copy(in, out);
        g_failSize = 0;
        ASSERT_TRUE(g_failed) << "the record was not allocated";
        EXPECT_EQ(0x10060000u, st);
        EXPECT_TRUE(reported(copy.routine, 0x10060000u, "Cannot create cmap info structure"));
        EXPECT_EQ(5u, KRT_image_get_parameter(out, KRT_PARAM_CMAP_SIZE));
        EXPECT_EQ(colour, KRT_cmap_get_RGB_colour(out, 3));
        EXPECT_EQ(uint32_t(KRT_Y8), KRT_image_get_parameter(out, KRT_PARAM_TYPE));
        EXPECT_EQ(4u, KRT_get_width(out));
        EXPECT_EQ(nullptr, rec(out)->psCmapInfo);
        // With memory, the copy is whole.
        ASSERT_EQ(0u, copy.copy(in, out));
        EXPECT_EQ(17u, KRT_image_get_parameter(out, KRT_PARAM_CMAP_SIZE));
        EXPECT_EQ(0x010203u, KRT_cmap_get_RGB_colour(out, 3));
        ASSERT_NE(nullptr, rec(out)->psCmapInfo);
        KRT_image_destroy(out);
        KRT_image_destroy(in);
    }
}

// A move whose description copy is refused leaves the destination its own pixels; with memory, it takes the
// source's buffer.
TEST_F(ColourMapMemory, AMoveRefusedForMemoryKeepsTheDestinationsPixels)
{
    const uint32_t in = describedImage(KRT_Y8, 8, 8);
    ASSERT_EQ(0u, KRT_image_malloc_a_strip(in));
    rec(in)->psCmapInfo = KRT_cmap_create_info();
    const uint8_t* moved = rec(in)->pData;
    const uint32_t out = describedImage(KRT_Y8, 4, 2);
    ASSERT_EQ(0u, KRT_image_malloc_a_strip(out));
    std::memset(rec(out)->pData, 0x5A, 8);
    g_failed = false;
    g_failSize = sizeof(tKRT_CmapInfo);
    const uint32_t st = KRT_image_move(in, out);
    g_failSize = 0;
    ASSERT_TRUE(g_failed) << "the record was not allocated";
    EXPECT_EQ(0x10060000u, st);
    EXPECT_EQ(4u, KRT_get_width(out));
    ASSERT_NE(nullptr, rec(out)->pData) << "the refused move freed the destination's pixels";
    EXPECT_EQ(0x5A, rec(out)->pData[7]);
    EXPECT_EQ(0u, KRT_image_check(out));
    ASSERT_EQ(0u, KRT_image_move(in, out));
    EXPECT_EQ(moved, rec(out)->pData);
    EXPECT_EQ(8u, KRT_get_width(out));
    EXPECT_EQ(nullptr, rec(in)->pData);
    KRT_image_destroy(out);
    KRT_image_destroy(in);
}

} // namespace
