// The JPEG decoder on several threads at once while another builds the shared Huffman decode tables
// again, as a program's start-up or a second initialisation of the library does: every decode of a
// valid stream succeeds and gives the same pixels. Also run under ThreadSanitizer.
#include "krt_jpeg.h"
#include "krt_test_support.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace krttest;

namespace {

// Failures reported from any thread: how many, and the first one's text.
struct Failures {
    std::mutex mutex;
    int count = 0;
    std::string first;
};
Failures g_failures;

int32_t countFailure(int32_t, const char* routine, uint32_t code, const char* message)
{
    std::lock_guard<std::mutex> lock(g_failures.mutex);
    if (g_failures.count++ == 0)
        g_failures.first = std::string(routine) + " " + std::to_string(code) + " " + message;
    return 0;
}

using JpegThreads = KrtTest;

TEST_F(JpegThreads, DecodesSucceedWhileTheSharedTablesAreBuiltAgain)
{
    KRT_ErrHandlerInstall(countFailure);
    // A grey picture with detail in every block, so that each block takes many AC codes.
    const uint32_t width = 64, height = 64;
    const uint32_t source = makeImage(KRT_Y8, width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            data(source)[y * KRT_get_bytes_per_line(source) + x] =
                uint8_t((x * 37 + y * 91 + x * y) ^ (y << 3));
    const uint32_t jpeg = KRT_JPEG_image_create();
    ASSERT_EQ(0u, KRT_JPEG_compress(source, jpeg));
    Bytes stream(1 << 16);
    uint32_t length = 0;
    ASSERT_EQ(0u, KRT_JPEG_buffer_write(jpeg, stream.data(), &length));
    stream.resize(length);
    const uint32_t reference = makeImage(KRT_Y8, 4, 4);
    ASSERT_EQ(0u, KRT_JPEG_decompress(jpeg, reference));
    const Bytes expected(data(reference),
                         data(reference) + KRT_image_get_parameter(reference, KRT_PARAM_TOTAL_BYTES));

    // Each decoder has its own images, made here: only the shared tables are shared.
    constexpr int kDecoders = 3, kDecodes = 60;
    struct Decoder {
        uint32_t jpeg = 0, out = 0;
        int wrong = 0;
    };
    std::vector<Decoder> decoders(kDecoders);
    for (Decoder& d : decoders) {
        d.jpeg = KRT_JPEG_image_create();
        ASSERT_EQ(0u, KRT_JPEG_buffer_read(d.jpeg, stream.data(), uint32_t(stream.size())));
        d.out = makeImage(KRT_Y8, 4, 4);
    }
    std::atomic<int> running{kDecoders};
    std::atomic<int> builds{0};
    std::thread builder([&] {
        // Builds until every decoder is done (at least once while they run).
        while (running.load() > 0 || builds.load() == 0) {
            KRT_JPEG_generate_Huffman_decode_tables();
            ++builds;
        }
    });
    std::vector<std::thread> threads;
    for (Decoder& d : decoders)
        threads.emplace_back([&d, &expected, &running] {
            for (int i = 0; i < kDecodes; ++i) {
                const bool ok = KRT_JPEG_decompress(d.jpeg, d.out) == 0;
                const uint8_t* pixels = static_cast<uint8_t*>(KRT_image_get_ptr(d.out, KRT_PTR_DATA));
                if (!ok || !std::equal(expected.begin(), expected.end(), pixels))
                    ++d.wrong;
            }
            --running;
        });
    for (std::thread& t : threads)
        t.join();
    builder.join();

    int wrong = 0;
    for (const Decoder& d : decoders)
        wrong += d.wrong;
    EXPECT_EQ(0, wrong) << "of " << kDecoders * kDecodes << " decodes beside " << builds.load()
                        << " builds of the tables";
    std::lock_guard<std::mutex> lock(g_failures.mutex);
    EXPECT_EQ(0, g_failures.count) << g_failures.first;
}

} // namespace
