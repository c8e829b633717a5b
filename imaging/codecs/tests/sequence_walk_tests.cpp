// MJPEG and MRAW readers walked at random through numbered reads, reads of the next frame and skips in both
// directions, against a model of where each read lands: the frame a reader holds and the place of its next
// read are kept apart, a skip counts from the frame the next read would give (the last one after the last
// frame), and a read gives the frame it lands on, whatever was loaded before. Each walk is seeded; a failing
// walk names its seed, and KRT_WALK_SEED=<seed> replays that walk alone.
#include "krt_files.h"
#include "krt_jpeg.h"
#include "krt_mjpeg.h"
#include "krt_process.h"
#include "krt_test_support.h"
#include "vh_rounds.h"
#include "vh_testing.h"

#include <random>
#include <sstream>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::readFile;
using krttest::writeFile;

namespace {

constexpr uint32_t kFrames = 6;

// The seeds to walk: KRT_WALK_SEED alone when it is set, else `rounds` seeds from 1.
std::vector<uint32_t> walkSeeds(int rounds)
{
    if (const char* seed = std::getenv("KRT_WALK_SEED"))
        return {uint32_t(std::strtoul(seed, nullptr, 10))};
    std::vector<uint32_t> seeds;
    for (int i = 1; i <= rounds; ++i)
        seeds.push_back(uint32_t(i));
    return seeds;
}

// Where reads land: the frame held, the place of the next read (it may lie past the last frame).
struct Model {
    uint32_t frames;
    uint32_t loaded = 1; // both opens load frame 1
    int64_t next = 2;
    uint32_t nextRead() const { return uint32_t(std::clamp<int64_t>(next, 1, frames)); }
};

// One step of a walk: a read with a frame argument, or a skip by a signed count.
struct Step {
    bool skip;
    int32_t value;
};

Step drawStep(std::mt19937& random, uint32_t frames)
{
    std::uniform_int_distribution<int> kind(0, 9);
    const int k = kind(random);
    if (k < 4) {
        std::uniform_int_distribution<int32_t> count(-int32_t(frames) - 2, int32_t(frames) + 2);
        return {true, count(random)};
    }
    if (k < 6)
        return {false, 0}; // the next frame
    std::uniform_int_distribution<int32_t> frame(-3, int32_t(frames) + 2);
    return {false, frame(random)};
}

std::string describe(const std::vector<Step>& steps)
{
    std::ostringstream out;
    for (const Step& s : steps)
        out << (s.skip ? "skip " : "read ") << s.value << "; ";
    return out.str();
}

class SequenceWalk : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-sequence-walk"};
    std::string path(const char* name) const { return dir_.str() + "/" + name; }
};

// Forty steps drawn from `seed` on an open reader, each checked as it is taken (`apply` checks a step
// against the model and moves it); the trace names the steps so far.
template <class Apply>
void walkAtRandom(uint32_t seed, Apply apply)
{
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int i = 0; i < 40 && !::testing::Test::HasFailure(); ++i) {
        steps.push_back(drawStep(random, kFrames));
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(steps));
        apply(steps.back());
    }
}

// ---- MJPEG ----

class MjpegWalk : public SequenceWalk {
protected:
    std::vector<Bytes> scans_; // the compressed data of each frame as written

    // Frames of flat grey 20, 50, 80, ...: each frame's scan differs from every other.
    std::string writeFrames()
    {
        const std::string file = path("walk.mjpg");
        uint32_t writer = 0;
        EXPECT_EQ(0u, KRT_MJPEG_Create(&writer, file.c_str(), 0, 0));
        for (uint32_t k = 0; k < kFrames; ++k) {
            const uint32_t grey = makeImage(KRT_Y8, 16, 16);
            std::memset(data(grey), int(20 + 30 * k), 16 * 16);
            const uint32_t jpeg = KRT_JPEG_image_create();
            EXPECT_EQ(0u, KRT_IP_JPEG_Compress(grey, jpeg));
            const auto* scan = static_cast<const uint8_t*>(KRT_image_get_ptr(jpeg, KRT_PTR_JPEG_DATA));
            scans_.emplace_back(scan, scan + KRT_image_get_parameter(jpeg, KRT_PARAM_JPEG_LENGTH));
            EXPECT_EQ(0u, KRT_MJPEG_ImageWrite(writer, jpeg));
            KRT_image_destroy(jpeg);
            KRT_image_destroy(grey);
        }
        EXPECT_EQ(0u, KRT_MJPEG_Close(writer));
        return file;
    }

    // A read of frame argument f lands on frame n with the status the model gives; the image holds that
    // frame's scan and the record describes it.
    void expectRead(uint32_t reader, uint32_t image, Model& model, int32_t f)
    {
        uint32_t target;
        if (f < -1)
            target = 1;
        else if (f == -1 || f > int32_t(model.frames))
            target = model.frames;
        else if (f == 0)
            target = model.nextRead();
        else
            target = uint32_t(f);
        const uint32_t status = target != model.loaded && target == model.frames ? 1 : 0;
        ASSERT_EQ(status, KRT_MJPEG_ImageRead(reader, image, f)) << "frame " << target;
        model.loaded = target;
        model.next = int64_t(target) + 1;
        const auto* scan = static_cast<const uint8_t*>(KRT_image_get_ptr(image, KRT_PTR_JPEG_DATA));
        const uint32_t length = KRT_image_get_parameter(image, KRT_PARAM_JPEG_LENGTH);
        ASSERT_NE(nullptr, scan);
        EXPECT_TRUE(scans_[target - 1] == Bytes(scan, scan + length)) << "frame " << target;
        tKRT_MjpegInfo info;
        ASSERT_EQ(0u, KRT_MJPEG_GetInfo(reader, &info));
        EXPECT_EQ(target, info.uiFrameNumber);
    }

    static void skip(uint32_t reader, Model& model, int32_t count)
    {
        const int64_t from = model.nextRead();
        if (count >= 0) {
            ASSERT_EQ(0u, KRT_MJPEG_SkipForwards(reader, uint32_t(count)));
            model.next = std::min<int64_t>(model.frames, from + count);
        } else {
            ASSERT_EQ(0u, KRT_MJPEG_SkipBackwards(reader, uint32_t(-count)));
            model.next = std::max<int64_t>(1, from + count);
        }
    }
};

// The reported orders: a skip that makes the frame loaded before the next one, then a read of it; a skip
// past the frame loaded, then a read of the frame loaded.
TEST_F(MjpegWalk, AReadAfterASkipGivesTheFrameItNames)
{
    const std::string file = writeFrames();
    const uint32_t image = KRT_JPEG_image_create();
    const std::vector<std::vector<Step>> orders = {
        {{false, 3}, {true, -1}, {false, 1}},
        {{false, 1}, {true, 2}, {false, 2}},
        {{false, 3}, {true, -1}, {false, 3}, {false, 0}},
        {{false, -1}, {true, -2}, {false, 0}},
        {{false, 4}, {true, -2}, {false, 0}, {false, 0}},
        {{false, 2}, {true, 1}, {false, 0}, {true, 0}, {false, 0}},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(describe(order));
        uint32_t reader = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Open(&reader, file.c_str()));
        Model model{kFrames};
        for (const Step& s : order) {
            if (s.skip)
                skip(reader, model, s.value);
            else
                expectRead(reader, image, model, s.value);
        }
        EXPECT_EQ(0u, KRT_MJPEG_Close(reader));
    }
    KRT_image_destroy(image);
}

TEST_F(MjpegWalk, RandomWalksLandWhereTheModelSays)
{
    const std::string file = writeFrames();
    const uint32_t image = KRT_JPEG_image_create();
    for (const uint32_t seed : walkSeeds(vhtest::confidenceRounds(200, 30))) {
        uint32_t reader = 0;
        ASSERT_EQ(0u, KRT_MJPEG_Open(&reader, file.c_str()));
        Model model{kFrames};
        walkAtRandom(seed, [&](const Step& step) {
            if (step.skip)
                skip(reader, model, step.value);
            else
                expectRead(reader, image, model, step.value);
        });
        EXPECT_EQ(0u, KRT_MJPEG_Close(reader));
        ASSERT_FALSE(HasFailure()) << "replay with KRT_WALK_SEED=" << seed;
    }
    KRT_image_destroy(image);
}

// ---- MRAW ----

constexpr uint32_t kWidth = 16, kHeight = 4, kPixels = kWidth * kHeight, kStride = 320 + kPixels;
constexpr uint32_t kShortRead = 0x100D0000u;

class MrawWalk : public SequenceWalk {
protected:
    static Bytes pixelsOf(uint32_t n)
    {
        Bytes pixels(kPixels);
        for (uint32_t i = 0; i < kPixels; ++i)
            pixels[i] = uint8_t(n * 40 + i);
        return pixels;
    }

    std::string writeFrames(const char* name)
    {
        const std::string file = path(name);
        uint32_t writer = 0;
        EXPECT_EQ(0u, KRT_MRAW_Create(&writer, file.c_str()));
        const uint32_t image = makeImage(KRT_Y8, kWidth, kHeight);
        for (uint32_t n = 1; n <= kFrames; ++n) {
            const Bytes pixels = pixelsOf(n);
            std::memcpy(data(image), pixels.data(), kPixels);
            EXPECT_EQ(0u, KRT_MRAW_ImageWrite(writer, image));
        }
        EXPECT_EQ(0u, KRT_MRAW_Close(writer));
        KRT_image_destroy(image);
        return file;
    }

    // The same file with the last frame header's number replaced.
    std::string withLastNumber(const std::string& whole, uint32_t number)
    {
        Bytes bytes = readFile(whole);
        KRT_mput_ui32m(&bytes[64 + (kFrames - 1) * kStride + 2], number);
        const std::string file = path(("last" + std::to_string(number) + ".mraw").c_str());
        writeFile(file, bytes);
        return file;
    }

    static void expectRead(uint32_t reader, uint32_t image, Model& model, int32_t f)
    {
        if (f > int32_t(model.frames)) {
            ASSERT_EQ(kShortRead, KRT_MRAW_ImageRead(reader, image, f)); // nothing moves
            return;
        }
        const uint32_t target = f < 0 ? model.frames : f == 0 ? model.nextRead() : uint32_t(f);
        ASSERT_EQ(0u, KRT_MRAW_ImageRead(reader, image, f)) << "frame " << target;
        model.loaded = target;
        model.next = int64_t(target) + 1;
        tKRT_MrawInfo info;
        ASSERT_EQ(0u, KRT_MRAW_GetInfo(reader, &info));
        EXPECT_EQ(target, info.uiFrame);
        EXPECT_TRUE(pixelsOf(target) == Bytes(data(image), data(image) + kPixels)) << "frame " << target;
    }

    static void skip(uint32_t reader, Model& model, int32_t count)
    {
        const int64_t to = int64_t(model.nextRead()) + count;
        if (to < 1) {
            ASSERT_EQ(0x10030000u, KRT_MRAW_SkipFrames(reader, count)); // nothing moves
            return;
        }
        ASSERT_EQ(0u, KRT_MRAW_SkipFrames(reader, count));
        model.next = to;
    }
};

// A damaged number in the last frame header counts no frames and moves no read: both opens count the frames
// from the file's size, and the next reads give every frame in turn, then the last again.
TEST_F(MrawWalk, OpenFastWithADamagedLastHeader)
{
    const std::string whole = writeFrames("whole.mraw");
    const uint32_t image = KRT_image_create();
    for (const uint32_t number : {kFrames, 2u, 0u, 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("last header says " + std::to_string(number));
        const std::string file = withLastNumber(whole, number);
        for (auto open : {KRT_MRAW_Open, KRT_MRAW_OpenFast}) {
            uint32_t reader = 0;
            ASSERT_EQ(0u, open(&reader, file.c_str()));
            tKRT_MrawInfo info;
            KRT_MRAW_GetInfo(reader, &info);
            EXPECT_EQ(kFrames, info.uiFrames);
            Model model{kFrames};
            for (uint32_t i = 0; i < kFrames + 1; ++i)
                expectRead(reader, image, model, 0);
            expectRead(reader, image, model, -1);
            expectRead(reader, image, model, int32_t(kFrames + 3)); // past the end: refused
            skip(reader, model, -2);
            expectRead(reader, image, model, 0);
            EXPECT_EQ(0u, KRT_MRAW_Close(reader));
        }
    }
    // A last header too damaged to read: the open still counts every frame and reads those before it.
    Bytes bytes = readFile(whole);
    KRT_mput_ui16m(&bytes[64 + (kFrames - 1) * kStride], 99);
    writeFile(path("torn-header.mraw"), bytes);
    uint32_t reader = 0;
    ASSERT_EQ(0u, KRT_MRAW_OpenFast(&reader, path("torn-header.mraw").c_str()));
    tKRT_MrawInfo info;
    KRT_MRAW_GetInfo(reader, &info);
    EXPECT_EQ(kFrames, info.uiFrames);
    Model model{kFrames};
    for (uint32_t n = 2; n < kFrames; ++n)
        expectRead(reader, image, model, 0);
    EXPECT_EQ(0u, KRT_MRAW_Close(reader));
    KRT_image_destroy(image);
}

// After the last frame a skip counts from the last frame, as a read of the next frame would.
TEST_F(MrawWalk, ASkipAfterTheLastFrameCountsFromIt)
{
    const std::string file = writeFrames("skip.mraw");
    const uint32_t image = KRT_image_create();
    uint32_t reader = 0;
    ASSERT_EQ(0u, KRT_MRAW_Open(&reader, file.c_str()));
    Model model{kFrames};
    expectRead(reader, image, model, -1);
    skip(reader, model, -2);
    expectRead(reader, image, model, 0);
    EXPECT_EQ(kFrames - 2, model.loaded);
    expectRead(reader, image, model, 0);
    skip(reader, model, 5);
    expectRead(reader, image, model, 0);
    EXPECT_EQ(kFrames, model.loaded);
    EXPECT_EQ(0u, KRT_MRAW_Close(reader));
    KRT_image_destroy(image);
}

TEST_F(MrawWalk, RandomWalksLandWhereTheModelSays)
{
    const std::string whole = writeFrames("walk.mraw");
    const std::string damaged = withLastNumber(whole, 3);
    const uint32_t image = KRT_image_create();
    for (const uint32_t seed : walkSeeds(vhtest::confidenceRounds(200, 30))) {
        uint32_t reader = 0;
        // Odd seeds open fast a file whose last header is damaged.
        ASSERT_EQ(0u, seed % 2 ? KRT_MRAW_OpenFast(&reader, damaged.c_str())
                               : KRT_MRAW_Open(&reader, whole.c_str()));
        Model model{kFrames};
        walkAtRandom(seed, [&](const Step& step) {
            if (step.skip)
                skip(reader, model, step.value);
            else
                expectRead(reader, image, model, step.value);
        });
        EXPECT_EQ(0u, KRT_MRAW_Close(reader));
        ASSERT_FALSE(HasFailure()) << "replay with KRT_WALK_SEED=" << seed;
    }
    KRT_image_destroy(image);
}

} // namespace
