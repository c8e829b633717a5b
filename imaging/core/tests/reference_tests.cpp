// Outside references: YUV arithmetic against BT.601 in float and the integer rule in numpy, geometry against
// OpenCV; random images with line padding on both sides.
#include "krt_convert.h"
#include "krt_process.h"
#include "reference_support.h"

#include <cmath>
#include <iomanip>
#include <memory>

using krttest::Reference;

namespace {

TEST_F(Reference, YuvToRgbIsTheRuleAndWithinTwoLevelsOfBt601)
{
    // A YUV line is 76 bytes, padded to 80 at alignment 8, and the 24-bit output line is 114
    // bytes, padded to 116 at alignment 4, so a mixed-up stride shows.
    const uint32_t w = 38, h = 9;
    const uint32_t yuv = randomImage(KRT_YUV422, w, h, 8, 7);
    // The order string tells the checker which byte order the output file has.
    const struct {
        uint32_t (*op)(uint32_t, uint32_t, uint32_t);
        const char* order;
    } ops[] = {{KRT_YUV422_to_RGB24, "RGB"}, {KRT_YUV422_to_BGR24, "BGR"}};
    for (const auto& o : ops) {
        const uint32_t out = KRT_image_create();
        KRT_image_set_parameter(yuv, KRT_PARAM_OUT_ALIGNMENT, 4);
        ASSERT_EQ(0u, o.op(yuv, out, KRT_STRIP_PROCESS));
        KRT_image_set_parameter(yuv, KRT_PARAM_OUT_ALIGNMENT, 0);
        manifest << "yuv2rgb " << w << ' ' << h << ' ' << save(yuv) << ' ' << save(out) << ' ' << o.order
                 << '\n';
    }
    expectReferenceAgrees();
}

TEST_F(Reference, RgbToYuvIsTheIntegerRule)
{
    // The width must be even for YUV 4:2:2. Input lines grow from 102 to 104 bytes and output
    // lines from 68 to 72.
    const uint32_t w = 34, h = 7;
    const uint32_t rgb = randomImage(KRT_RGB24, w, h, 4, 11);
    const uint32_t out = KRT_image_create();
    KRT_image_set_parameter(rgb, KRT_PARAM_OUT_ALIGNMENT, 8);
    ASSERT_EQ(0u, KRT_convert_to_YUV422(rgb, out, KRT_STRIP_PROCESS));
    manifest << "rgb2yuv " << w << ' ' << h << ' ' << save(rgb) << ' ' << save(out) << '\n';
    expectReferenceAgrees();
}

TEST_F(Reference, MirrorAndRotateMatchOpenCv)
{
    const uint32_t w = 13, h = 6;
    for (uint32_t type : {uint32_t(KRT_Y8), uint32_t(KRT_RGB24)}) {
        const uint32_t c = type == KRT_Y8 ? 1 : 3;
        const uint32_t in = randomImage(type, w, h, 4, 3 + type);
        KRT_image_set_parameter(in, KRT_PARAM_OUT_ALIGNMENT, 8);
        const uint32_t out = KRT_image_create();
        ASSERT_EQ(0u, KRT_IP_mirror_image(in, out, KRT_STRIP_PROCESS));
        // Mirroring keeps the size, so 13 by 6 is written for input and output alike. In OpenCV a
        // flip code of 1 mirrors left to right.
        manifest << "flip " << w << ' ' << h << ' ' << c << ' ' << save(in) << ' ' << w << ' ' << h << ' '
                 << save(out) << " 1\n";
        // OpenCV's codes: 0 clockwise, 1 half turn, 2 counter-clockwise.
        const std::pair<uint32_t, int> turns[] = {{90, 0}, {180, 1}, {270, 2}};
        for (const auto& t : turns) {
            const uint32_t rot = KRT_image_create();
            ASSERT_EQ(0u, KRT_IP_rotate_image(in, rot, t.first));
            // The size is read back from the result because quarter turns swap it: 13 by 6 becomes
            // 6 by 13, while the half turn keeps it.
            manifest << "rotate " << w << ' ' << h << ' ' << c << ' ' << save(in) << ' ' << KRT_get_width(rot)
                     << ' ' << KRT_get_height(rot) << ' ' << save(rot) << ' ' << t.second << '\n';
        }
    }
    expectReferenceAgrees();
}

} // namespace

TEST_F(Reference, HistogramStatisticsAgreeWithNumpy)
{
    auto stats = std::make_unique<tKRT_HistogramStats>();
    struct Case {
        uint32_t type;
        const char* layout;
        uint32_t dataWidth;
    };
    // Y16 runs at two data widths, which must give 4096 and 65536 bins. The random words use all
    // 16 bits, so the 12-bit case also meets values above 4095.
    const Case cases[] = {{KRT_Y8, "Y8", 8},       {KRT_RGB24, "RGB", 8}, {KRT_BGR24, "BGR", 8},
                          {KRT_BGRX32, "BGRX", 8}, {KRT_Y16, "Y16", 12},  {KRT_Y16, "Y16", 16}};
    unsigned seed = 11;
    for (const Case& c : cases) {
        const uint32_t img = randomImage(c.type, 37, 13, 4, seed++);
        if (c.type == KRT_Y16)
            KRT_image_set_parameter(img, KRT_PARAM_DATA_WIDTH, c.dataWidth);
        // Set again for each image, ahead of the call whose variances and deviations are read
        // below.
        stats->iVariance = 1;
        ASSERT_EQ(0u, KRT_IP_Histogram_Statistics(img, stats.get()));
        EXPECT_EQ(c.type == KRT_Y16 ? int32_t(1u << c.dataWidth) : 256, stats->iBins);
        // Seventeen significant digits let a double survive the trip through text unchanged.
        manifest << std::setprecision(17) << "stats 37 13 " << c.layout << ' ' << c.dataWidth << ' '
                 << save(img);
        // Grey images have one channel; the others have three, which leaves out the fourth byte of
        // BGRX32.
        for (int ch = 0; ch < (c.type == KRT_Y8 || c.type == KRT_Y16 ? 1 : 3); ++ch) {
            manifest << ' ' << stats->aiMinimum[ch] << ' ' << stats->aiMaximum[ch] << ' ' << stats->adMean[ch]
                     << ' ' << stats->adVariance[ch];
            // The deviation is not in the manifest, so it is checked here against the variance.
            EXPECT_DOUBLE_EQ(std::sqrt(stats->adVariance[ch]), stats->adStdDev[ch]);
        }
        manifest << '\n';
    }
    expectReferenceAgrees();
}
