// Strip-wise operations on threads of their own, one image set per thread as the library's contract allows,
// while another thread makes and destroys images of its own: an image's end looks through every operation's
// strip sequence for the ones set up for it, as other threads set theirs up. Each operation gives the output
// it gives alone. Also run under ThreadSanitizer.
#include "krt_convert.h"
#include "krt_test_support.h"
#include "vh_rounds.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace krttest;

namespace {

using StripThreads = KrtTest;

using Op = uint32_t (*)(uint32_t, uint32_t, uint32_t);

uint32_t source(uint32_t width, uint32_t height, uint8_t seed)
{
    const uint32_t h = describedImage(KRT_RGB24, width, height);
    auto* p = static_cast<uint8_t*>(KRT_image_get_ptr(h, KRT_PTR_DATA));
    for (uint32_t i = 0; i < width * height * 3; ++i)
        p[i] = uint8_t(i * 29 + seed);
    return h;
}

std::vector<uint8_t> pixels(uint32_t image)
{
    const auto* p = static_cast<const uint8_t*>(KRT_image_get_ptr(image, KRT_PTR_DATA));
    const size_t bytes = size_t(KRT_image_get_parameter(image, KRT_PARAM_BYTES_PER_LINE)) *
                         KRT_image_get_parameter(image, KRT_PARAM_HEIGHT);
    return p ? std::vector<uint8_t>(p, p + bytes) : std::vector<uint8_t>();
}

TEST_F(StripThreads, SequencesSetUpWhileImagesComeAndGo)
{
    // Conversions that write every byte of their output (the X bytes of the 32-bit ones are left as they
    // lie).
    const Op ops[] = {KRT_convert_to_RGB16, KRT_convert_to_RGB15};
    const int rounds = vhtest::confidenceRounds(400, 60);
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(ops); ++t)
        threads.emplace_back([&, t] {
            const uint32_t in = source(16 + uint32_t(t), 12, uint8_t(t));
            const uint32_t out = KRT_image_create();
            if (ops[t](in, out, KRT_STRIP_PROCESS) != 0)
                ++wrong;
            const std::vector<uint8_t> alone = pixels(out);
            for (int r = 0; r < rounds; ++r) {
                // The output anew each time: the sequence is set up again for it.
                KRT_image_free_data(out);
                if (ops[t](in, out, KRT_STRIP_PROCESS) != 0 || pixels(out) != alone)
                    ++wrong;
            }
            KRT_image_destroy(in);
            KRT_image_destroy(out);
        });
    std::thread churn([&] {
        while (!done.load()) {
            const uint32_t image = describedImage(KRT_Y8, 8, 8);
            KRT_image_destroy(image);
        }
    });
    for (auto& thread : threads)
        thread.join();
    done = true;
    churn.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace
