// Encapsulated PostScript files: one page holding the image scaled into the printable area (turned when it is
// wider than high), pixels as hexadecimal text; the reader takes back files of exactly this layout.
#include "file_closer.h"
#include "image_view.h"
#include "krt_files.h"
#include "krt_internal.h"
#include "output_guard.h"
#include "staged_pixels.h"
#include "whole_file.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUnexpected = krt::status(KRT_ERR_UNEXPECTED);
constexpr uint32_t kUnsupported = krt::status(KRT_ERR_NOT_SUPPORTED);
constexpr uint32_t kLineTooLong = krt::status(KRT_ERR_INTERNAL);
constexpr size_t kMaxLine = 256;
// 39 bytes make text lines of 78 hexadecimal digits.
constexpr uint32_t kBytesPerTextLine = 39;
constexpr uint32_t kPaletteEntriesPerLine = 11;

using krt::File;

// ---- Page geometry ------------------------------------------------------------------------------

struct Geometry {
    uint32_t x0, y0, x1, y1; // bounding box
    // For a landscape image sx is the extent of its height and sy that of its width, because the
    // image is turned.
    uint32_t sx, sy;         // scale of the unit square the image is drawn into
    bool portrait;
};

// The image fills 522 x 720 points at (18, 10), its shorter side across the page. A landscape image is
// turned a quarter: its rows then run across the page, so the box's width is its height's extent.
Geometry geometryOf(uint32_t width, uint32_t height)
{
    // Neither side may be 0, since both are divisors; writeEps checks this first. s is the shorter
    // side and l the longer.
    Geometry g{};
    g.portrait = height >= width;
    const uint32_t s = g.portrait ? width : height;
    const uint32_t l = g.portrait ? height : width;
    uint32_t shortExtent, longExtent;
    // The constants are 522 * 65536 and 720 * 65536, so this compares 522 / s with 720 / l in
    // fixed point: the smaller scale decides which side fills the page. Here longExtent stays
    // below 720, so the centring below cannot wrap. For 1000 x 1000, 34209 < 47185, both extents
    // are 522 and y runs from 109 to 631.
    if (34209792u / s < 47185920u / l) {
        shortExtent = 522;
        longExtent = l * 522 / s;
        g.x0 = 18;
        g.x1 = 540;
        g.y0 = ((720 - longExtent) >> 1) + 10;
        g.y1 = ((longExtent + 720) >> 1) + 10;
    } else {
        // For 1000 x 2000, 34209 is not below 23592: the height takes all 720 points, the width
        // 1000 * 720 / 2000 = 360, and x runs from 99 to 459.
        longExtent = 720;
        shortExtent = s * 720 / l;
        g.x0 = ((522 - shortExtent) >> 1) + 18;
        g.x1 = ((shortExtent + 522) >> 1) + 18;
        g.y0 = 10;
        g.y1 = 730;
    }
    g.sx = shortExtent;
    g.sy = longExtent;
    return g;
}

// The matrix maps the unit square to image columns and rows. In portrait the top edge, y = 1,
// gives row -h + h = 0, so the first row lands at the top. The text ends in a PostScript comment,
// so callers must put a line break after it or the next operator is lost.
std::string matrixOf(const tKRT_Image& im, const Geometry& g)
{
    const std::string w = std::to_string(im.uiWidth), h = std::to_string(im.uiHeight);
    if (g.portrait)
        return "[" + w + " 0 0 -" + h + " 0 " + h + "]\t% Portrait Orientation";
    // Page x runs down the image's rows, page y along its columns.
    return "[0 " + h + " " + w + " 0 0 0]\t% Landscape Orientation";
}

// Bytes of one row as stored in the file, without the padding uiBytesPerLine may include. A
// bilevel row 9 pixels wide takes 8 / 8 + 1 = 2 bytes. The width must not be 0, or the subtraction
// wraps.
uint32_t lineBytes(const tKRT_Image& im)
{
    switch (im.uiType) {
    case KRT_BILEVEL:
        return (im.uiWidth - 1) / 8 + 1;
    case KRT_RGB24:
        return 3 * im.uiWidth;
    default:
        return im.uiWidth;
    }
}

// ---- Writing ------------------------------------------------------------------------------------

void eps_write_palette(std::string& out, const tKRT_Image& im)
{
    static const char kHex[] = "0123456789abcdef";
    // A size of 0 counts as 256 entries. The Indexed colour space wants the highest index, hence n
    // - 1 below.
    const uint32_t n = im.uiCmapSize ? im.uiCmapSize : 256;
    out += "[/Indexed /DeviceRGB " + std::to_string(n - 1) + "\n <";
    for (uint32_t i = 0; i < n; ++i) {
        // The separator goes before each entry except the first, with a line break ahead of
        // entries 11, 22 and so on.
        if (i)
            out += i % kPaletteEntriesPerLine == 0 ? "\n  " : " ";
        for (int c = 0; c < 3; ++c) {
            // Map entries are 4 bytes apart; the fourth byte is not written.
            const uint8_t v = im.pCmap[4 * i + c];
            out += kHex[v >> 4];
            out += kHex[v & 15];
        }
    }
    out += ">\n] setcolorspace\n";
}

bool eps_write_pixels(FILE* f, const tKRT_Image& im)
{
    static const char kHex[] = "0123456789abcdef";
    const uint32_t n = lineBytes(im);
    std::string text;
    // Room for two digits per byte and the line breaks, so the string does not grow within a row.
    // 100 bytes give 200 digits and 3 breaks, and 204 are reserved.
    text.reserve(size_t(n) * 2 + n / kBytesPerTextLine + 2);
    for (uint32_t y = 0; y < im.uiHeight; ++y) {
        const uint8_t* line = im.pData + size_t(y) * im.uiBytesPerLine;
        text.clear();
        for (uint32_t x = 0; x < n; ++x) {
            text += kHex[line[x] >> 4];
            text += kHex[line[x] & 15];
            // Breaks after each 39 bytes and at the end of the row. When both fall on the same
            // byte, one break is written. A row of 100 bytes gives lines of 39, 39 and 22.
            if ((x + 1) % kBytesPerTextLine == 0 || x + 1 == n)
                text += '\n';
        }
        if (std::fwrite(text.data(), 1, text.size(), f) != text.size())
            return false;
    }
    return true;
}

// The line structure is a contract with the reader. readLevel1Head finds the size by counting
// lines after the comments, so adding, removing or joining a line in the branch without a palette
// has to be matched there.
std::string headOf(const tKRT_Image& im, const Geometry& g)
{
    const auto num = [](uint32_t v) { return std::to_string(v); };
    std::string s = "%!PS-Adobe-3.0 EPSF-3.0\n";
    s += "%%BoundingBox: " + num(g.x0) + " " + num(g.y0) + " " + num(g.x1) + " " + num(g.y1) + "\n";
    // The name stays one comment line whatever it holds.
    std::string name(im.szName, strnlen(im.szName, sizeof im.szName));
    // A line break in the name would start a line without a percent sign, which ends the reader's
    // comment loop early and throws off its line count.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    s += "%%Creator: " + name + "\n";
    // The colorimage operator used for RGB belongs to the CMYK extensions of PostScript Level 1,
    // so the file declares them.
    if (im.uiType == KRT_RGB24)
        s += "%%Extensions: CMYK\n";
    // readEps looks for this comment to choose between its two head readers.
    if (im.uiType == KRT_PALETTED)
        s += "%%LanguageLevel: 2\n";
    s += "%%EndComments\n%%EndProlog\n";
    s += num(g.x0) + " " + num(g.y0) + " translate\n0 rotate\n";
    const std::string w = num(im.uiWidth), h = num(im.uiHeight);
    if (im.uiType != KRT_PALETTED) {
        // picstr holds exactly one image row, and the procedure below fills it anew for each row.
        // readhexstring skips the line breaks between the digits.
        s += "/picstr " + num(lineBytes(im)) + " string def\n";
        s += num(g.sx) + " " + num(g.sy) + " scale\n";
        s += w + " " + h + (im.uiType == KRT_BILEVEL ? " 1" : " 8") + "\n";
        s += matrixOf(im, g) + "\n";
        s += "{currentfile\n picstr readhexstring pop}\n";
        s += im.uiType == KRT_RGB24 ? "false 3\ncolorimage\n" : "image\n";
        return s;
    }
    s += num(g.sx) + " " + num(g.sy) + " scale\n";
    eps_write_palette(s, im);
    s += "<<\n  /ImageType 1\n  /Width " + w + "\n  /Height " + h + "\n  /BitsPerComponent 8\n";
    // Maps the 8-bit samples to themselves, so that they serve directly as palette indexes.
    s += "  /Decode [0 255]\n";
    s += "  /ImageMatrix" + matrixOf(im, g) + "\n";
    s += "  /DataSource currentfile\n  /ASCIIHexDecode filter\n>>\nimage\n";
    return s;
}

uint32_t writeEps(uint32_t handle, uint32_t mode)
{
    static const char* const kName = "KRT_write_EPS_file";
    if (uint32_t st = KRT_image_check(handle))
        return krt::fail(kName, st, "Corrupt image");
    const tKRT_Image& im = *krt::record(handle);
    switch (im.uiType) {
    case KRT_BILEVEL:
    case KRT_Y8:
    case KRT_PALETTED:
    case KRT_RGB24:
        break;
    default:
        return krt::fail(kName, kUnsupported + im.uiType, "Unsupported image format");
    }
    // An image with no strip lines counts as success, and no file is created.
    if (im.uiStripLines == 0)
        return 0;
    // In other modes the head alone is written, without pixels or trailer, and no pixel data are
    // required.
    const bool pixels = uint16_t(mode) == KRT_STRIP_PROCESS;
    if (pixels && !im.pData)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "No image data");
    if (pixels && im.uiStripLines < im.uiHeight)
        return krt::fail(kName, kUnsupported, "Image must be held in one strip");
    if (pixels)
        if (uint32_t st = krt::checkView(kName, im, krt::Extent::Height))
            return st;
    // Guards the divisions in geometryOf and the subtraction in lineBytes.
    if (im.uiWidth == 0 || im.uiHeight == 0)
        return krt::fail(kName, krt::status(KRT_ERR_CORRUPT_IMAGE), "Image without width or height");
    krt::WholeFile file(im.szOutFileName);
    if (!file)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED),
                         ("Failed to create file: " + file.reason()).c_str());
    FILE* f = file.get();
    const std::string head = headOf(im, geometryOf(im.uiWidth, im.uiHeight));
    bool written = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (pixels && written) {
        // The indexed image's data source ends at the hexadecimal end marker.
        written =
            eps_write_pixels(f, im) &&
            std::fputs(im.uiType == KRT_PALETTED ? ">\nshowpage\n%%EOF\n" : "showpage\n%%EOF\n", f) >= 0;
    }
    if (!written || std::ferror(f)) {
        file.reset();
        return krt::fail(kName, krt::status(KRT_ERR_SYSTEM_CALL), "Failed to write file");
    }
    if (!file.save())
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), file.failure().c_str());
    return 0;
}

// ---- Reading ------------------------------------------------------------------------------------

// The decimal number at the start of text (blanks first, an optional sign), saturated to the long range.
long leadingNumber(const char* text)
{
    // Text without digits after the blanks and sign gives 0, which the size checks in readEps then
    // refuse.
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long v = 0;
    // Further digits are dropped once the value exceeds 100000000, so the result is at most
    // 1000000009 and fits a 32-bit long. Values that large are not exact, but still fail the range
    // checks.
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v > 100000000L ? v : v * 10 + (*text - '0');
    return negative ? -v : v;
}

// Stops right behind the word and leaves the following blank in place; leadingNumber skips that
// itself. It does not pass a line break, so it stays within one line.
const char* skipWord(const char* text)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    while (*text && *text != ' ' && *text != '\t' && *text != '\n')
        ++text;
    return text;
}

// Borrows the stream, which readEps owns and closes. The three read methods share one file
// position, so each goes on exactly where the last stopped.
class EpsReader {
public:
    explicit EpsReader(FILE* f) : f_(f) {}
    bool atEnd() const { return end_; }

    // Next line, letters upper-cased; 0x10020000 when it is longer than 256 characters.
    uint32_t eps_read_line(std::string& line)
    {
        line.clear();
        int c;
        while ((c = std::fgetc(f_)) != EOF && c != '\n') {
            // 256 characters are accepted and the next one is refused, with the rest of the line
            // left unread.
            if (line.size() >= kMaxLine)
                return kLineTooLong;
            line += char(std::toupper(static_cast<unsigned char>(c)));
        }
        // A last line without a line break is still returned with status 0; callers learn of the
        // end through atEnd().
        if (c == EOF)
            end_ = true;
        return 0;
    }

    // Next blank-separated word, upper-cased; false at the end of the file.
    bool fread_word_ascii(std::string& word)
    {
        word.clear();
        int c;
        while ((c = std::fgetc(f_)) != EOF && std::isspace(c))
            ;
        while (c != EOF && !std::isspace(c)) {
            // Characters beyond 256 are read but dropped, so an overlong word is cut and does not
            // spill into the next one.
            if (word.size() < kMaxLine)
                word += char(std::toupper(c));
            // The blank that ends the word is consumed too. After the image operator the next read
            // therefore begins with the pixel digits.
            c = std::fgetc(f_);
        }
        if (c == EOF)
            end_ = true;
        return !word.empty();
    }

    // Two hexadecimal digits, anything else skipped; false (and the end noted) when the file ends first.
    bool eps_read_hex_byte(uint8_t& value)
    {
        int digits = 0, v = 0, c;
        while (digits < 2 && (c = std::fgetc(f_)) != EOF) {
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d >= 0) {
                // The first digit becomes the high half: 3f gives 3 * 16 + 15 = 63.
                v = v * 16 + d;
                ++digits;
            }
        }
        if (digits < 2) {
            end_ = true;
            return false;
        }
        value = uint8_t(v);
        return true;
    }

private:
    FILE* f_;
    bool end_ = false;
};

// The defaults matter: a width or height that is not found stays 0 and is refused later, and
// palette entries that are not read stay black.
struct Head {
    uint16_t type = 0;
    long width = 0, height = 0, depth = 8;
    long colours = 0;
    uint8_t palette[256][3] = {};
};

// Looks for keywords in any order up to the image operator and leaves the reader at the first
// pixel byte.
uint32_t readLevel2Head(EpsReader& in, Head& head)
{
    head.type = KRT_PALETTED;
    std::string word, value;
    for (;;) {
        if (!in.fread_word_ascii(word))
            return krt::fail("fread_word_ascii", kLineTooLong, "Unexpected EOF read");
        // Matches at the start of the word, so names with a leading slash, such as /ImageType and
        // /ImageMatrix, do not end the search.
        if (word.rfind("IMAGE", 0) == 0)
            return 0;
        long* field = nullptr;
        if (word.find("DEVICERGB") != std::string::npos) {
            if (!in.fread_word_ascii(value))
                return krt::fail("fread_word_ascii", kLineTooLong, "Unexpected EOF read");
            const long n = leadingNumber(value.c_str());
            // The colour map holds 256 entries: a larger palette would be written past it.
            if (n < 0 || n > 255)
                return krt::fail("KRT_read_EPS_file", kUnexpected, "Palette of more than 256 entries");
            // The file gives the highest index, so 255 stands for 256 colours.
            head.colours = n + 1;
            for (long i = 0; i < head.colours; ++i)
                for (int c = 0; c < 3; ++c)
                    if (!in.eps_read_hex_byte(head.palette[i][c]))
                        return krt::fail("KRT_read_EPS_file", kUnexpected, "Palette ends early");
            // The number and the digits have been consumed here, so the search goes on with the
            // next word.
            continue;
        }
        if (word.find("WIDTH") != std::string::npos)
            field = &head.width;
        else if (word.find("HEIGHT") != std::string::npos)
            field = &head.height;
        else if (word.find("BITSPERCOMPONENT") != std::string::npos)
            field = &head.depth;
        if (field) {
            if (!in.fread_word_ascii(value))
                return krt::fail("fread_word_ascii", kLineTooLong, "Unexpected EOF read");
            *field = leadingNumber(value.c_str());
        }
    }
}

uint32_t readLevel1Head(EpsReader& in, Head& head)
{
    std::string line;
    // The translate line was already consumed by readEps. These four are the rotate, picstr and
    // scale lines and then the one with width, height and depth, which remains in line.
    for (int i = 0; i < 4; ++i)
        if (uint32_t st = in.eps_read_line(line))
            return st;
    // p points into line, so the three numbers have to be taken before the next eps_read_line
    // overwrites it.
    const char* p = line.c_str();
    head.width = leadingNumber(p);
    p = skipWord(p);
    head.height = leadingNumber(p);
    p = skipWord(p);
    head.depth = leadingNumber(p);
    // Skips the matrix and the two lines of the data procedure and ends on the fourth, which is
    // image or false 3.
    for (int i = 0; i < 4; ++i)
        if (uint32_t st = in.eps_read_line(line))
            return st;
    if (line.find("FALSE 3") != std::string::npos) {
        head.type = KRT_RGB24;
        // RGB files have the colorimage line after false 3. It has to be consumed, or its letters
        // would be read as hexadecimal digits.
        if (uint32_t st = in.eps_read_line(line))
            return st;
    } else {
        // A depth other than 1 counts as grey here; readEps then refuses it unless it is 8.
        head.type = head.depth == 1 ? KRT_BILEVEL : KRT_Y8;
    }
    return 0;
}

uint32_t readEps(uint32_t handle, uint32_t mode)
{
    static const char* const kName = "KRT_read_EPS_file";
    tKRT_Image* image = krt::record(handle);
    if (!image)
        return krt::fail(kName, krt::status(KRT_ERR_INVALID_HANDLE), "");
    File file(std::fopen(image->szInFileName, "r"));
    if (!file)
        return krt::fail(kName, krt::status(KRT_ERR_OPEN_FAILED), "Failed to open file");
    auto refuse = [&](uint32_t code, const char* message) {
        file.reset();
        return krt::fail(kName, code, message);
    };
    EpsReader in(file.get());
    std::string line;
    bool level2 = false;
    // Reads the comment lines and also the first line that is not one. Both head readers depend on
    // that line being gone.
    do {
        if (uint32_t st = in.eps_read_line(line))
            return refuse(st, "Line longer than 256 characters");
        level2 = level2 || line.find("LANGUAGELEVEL: 2") != std::string::npos;
    } while (!line.empty() && line[0] == '%' && !in.atEnd());

    auto head = std::make_unique<Head>();
    if (uint32_t st = level2 ? readLevel2Head(in, *head) : readLevel1Head(in, *head)) {
        file.reset();
        // Other failures were already reported where they arose, so their status is passed on
        // without a second report.
        return st == kLineTooLong ? krt::fail(kName, st, "Line longer than 256 characters") : st;
    }
    if (head->width < 1 || head->width > 65535)
        return refuse(kUnexpected, "Width must be 1 to 65535");
    if (head->height < 1 || head->height > 65535)
        return refuse(kUnexpected, "Height must be 1 to 65535");
    if (head->depth != (head->type == KRT_BILEVEL ? 1 : 8))
        return refuse(kUnexpected, "Unsupported depth");

    krt::FixedBufferCheck buffer(*image);
    KRT_image_set_parameter(handle, KRT_PARAM_TYPE, head->type);
    image->uiWidth = uint32_t(head->width);
    image->uiHeight = uint32_t(head->height);
    if (head->type == KRT_PALETTED) {
        // Falls back to 256 entries when the head had no palette.
        image->uiCmapSize = uint16_t(head->colours ? head->colours : 256);
        for (uint32_t i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                image->pCmap[4 * i + c] = head->palette[i][c];
    }
    if (uint32_t st = KRT_image_check(handle))
        return refuse(st, "KRT_image_check failed");
    // An image whose strip height is 0 also stops after the description, just as in writeEps.
    if (uint16_t(mode) != KRT_STRIP_PROCESS || image->uiStripLines == 0) {
        buffer.keep(); // the description alone was asked for
        return 0;
    }
    // The pixels are read as one strip, so the strip height becomes the image height, whatever the
    // caller had set. The check runs again before the pixels are staged.
    image->uiStripLines = image->uiHeight;
    KRT_image_check(handle);
    if (buffer.outgrown())
        return refuse(kUnsupported, "Image larger than its fixed buffer");
    krt::StagedPixels pixels;
    if (uint32_t st = pixels.begin(handle))
        return refuse(st, "");
    // Line breaks in the text carry no meaning for the reader: this byte count alone decides where
    // a row ends.
    const uint32_t n = lineBytes(*image);
    for (uint32_t y = 0; y < image->uiHeight; ++y) {
        uint8_t* line = pixels.data() + size_t(y) * image->uiBytesPerLine;
        for (uint32_t x = 0; x < n; ++x)
            if (!in.eps_read_hex_byte(line[x]))
                return refuse(kUnexpected, "Pixel data end early");
    }
    if (std::fclose(file.release()) != 0)
        return krt::fail(kName, krt::status(KRT_ERR_CLOSE_FAILED), "Failed to close file");
    // Comes last, so that a short file or a failed close does not commit partial rows.
    pixels.commit();
    return 0;
}

} // namespace

extern "C" {

KRT_API uint32_t KRT_write_EPS_file(uint32_t hImage, uint32_t uiMode)
{
    return writeEps(hImage, uiMode);
}

KRT_API uint32_t KRT_read_EPS_file(uint32_t hImage, uint32_t uiMode)
{
    // readEps alters the record before the pixel data have been read, hence the wrapper.
    return krt::keepOnRefusal({hImage}, {hImage}, [&]() -> uint32_t { return readEps(hImage, uiMode); });
}

// Returns the position behind the first word, so repeated calls walk along a line: "640 480"
// stores 640 and returns " 480". The number is cut to 16 bits, so 70000 is stored as 4464. A null
// puiNumber just skips the word, and null text is returned as it is.
KRT_API const char* KRT_sscanf(const char* pszText, uint16_t* puiNumber)
{
    if (!pszText)
        return pszText;
    if (puiNumber)
        *puiNumber = uint16_t(leadingNumber(pszText));
    return skipWord(pszText);
}

} // extern "C"
