// Images on callers' buffers used from several threads at once, one image per thread as the library's
// contract allows: buffers handed over, filled, refused and images destroyed and made again while the other
// threads do the same. Every picture that fits is taken, every larger one refused, no byte is written past a
// buffer. Also run under ThreadSanitizer.
#include "krt_files.h"
#include "krt_handle.h"
#include "krt_jpeg.h"
#include "krt_test_support.h"
#include "vh_rounds.h"
#include "vh_testing.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace krttest;

namespace {

std::atomic<int> g_reports{0};

int32_t countReport(int32_t, const char*, uint32_t, const char*)
{
    g_reports.fetch_add(1);
    return 0;
}

using FixedBufferThreads = KrtTest;

uint32_t grey(uint32_t width, uint32_t height, uint8_t value)
{
    const uint32_t h = krttest::describedImage(KRT_Y8, width, height);
    std::memset(KRT_image_get_ptr(h, KRT_PTR_DATA), value, size_t(width) * height);
    return h;
}

TEST_F(FixedBufferThreads, EachThreadsBufferKeepsItsOwnRoom)
{
    KRT_ErrHandlerInstall(countReport);
    constexpr int kThreads = 4;
    constexpr size_t kGuard = 1024;
    const int rounds = vhtest::confidenceRounds(300, 40);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Thread t's room: 8 x (t + 1) lines; its pictures one line less (fits) and one line more.
            const uint32_t lines = uint32_t(t + 1);
            const size_t room = 8 * lines;
            const uint32_t fits = grey(8, lines, uint8_t(t + 1));
            const uint32_t tooLarge = grey(8, lines + 1, 0x55);
            std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(room + kGuard, 0xEE),
                                               std::vector<uint8_t>(room + kGuard, 0xEE)};
            uint32_t image = 0;
            for (int r = 0; r < rounds; ++r) {
                if (r % 16 == 0) {
                    // A fresh image, described for the room, takes one of the buffers.
                    if (image)
                        KRT_image_destroy(image);
                    image = grey(8, lines, 0);
                    KRT_image_free_data(image);
                }
                if (r % 4 == 0) {
                    KRT_image_set_ptr(image, KRT_PTR_DATA, buffers[(r / 4) % 2].data());
                    KRT_image_set_flags(image, KRT_FLAG_LOCKED | KRT_FLAG_NOT_OWNED, 1);
                }
                if (KRT_image_copy(tooLarge, image) == 0)
                    ++wrong;
                if (KRT_image_copy(fits, image) != 0)
                    ++wrong;
                const auto* held = static_cast<const uint8_t*>(KRT_image_get_ptr(image, KRT_PTR_DATA));
                for (const auto& buffer : buffers)
                    for (size_t i = 0; i < kGuard; ++i)
                        if (buffer[room + i] != 0xEE)
                            ++wrong;
                if (held[0] != uint8_t(t + 1) || held[room - 1] != uint8_t(t + 1))
                    ++wrong;
            }
            KRT_image_destroy(image);
            KRT_image_destroy(fits);
            KRT_image_destroy(tooLarge);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(kThreads * rounds, g_reports.load()); // one refusal reported per round and thread
}

// Reads on several threads at once, each into its own images (one of the library's buffers, one on a
// caller's buffer): every good file gives its picture, every cut one leaves the image as it was, while the
// other threads' reads swap their fresh buffers in.
TEST_F(FixedBufferThreads, ReadsIntoTheirOwnImagesOnSeveralThreads)
{
    KRT_ErrHandlerInstall(countReport); // the refusals are reported from every thread
    vhtest::ScopedTempDir dir("krt-read-threads");
    const uint32_t source = grey(24, 16, 0);
    auto* pixels = static_cast<uint8_t*>(KRT_image_get_ptr(source, KRT_PTR_DATA));
    for (uint32_t i = 0; i < 24 * 16; ++i)
        pixels[i] = uint8_t(i * 7 + i / 24);
    std::vector<std::pair<std::string, std::string>> files; // good, cut
    const uint32_t formats[] = {KRT_FILE_BMP, KRT_FILE_TIFF, KRT_FILE_EPS};
    for (uint32_t format : formats) {
        const std::string good = dir.str() + "/good" + std::to_string(format);
        KRT_image_set_outfilename(source, good.c_str());
        ASSERT_EQ(0u, KRT_image_write(source, 0, format, KRT_STRIP_PROCESS));
        Bytes bytes = readFile(good);
        bytes.resize(bytes.size() * 3 / 4);
        files.emplace_back(good, dir.str() + "/cut" + std::to_string(format));
        writeFile(files.back().second, bytes);
    }
    constexpr int kThreads = 4;
    const int rounds = vhtest::confidenceRounds(60, 10);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::vector<uint8_t> room(24 * 16 * 4);
            uint32_t images[2] = {grey(8, 8, uint8_t(t)), 0};
            KRT_Image_Create(&images[1], uint32_t(room.size()), room.data());
            for (int r = 0; r < rounds; ++r)
                for (uint32_t image : images) {
                    const auto& file = files[size_t(r + t) % files.size()];
                    KRT_image_set_infilename(image, file.first.c_str());
                    if (KRT_Image_FileRead(image) != 0) {
                        ++wrong;
                        continue;
                    }
                    const auto* rec =
                        static_cast<const tKRT_Image*>(KRT_image_get_ptr(image, KRT_PTR_RECORD));
                    for (uint32_t row = 0; row < 16; ++row)
                        if (std::memcmp(rec->pData + size_t(row) * rec->uiBytesPerLine, pixels + row * 24,
                                        24))
                            ++wrong;
                    const tKRT_Image before = *rec;
                    KRT_image_set_infilename(image, file.second.c_str());
                    if (KRT_Image_FileRead(image) <= 0xFFFF || rec->pData != before.pData ||
                        rec->uiType != before.uiType || rec->uiWidth != before.uiWidth ||
                        rec->uiHeight != before.uiHeight)
                        ++wrong;
                }
            KRT_image_destroy(images[0]);
            KRT_Image_Destroy(images[1]);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
    KRT_image_destroy(source);
}

} // namespace
