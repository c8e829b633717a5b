// Outside references for processing: demosaicing against OpenCV and the rules in numpy, the 3x3 filter
// against cv2.filter2D, subsampling, binning, zoom and scaling against numpy versions of their integer rules,
// histograms and averages against numpy.bincount and numpy.var. Random images with line padding on both
// sides.
#include "krt_bayer.h"
#include "krt_process.h"
#include "reference_support.h"

using krttest::Reference;

namespace {

// Adds word images with a bounded value range to the Reference fixture. The tests share one
// pattern: each call under test adds a manifest line with sizes, saved buffers and parameters, and
// expectReferenceAgrees then closes the manifest and runs the checker over it once. The pixel
// comparison therefore happens only at the end of a test, and a failed ASSERT before it skips the
// checker.
class ProcessReference : public Reference {
protected:
    // A grey (16-bit) or HSI image whose first word per pixel stays below limit, the other bytes random.
    uint32_t boundedWords(uint32_t type, uint32_t w, uint32_t h, uint32_t limit, unsigned seed)
    {
        const uint32_t img = randomImage(type, w, h, 4, seed);
        // Pixels are 4 bytes apart for HSI and 2 for grey; the line length comes from the image
        // because lines may be padded, for example 61 grey words take 122 bytes and occupy 124 at
        // alignment 4.
        const uint32_t step = type == KRT_HSI ? 4 : 2, bpl = KRT_get_bytes_per_line(img);
        // A second seed keeps the words from repeating the sequence that filled the buffer.
        std::mt19937 gen(seed + 1);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = gen() % limit;
                // The low byte goes first: 359 is 0x167 and is stored as 0x67, 0x01. In an HSI
                // pixel bytes 2 and 3 keep their random values.
                data(img)[y * bpl + x * step] = uint8_t(v);
                data(img)[y * bpl + x * step + 1] = uint8_t(v >> 8);
            }
        return img;
    }
};

TEST_F(ProcessReference, DemosaicingMatchesOpenCvAndTheRules)
{
    // Odd and even sizes (the odd last column and line take the border rules), narrow and wide lines.
    const uint32_t sizes[][2] = {{13, 9}, {16, 10}, {43, 7}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const uint32_t raw = randomImage(KRT_RGGB32, w, h, 4, 17 + w);
        // The output's alignment is a parameter of the input image, so it must be set before the
        // conversion.
        KRT_image_set_parameter(raw, KRT_PARAM_OUT_ALIGNMENT, 8);
        // Both loops step by one from the first constant to the last, so they rely on the
        // constants being consecutive.
        for (uint32_t colour = KRT_BAYER_RGGB; colour <= KRT_BAYER_BGGR; ++colour)
            for (uint32_t scheme = KRT_BAYER_NEAREST; scheme <= KRT_BAYER_MEDIAN; ++scheme) {
                const uint32_t out = KRT_image_create();
                ASSERT_EQ(0u, KRT_BAY_RGGB32_to_BGRX32(raw, out, scheme, colour, KRT_STRIP_PROCESS));
                // save gives two fields, stride and file name, so the order and number of fields
                // here must stay in step with what the checker reads.
                manifest << "bayer " << w << ' ' << h << ' ' << save(raw) << ' ' << save(out) << ' ' << colour
                         << ' ' << scheme << '\n';
            }
    }
    expectReferenceAgrees();
}

TEST_F(ProcessReference, FilterMatchesFilter2D)
{
    // The weights sum to 9, 1, 11, 0 and -2 in row order; the sum is the divisor except for the
    // zero row.
    const int32_t kernels[][9] = {{1, 1, 1, 1, 1, 1, 1, 1, 1},     // mean
                                  {0, -1, 0, -1, 5, -1, 0, -1, 0}, // sharpen, clamps at both ends
                                  {3, -7, 2, 5, 9, -4, -1, 6, -2}, // uneven, rounds toward zero on both signs
                                  {-1, -2, -1, 0, 0, 0, 1, 2, 1},  // weights summing to 0: divisor 1
                                  {-3, -1, 0, -1, -2, 1, 0, 1, 3}}; // negative divisor
    const uint32_t w = 21, h = 11;
    for (uint32_t type : {uint32_t(KRT_Y8), uint32_t(KRT_RGB24)}) {
        const uint32_t c = type == KRT_Y8 ? 1 : 3;
        // With 21 pixels a line holds 21 or 63 bytes, so both types get padding: 24 and 64 bytes
        // at alignment 4.
        const uint32_t in = randomImage(type, w, h, 4, 29 + type);
        KRT_image_set_parameter(in, KRT_PARAM_OUT_ALIGNMENT, 8);
        for (const auto& k : kernels) {
            tKRT_Kernel3x3 kernel{};
            std::copy(std::begin(k), std::end(k), kernel.aiWeights);
            const uint32_t out = KRT_image_create();
            ASSERT_EQ(0u, KRT_IP_filter_3x3(in, out, &kernel, KRT_STRIP_PROCESS));
            manifest << "filter " << w << ' ' << h << ' ' << c << ' ' << save(in) << ' ' << save(out);
            // The nine weights follow on the same manifest line in kernel order; the newline after
            // the loop ends the entry.
            for (int32_t weight : k)
                manifest << ' ' << weight;
            manifest << '\n';
        }
    }
    expectReferenceAgrees();
}

TEST_F(ProcessReference, SubsamplingAndBinningMatchTheRules)
{
    // Wide enough for whole vectors of 2 by 2 bins and a remainder.
    const uint32_t w = 75, h = 14;
    // channels is the number of bytes per pixel and compared how many of them count: a BGRX32
    // pixel takes 4 bytes, but its fourth carries no colour.
    const struct {
        uint32_t type, channels, compared;
    } types[] = {{KRT_Y8, 1, 1}, {KRT_RGB24, 3, 3}, {KRT_BGRX32, 4, 3}};
    for (const auto& t : types) {
        const uint32_t in = randomImage(t.type, w, h, 8, 41 + t.type);
        KRT_image_set_parameter(in, KRT_PARAM_OUT_ALIGNMENT, 4);
        // The factors leave different remainders: 75 by 14 divided by 2 leaves 1 column, by 3
        // leaves 2 lines, and by 4 leaves 3 columns and 2 lines.
        for (uint32_t factor : {2u, 3u, 4u}) {
            const uint32_t sub = KRT_image_create(), bin = KRT_image_create();
            ASSERT_EQ(0u, KRT_IP_subsample(in, sub, factor));
            ASSERT_EQ(0u, KRT_IP_Subsample_by_Binning(in, bin, factor));
            // Both entries share this head, so the input is saved once per factor and the two
            // operations are checked against the same file.
            const std::string head = std::to_string(w) + ' ' + std::to_string(h) + ' ' +
                                     std::to_string(t.channels) + ' ' + std::to_string(t.compared) + ' ' +
                                     save(in) + ' ';
            manifest << "subsample " << head << save(sub) << ' ' << factor << '\n';
            manifest << "binning " << head << save(bin) << ' ' << factor << '\n';
        }
    }
    expectReferenceAgrees();
}

TEST_F(ProcessReference, ZoomAndScalingMatchTheRules)
{
    const uint32_t w = 23, h = 17;
    for (uint32_t type : {uint32_t(KRT_Y8), uint32_t(KRT_RGB24)}) {
        const uint32_t c = type == KRT_Y8 ? 1 : 3;
        const uint32_t in = randomImage(type, w, h, 4, 53 + type);
        KRT_image_set_parameter(in, KRT_PARAM_OUT_ALIGNMENT, 4);
        // Rectangles inside and touching the right and lower edges (the last column and line repeat).
        const tKRT_Roi rois[] = {{3, 2, 7, 5}, {13, 9, 10, 8}, {0, 0, 23, 17}};
        const uint32_t zoomSizes[][2] = {{19, 13}, {31, 29}, {40, 17}};
        // Rectangle i goes with size i: 7 by 5 becomes 19 by 13, 10 by 8 becomes 31 by 29, and the
        // whole image is widened to 40 with its 17 lines kept.
        for (size_t i = 0; i < 3; ++i) {
            static tKRT_ZoomCoeffs xc, yc;
            // The tables are static and would carry over the previous zoom's contents, so both are
            // cleared before each call.
            xc = yc = tKRT_ZoomCoeffs{};
            const uint32_t out = KRT_image_create();
            ASSERT_EQ(0u, KRT_IP_bilinear_zoom(in, out, &rois[i], zoomSizes[i][0], zoomSizes[i][1], &xc, &yc,
                                               KRT_STRIP_PROCESS));
            manifest << "zoom " << w << ' ' << h << ' ' << c << ' ' << save(in) << ' ' << save(out) << ' '
                     << rois[i].uiX << ' ' << rois[i].uiY << ' ' << rois[i].uiWidth << ' ' << rois[i].uiHeight
                     << ' ' << zoomSizes[i][0] << ' ' << zoomSizes[i][1] << '\n';
        }
        // Down, up, mixed, one line high.
        const uint32_t scaleSizes[][2] = {{9, 6}, {50, 41}, {7, 30}, {31, 1}};
        for (const auto& s : scaleSizes) {
            const uint32_t out = KRT_image_create();
            ASSERT_EQ(0u, KRT_IP_scale(in, out, s[0], s[1], KRT_STRIP_PROCESS));
            manifest << "scale " << w << ' ' << h << ' ' << c << ' ' << save(in) << ' ' << save(out) << ' '
                     << s[0] << ' ' << s[1] << '\n';
        }
    }
    expectReferenceAgrees();
}

TEST_F(ProcessReference, HistogramsAndAveragesMatchNumpy)
{
    const uint32_t w = 61, h = 37;
    // One histogram serves all three images and is saved whole, so anything a call left unwritten
    // would reach the checker with the previous image's values.
    static tKRT_Histogram histogram;
    const uint32_t y8 = randomImage(KRT_Y8, w, h, 4, 71);
    const uint32_t y16 = boundedWords(KRT_Y16, w, h, 420, 73); // some above 359
    // Hues run up to 399, so this image also has values above 359.
    const uint32_t hsi = boundedWords(KRT_HSI, w, h, 400, 79);
    const std::pair<const char*, uint32_t> images[] = {{"Y8", y8}, {"Y16", y16}, {"HSI", hsi}};
    for (const auto& [name, img] : images) {
        ASSERT_EQ(0u, KRT_IP_histogram_generate(img, &histogram, KRT_STRIP_PROCESS));
        // saveBytes gives only a file name, without the stride that save puts before it. The
        // struct is written as it lies in memory, so the checker depends on its layout.
        manifest << "hist " << name << ' ' << w << ' ' << h << ' ' << save(img) << ' '
                 << saveBytes(&histogram, sizeof histogram) << '\n';
    }
    for (const auto& [name, img] : {images[0], images[2]}) {
        // Unlike the histogram, the averages start from zero for each image.
        tKRT_Average averages{};
        ASSERT_EQ(0u, KRT_IP_generate_averages(img, &averages, KRT_STRIP_PROCESS));
        manifest << "avg " << name << ' ' << w << ' ' << h << ' ' << save(img) << ' '
                 << saveBytes(&averages, sizeof averages) << '\n';
    }
    expectReferenceAgrees();
}

} // namespace
