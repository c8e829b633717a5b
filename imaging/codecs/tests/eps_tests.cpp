// EPS files: the page geometry and text layout we write, Ghostscript's bounding box and rendering of our
// files (landscape turned back, paletted included), our reader on our files, refused files.
#include "krt_files.h"
#include "krt_test_support.h"
#include "tool_runner.h"
#include "vh_testing.h"

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>

using krttest::Bytes;
using krttest::KrtTest;
using krttest::quoted;
using krttest::readFile;
using krttest::reported;
using krttest::runTool;
using krttest::writeFile;

namespace {

// Writes small patterned pictures as EPS and checks the result from three sides: its text lines,
// Ghostscript's drawing of it, and the library's own reader. The fixture's patterned() makes a
// picture whose bytes follow a formula and write() puts it in the test's directory, so a test can
// compare a file with the image it came from. The layout test reads the text through linesOf() and
// indexOf(); the drawing test samples a PPM from readPpm() and compares it with colourOf(). The
// last test cuts or edits good files and expects a set status and message for each.
std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Gives lines.size() when no line matches, so callers can compare the result with the size to
// prove a line absent. The match is on the whole line: "colorimage" does not count as "image".
size_t indexOf(const std::vector<std::string>& lines, const std::string& line)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return lines.size();
}

struct Ppm {
    uint32_t width = 0, height = 0;
    Bytes rgb;
    // Needs x and y inside the picture and a filled rgb; readPpm() leaves rgb empty when it can't
    // use the file.
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

Ppm readPpm(const std::string& path)
{
    Ppm ppm;
    const Bytes file = readFile(path);
    // Four header fields separated by white space, comments from '#' to the line's end.
    size_t at = 0;
    auto field = [&]() {
        std::string token;
        while (at < file.size()) {
            const char c = char(file[at]);
            if (c == '#') {
                while (at < file.size() && file[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                // Exactly one white-space byte is taken after a token. After the fourth field `at`
                // therefore stands on the first pixel byte, even if that byte has the value of a
                // space or a '#'.
                ++at;
                if (!token.empty())
                    return token;
            } else {
                token += c;
                ++at;
            }
        }
        return token;
    };
    const std::string magic = field();
    // The leading zero turns an empty field of a cut-off file into 0, where std::stoul would
    // throw; "04" still reads as decimal 4.
    ppm.width = uint32_t(std::stoul("0" + field()));
    ppm.height = uint32_t(std::stoul("0" + field()));
    const std::string maxValue = field();
    const size_t bytes = size_t(ppm.width) * ppm.height * 3;
    // Any other format, depth or a short file leaves rgb empty, which the caller must check before
    // it calls at().
    if (magic == "P6" && maxValue == "255" && file.size() >= at + bytes)
        ppm.rgb.assign(file.begin() + at, file.begin() + at + bytes);
    return ppm;
}

class Eps : public KrtTest {
protected:
    vhtest::ScopedTempDir dir_{"krt-eps"};
    std::string path(const std::string& name) const { return dir_.str() + "/" + name; }

    // Byte i of row y is i * 37 + y * 101 + i * i / 5, cut to eight bits: byte 3 of row 1 is 111 +
    // 101 + 1 = 213. Neighbouring pixels and rows differ, so a shifted, swapped or mirrored
    // picture shows up. The fill runs over the whole line length, any padding included.
    uint32_t patterned(uint32_t type, uint32_t w, uint32_t h)
    {
        const uint32_t im = makeImage(type, w, h, 4);
        const uint32_t bpl = KRT_get_bytes_per_line(im);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t i = 0; i < bpl; ++i)
                data(im)[y * bpl + i] = uint8_t(i * 37 + y * 101 + (i * i) / 5);
        // Entry 0 becomes 00 05 ff and entry 1 becomes 07 12 fe, the values the layout test looks
        // for in the palette text.
        if (type == KRT_PALETTED)
            for (uint32_t c = 0; c < 256; ++c)
                KRT_cmap_set_RGB_colour(im, c, (c * 7) & 255, (c * 13 + 5) & 255, 255 - c);
        return im;
    }

    // A failed write is recorded but doesn't stop the test, and the path is returned either way. A
    // second write under the same name uses the same path.
    std::string write(uint32_t im, const std::string& name)
    {
        const std::string file = path(name);
        KRT_image_set_outfilename(im, file.c_str());
        EXPECT_EQ(0u, KRT_write_EPS_file(im, KRT_STRIP_PROCESS));
        return file;
    }

    // The colour a pixel of the image should print as.
    static std::array<uint8_t, 3> colourOf(uint32_t im, uint32_t x, uint32_t y)
    {
        const tKRT_Image& r = *rec(im);
        const uint8_t* line = r.pData + size_t(y) * r.uiBytesPerLine;
        switch (r.uiType) {
        case KRT_BILEVEL: {
            // The leftmost pixel is the highest bit and a set bit is white: x = 10 reads bit 5 of
            // byte 1.
            const uint8_t v = (line[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            return {v, v, v};
        }
        case KRT_Y8:
            return {line[x], line[x], line[x]};
        case KRT_PALETTED:
            // Palette entries are four bytes apart, of which the first three are red, green and
            // blue.
            return {r.pCmap[4 * line[x]], r.pCmap[4 * line[x] + 1], r.pCmap[4 * line[x] + 2]};
        default:
            return {line[3 * x], line[3 * x + 1], line[3 * x + 2]};
        }
    }
};

TEST_F(Eps, PageGeometryAndTextLayout)
{
    const uint32_t landscape = patterned(KRT_Y8, 4, 3);
    const auto lines = linesOf(write(landscape, "4x3.eps"));
    // Asserted, not just expected, because the checks below index up to lines[18]. The count is 14
    // lines of head, one line for each of the 3 rows, and two closing lines.
    ASSERT_EQ(19u, lines.size());
    EXPECT_EQ("%!PS-Adobe-3.0 EPSF-3.0", lines[0]);
    // The turned picture is 3 pixels across and 4 up. At 174 points a pixel that gives 522 by 696,
    // so the box runs from 18 to 540 and from 22 to 718, and the same two sizes return in the
    // scale line.
    EXPECT_EQ("%%BoundingBox: 18 22 540 718", lines[1]);
    EXPECT_EQ("%%EndComments", lines[3]);
    EXPECT_EQ("18 22 translate", lines[5]);
    EXPECT_EQ("0 rotate", lines[6]);
    EXPECT_EQ("/picstr 4 string def", lines[7]);
    EXPECT_EQ("522 696 scale", lines[8]);
    EXPECT_EQ("4 3 8", lines[9]);
    // The matrix takes a point (x, y) of the unit square to image place (4y, 3x): columns run up
    // the page and rows across it. This turns the picture although the rotate line says 0.
    EXPECT_EQ("[0 3 4 0 0 0]\t% Landscape Orientation", lines[10]);
    EXPECT_EQ("image", lines[13]);
    for (size_t i = 14; i < 17; ++i)
        EXPECT_EQ(8u, lines[i].size()) << lines[i];
    EXPECT_EQ("showpage", lines[17]);
    EXPECT_EQ("%%EOF", lines[18]);

    // Each box is centred on (279, 370) and keeps the pixels square. The 2 x 2 picture is bound by
    // the width, 522 / 2 = 261 points a pixel; the 3 x 5 one by the height, 720 / 5 = 144, which
    // makes it 432 wide.
    const struct {
        uint32_t w, h;
        const char* box;
        const char* scale;
    } pages[] = {{2, 2, "%%BoundingBox: 18 109 540 631", "522 522 scale"},
                 {3, 5, "%%BoundingBox: 63 10 495 730", "432 720 scale"}};
    for (const auto& p : pages) {
        const auto l = linesOf(write(patterned(KRT_Y8, p.w, p.h), "page.eps"));
        EXPECT_EQ(p.box, l[1]);
        EXPECT_EQ(p.scale, l[8]);
    }
    const auto portrait = linesOf(write(patterned(KRT_Y8, 3, 5), "3x5.eps"));
    // Upright pictures map (x, y) to (3x, 5 - 5y), which puts row 0 at the top of a page whose y
    // axis points up.
    EXPECT_EQ("[3 0 0 -5 0 5]\t% Portrait Orientation", portrait[10]);

    // A 90-pixel line is 39, 39 and 12 bytes on three text lines.
    const auto wide = linesOf(write(patterned(KRT_Y8, 90, 1), "90.eps"));
    const size_t first = indexOf(wide, "image") + 1;
    EXPECT_EQ(78u, wide[first].size());
    EXPECT_EQ(78u, wide[first + 1].size());
    EXPECT_EQ(24u, wide[first + 2].size());

    // RGB and paletted heads.
    const auto rgb = linesOf(write(patterned(KRT_RGB24, 4, 3), "rgb.eps"));
    EXPECT_EQ("%%Extensions: CMYK", rgb[3]);
    // An index equal to the size means the line is absent: RGB files draw with colorimage instead.
    EXPECT_EQ(rgb.size(), indexOf(rgb, "image"));
    EXPECT_LT(indexOf(rgb, "false 3"), indexOf(rgb, "colorimage"));
    const auto pal = linesOf(write(patterned(KRT_PALETTED, 4, 3), "pal.eps"));
    EXPECT_EQ("%%LanguageLevel: 2", pal[3]);
    const size_t open = indexOf(pal, "[/Indexed /DeviceRGB 255");
    const size_t close = indexOf(pal, "] setcolorspace");
    // Must hold before the subtraction below, which is unsigned and would wrap if the order were
    // reversed.
    ASSERT_LT(open, close);
    EXPECT_EQ(24u, close - open - 1); // 256 entries, eleven a line
    EXPECT_EQ(" <0005ff 0712fe", pal[open + 1].substr(0, 15));
    EXPECT_EQ("  /Width 4", pal[indexOf(pal, "  /ImageType 1") + 1]);
}

TEST_F(Eps, GhostscriptDrawsOurFilesInsideTheirBoxes)
{
    const std::string gs = std::string(KRT_GS) + " -q -dSAFER -dBATCH -dNOPAUSE ";
    const struct {
        uint32_t type, w, h;
    } cases[] = {{KRT_Y8, 4, 3},       {KRT_Y8, 2, 2},      {KRT_Y8, 3, 5},       {KRT_Y8, 7, 5},
                 {KRT_RGB24, 5, 7},    {KRT_RGB24, 6, 4},   {KRT_PALETTED, 6, 4}, {KRT_PALETTED, 4, 9},
                 {KRT_BILEVEL, 16, 9}, {KRT_BILEVEL, 5, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.w) + "x" + std::to_string(c.h));
        const uint32_t im = patterned(c.type, c.w, c.h);
        const std::string file = write(im, "gs.eps");
        const auto lines = linesOf(file);
        // The drawing covers the box the file declares (Ghostscript's whole-point box rounds 18 - 1e-6 down,
        // so the fine box is compared).
        const auto box = runTool(gs + "-sDEVICE=bbox " + quoted(file));
        ASSERT_EQ(0, box.exitCode) << box.out;
        const auto fine = box.out.find("%%HiResBoundingBox: ");
        ASSERT_NE(std::string::npos, fine) << box.out;
        // 20 and 15 are the lengths of "%%HiResBoundingBox: " and "%%BoundingBox: ", so both
        // streams start at the first of their four numbers.
        std::istringstream drawnBox(box.out.substr(fine + 20)), declaredBox(lines[1].substr(15));
        for (int i = 0; i < 4; ++i) {
            double drawn = 0, declared = 0;
            drawnBox >> drawn;
            declaredBox >> declared;
            EXPECT_NEAR(declared, drawn, 0.01) << box.out;
        }

        // At 72 dots per inch one pixel is one point, and EPSCrop makes the page the declared box:
        // the 4 x 3 picture comes out as 522 by 696 pixels.
        const auto drawn =
            runTool(gs + "-sDEVICE=ppmraw -r72 -dEPSCrop -sOutputFile=" + quoted(path("gs.ppm")) + " " +
                    quoted(file));
        ASSERT_EQ(0, drawn.exitCode) << drawn.out;
        const Ppm page = readPpm(path("gs.ppm"));
        ASSERT_FALSE(page.rgb.empty());
        // Squares count as upright, so the 2 x 2 case is not turned.
        const bool portrait = c.h >= c.w;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                // A landscape image is drawn turned a quarter: rows across the page, columns up it.
                const double px = portrait ? (x + 0.5) * page.width / c.w : (y + 0.5) * page.width / c.h;
                const double py =
                    portrait ? (y + 0.5) * page.height / c.h : page.height - (x + 0.5) * page.height / c.w;
                const uint8_t* got = page.at(uint32_t(px), uint32_t(py));
                const auto want = colourOf(im, x, y);
                ASSERT_EQ(Bytes(want.begin(), want.end()), Bytes(got, got + 3)) << x << "," << y;
            }
    }
}

TEST_F(Eps, OurReaderTakesOurFilesBack)
{
    for (uint32_t type : {KRT_BILEVEL, KRT_Y8, KRT_PALETTED, KRT_RGB24}) {
        SCOPED_TRACE(type);
        // A width of 45 is no multiple of 8, so bilevel rows end inside a byte.
        const uint32_t im = patterned(type, 45, 7);
        const std::string file = write(im, "back.eps");
        const uint32_t back = KRT_image_create();
        KRT_image_set_infilename(back, file.c_str());
        ASSERT_EQ(0u, KRT_read_EPS_file(back, KRT_STRIP_PROCESS));
        EXPECT_EQ(type, KRT_image_get_parameter(back, KRT_PARAM_TYPE));
        ASSERT_EQ(45u, KRT_get_width(back));
        ASSERT_EQ(7u, KRT_get_height(back));
        // Bytes of a row that carry pixels: 45 bits fill 6 bytes, RGB takes 45 * 3 = 135. Each
        // image is stepped by its own line length, and padding past n is not compared.
        const uint32_t n = type == KRT_BILEVEL ? 6 : (type == KRT_RGB24 ? 135 : 45);
        for (uint32_t y = 0; y < 7; ++y)
            EXPECT_EQ(0, std::memcmp(data(im) + y * KRT_get_bytes_per_line(im),
                                     data(back) + y * KRT_get_bytes_per_line(back), n));
        if (type == KRT_PALETTED) {
            EXPECT_EQ(256u, KRT_image_get_parameter(back, KRT_PARAM_CMAP_SIZE));
            // 1024 is 256 entries of four bytes, so the fourth byte of each entry must come back
            // too.
            EXPECT_EQ(0, std::memcmp(rec(im)->pCmap, rec(back)->pCmap, 1024));
        }
        // Head only.
        const uint32_t head = KRT_image_create();
        KRT_image_set_infilename(head, file.c_str());
        ASSERT_EQ(0u, KRT_read_EPS_file(head, KRT_STRIP_RESET));
        EXPECT_EQ(45u, KRT_get_width(head));
        // In this mode the reader sets the size but gives the image no pixel memory.
        EXPECT_EQ(nullptr, data(head));
    }
    uint16_t n = 0;
    // Each call reads one number and returns where the next call goes on.
    const char* rest = KRT_sscanf("640 480 8", &n);
    EXPECT_EQ(640u, n);
    rest = KRT_sscanf(rest, &n);
    EXPECT_EQ(480u, n);
    KRT_sscanf(rest, &n);
    EXPECT_EQ(8u, n);
}

TEST_F(Eps, RefusesDamagedFiles)
{
    const std::string grey = "grey.eps", pal = "pal.eps";
    write(patterned(KRT_Y8, 6, 4), grey);
    write(patterned(KRT_PALETTED, 6, 4), pal);
    auto text = [&](const std::string& name) {
        const Bytes b = readFile(path(name));
        return std::string(b.begin(), b.end());
    };
    // Changes the first match only. A missing pattern fails the test, since the "damaged" file
    // would otherwise be the good one.
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        const auto at = s.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        if (at != std::string::npos)
            s.replace(at, from.size(), to);
        return s;
    };
    const std::string g = text(grey), p = text(pal);
    // The cuts are counted from the writer's layout. A grey row of 6 bytes is 12 digits and a line
    // end, so stopping 9 characters before showpage leaves 2 bytes of the last row. DeviceRGB is
    // followed by the highest index, so 299 means 300 entries. The empty file gives the same
    // message as width 0.
    const struct {
        const char* what;
        std::string file;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"pixels end early", g.substr(0, g.find("showpage") - 9), 0x100C0000u, "Pixel data end early"},
        {"width 0", replaced(g, "\n6 4 8\n", "\n0 4 8\n"), 0x100C0000u, "Width must be 1 to 65535"},
        {"width 70000", replaced(g, "\n6 4 8\n", "\n70000 4 8\n"), 0x100C0000u, "Width must be 1 to 65535"},
        {"height 0", replaced(g, "\n6 4 8\n", "\n6 0 8\n"), 0x100C0000u, "Height must be 1 to 65535"},
        {"depth 4", replaced(g, "\n6 4 8\n", "\n6 4 4\n"), 0x100C0000u, "Unsupported depth"},
        {"palette of 300", replaced(p, "DeviceRGB 255", "DeviceRGB 299"), 0x100C0000u,
         "Palette of more than 256 entries"},
        {"palette ends early", p.substr(0, p.find("DeviceRGB 255") + 40), 0x100C0000u, "Palette ends early"},
        {"paletted head without image", p.substr(0, p.find("<<")), 0x10020000u, "Unexpected EOF read"},
        {"paletted height 70000", replaced(p, "/Height 4", "/Height 70000"), 0x100C0000u,
         "Height must be 1 to 65535"},
        {"long comment", "%!PS\n%" + std::string(300, 'x') + "\n", 0x10020000u,
         "Line longer than 256 characters"},
        {"empty", "", 0x100C0000u, "Width must be 1 to 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("bad.eps"), Bytes(c.file.begin(), c.file.end()));
        const uint32_t im = KRT_image_create();
        KRT_image_set_infilename(im, path("bad.eps").c_str());
        EXPECT_EQ(c.status, KRT_read_EPS_file(im, KRT_STRIP_PROCESS));
        // The end-of-file message is reported under the name of the word-reading helper, the other
        // messages under the reader's own name.
        EXPECT_TRUE(reported(c.message == std::string("Unexpected EOF read") ? "fread_word_ascii"
                                                                             : "KRT_read_EPS_file",
                             c.status, c.message));
    }
    // Writer refusals.
    const uint32_t yuv = makeImage(KRT_YUV422, 4, 2);
    KRT_image_set_outfilename(yuv, path("no.eps").c_str());
    // The refusal carries the image type added to its base code.
    EXPECT_EQ(0x10070000u + KRT_YUV422, KRT_write_EPS_file(yuv, KRT_STRIP_PROCESS));
}

} // namespace
