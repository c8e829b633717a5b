// Build-time generator of the board tables and their stand-in firmware images.
//
//   sxn_fwgen <05|01|13> <table.cpp> <select.cpp>
//
// Writes the board table of one board-library build, with images of the sizes and revisions the
// table names, into <table.cpp> (function SXN_BoardTable_<build>), and into <select.cpp> the
// load-time step that installs that table in the build's library. The images carry a header with
// their design and revision, a recognisable body and a CRC-32 (see the virtual board's
// flash_image.h), and are stored zlib-compressed where the table keeps them compressed.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "flash_image.h"

namespace {

struct Image {
    std::string symbol;
    uint32_t size;
    uint32_t revision;
    uint32_t designId;
    uint32_t designTag;
    uint32_t type;
    std::string name;
    bool compressed;
};

struct Design {
    std::string symbol;
    uint32_t type;
    std::string next; // symbol of the next design of the chain, or empty
    uint32_t flashKind;
    uint32_t flashAddress;
    uint32_t controller;
    uint32_t selectMask;
    std::string image; // symbol of its image
    uint32_t designId;
    uint32_t designTag;
    std::string name;
};

struct Build {
    std::string key;
    std::vector<Image> images;
    std::vector<Design> chain; // secondary designs, defined before the main designs
    std::vector<Design> mains;
};

constexpr uint32_t kSxnMaxDesigns = 4; // design slots of a board record
constexpr uint32_t kMainSize = 3279916;
constexpr uint32_t kSecondarySize = 340860;
constexpr uint32_t kDecaSize = 3825788;

// The designs each build carries. Family and Variant keys are those of the virtual boards' property
// records; the main designs' names start with the board's channel code.
bool describe(const std::string& build, Build& b)
{
    const Image secondary{"kSecondaryImage",         kSecondarySize, 0x030600, 0, 0, 2,
                          "CL Encode: v3 with PoCL", false};
    if (build == "05" || build == "01") {
        const bool two = build == "05";
        b.key = two ? "Strixon-CL-Dual:PCIe" : "Strixon-CL-Deca:PCIe";
        const std::string main = two ? "CL-2CH: Standard" : "CL-1CH: Standard";
        b.images = {{"kMainImage", kMainSize, 0x021901, 0, 0, 1, main, true}, secondary};
        b.images[0].name = main;
        b.chain.push_back(
            {"kChip1", 2, "", 2, 0, 1, 8, "kSecondaryImage", 0, 0, "CL Encode (Chip 1): v3 with PoCL"});
        if (two)
            b.chain.push_back({"kChip2", 2, "kChip1", 2, 0, 2, 8, "kSecondaryImage", 0, 0,
                               "CL Encode (Chip 2): v3 with PoCL"});
        b.mains.push_back({"", 1, two ? "kChip2" : "kChip1", 1, 0x800000, 0, 0, "kMainImage", 0, 0, main});
        return true;
    }
    if (build == "13") {
        b.key = "Strixon-CL-Deca:CPCIS";
        b.images = {{"kSingleDecaImage", kDecaSize, 0x022100, 0, 1, 1, "CL-1CH: Single Deca", true},
                    {"kDualBaseImage", kDecaSize, 0x022100, 1, 2, 1, "CL-1CH: Dual Base", true}};
        b.mains.push_back({"", 1, "", 2, 0, 1, 0x10, "kSingleDecaImage", 0, 1, "CL-1CH: Single Deca"});
        b.mains.push_back({"", 1, "", 2, 0, 1, 0x10, "kDualBaseImage", 1, 2, "CL-1CH: Dual Base"});
        return true;
    }
    return false;
}

// Header, then 4 KiB frames that each start with their number and the design, then a pattern.
std::vector<uint8_t> makeImage(const Image& im, const std::string& key)
{
    namespace fi = vhkd::flashimage;
    std::vector<uint8_t> data(im.size, 0);
    fi::Header h{};
    std::memcpy(h.magic, fi::kMagic, sizeof fi::kMagic);
    h.imageSize = im.size;
    h.revision = im.revision;
    h.designId = im.designId;
    h.designTag = im.designTag;
    h.type = im.type;
    std::snprintf(h.name, sizeof h.name, "%s", im.name.c_str());
    std::snprintf(h.key, sizeof h.key, "%s", key.c_str());
    std::memcpy(data.data(), &h, sizeof h);
    for (size_t at = sizeof h; at + 4 < im.size; ++at) {
        const uint32_t frame = static_cast<uint32_t>(at / 4096);
        const size_t inFrame = at % 4096;
        uint8_t byte;
        if (inFrame < 4)
            byte = static_cast<uint8_t>(frame >> (8 * inFrame));
        else if (inFrame < 8)
            byte = static_cast<uint8_t>(im.revision >> (8 * (inFrame - 4)));
        else if (inFrame == 8)
            byte = static_cast<uint8_t>(im.designId);
        else
            byte = static_cast<uint8_t>((inFrame * 0x1F) ^ frame ^ (im.revision >> 8));
        data[at] = byte;
    }
    const uint32_t crc = fi::crc32(data.data(), im.size - 4);
    std::memcpy(data.data() + im.size - 4, &crc, 4);
    return data;
}

void writeBytes(std::ostream& out, const std::string& symbol, const std::vector<uint8_t>& bytes)
{
    out << "const uint8_t " << symbol << "Bytes[" << bytes.size() << "] = {\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        out << unsigned(bytes[i]) << (i + 1 < bytes.size() ? "," : "");
        if (i % 24 == 23)
            out << '\n';
    }
    out << "};\n";
}

std::string designInit(const Design& d, uint32_t size)
{
    std::ostringstream s;
    s << "{" << d.type << ", " << (d.next.empty() ? "nullptr" : "&" + d.next) << ", " << d.flashKind << ", "
      << size << ", 0x" << std::hex << d.flashAddress << std::dec << ", " << d.controller << ", 0x"
      << std::hex << d.selectMask << std::dec << ", &" << d.image << ", " << d.designId << ", " << d.designTag
      << ", \"" << d.name << "\"}";
    return s.str();
}

uint32_t sizeOf(const Build& b, const std::string& image)
{
    for (const Image& im : b.images)
        if (im.symbol == image)
            return im.size;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: sxn_fwgen <05|01|13> <table.cpp> <select.cpp>\n";
        return 2;
    }
    const std::string build = argv[1];
    Build b;
    if (!describe(build, b)) {
        std::cerr << "sxn_fwgen: unknown build " << build << "\n";
        return 2;
    }
    std::ostringstream out;
    out << "// Board table and firmware images of the board library znxsx" << build
        << "x64. Generated by sxn_fwgen: do not edit.\n#include \"sxn_boardid.h\"\n\nnamespace {\n\n";
    for (const Image& im : b.images) {
        const std::vector<uint8_t> raw = makeImage(im, b.key);
        std::vector<uint8_t> stored = raw;
        if (im.compressed) {
            uLongf n = compressBound(static_cast<uLong>(raw.size()));
            stored.resize(n);
            if (compress2(stored.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
                std::cerr << "sxn_fwgen: compression failed\n";
                return 1;
            }
            stored.resize(n);
        }
        writeBytes(out, im.symbol, stored);
        out << "const SxnFpgaData " << im.symbol << " = {" << im.symbol << "Bytes, sizeof " << im.symbol
            << "Bytes, 0x" << std::hex << im.revision << std::dec << "};\n\n";
    }
    for (const Design& d : b.chain)
        out << "const SxnFpgaDesignInfo " << d.symbol << " = " << designInit(d, sizeOf(b, d.image)) << ";\n";
    out << "\nconst SxnFpgaModelInfo kTable[] = {\n    {\"" << b.key << "\", " << b.mains.size() << ", {";
    for (uint32_t i = 0; i < kSxnMaxDesigns; ++i) {
        if (i < b.mains.size())
            out << designInit(b.mains[i], sizeOf(b, b.mains[i].image));
        else
            out << "{0, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, \"\"}";
        out << (i + 1 < kSxnMaxDesigns ? ",\n        " : "");
    }
    out << "}},\n    {\"\", 0, {}},\n};\n\n} // namespace\n\nconst SxnFpgaModelInfo* SXN_BoardTable_" << build
        << "()\n{\n    return kTable;\n}\n";
    std::ofstream table(argv[2], std::ios::binary | std::ios::trunc);
    table << out.str();
    std::ofstream select(argv[3], std::ios::binary | std::ios::trunc);
    select
        << "// Installs the board table of znxsx" << build
        << "x64 when the library loads. Generated by sxn_fwgen: do not edit.\n#include \"sxn_boardid.h\"\n\n"
           "namespace {\nconst bool g_bInstalled = (SXN_BoardTableSet(SXN_BoardTable_"
        << build << "()), true);\n}\n";
    return table && select ? 0 : 1;
}
