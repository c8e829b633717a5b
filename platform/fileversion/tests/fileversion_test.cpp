// The version-note reader against readelf: Python-written ELF32/ELF64 files, our deliverables,
// and damaged images.
#include "vh_fileversion.h"
#include "vh_testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Checks the reader against an independent one. ReadelfVersion runs readelf through Run and
// rebuilds the version from its hex dump, and the tests compare that text with ReadFileVersion for
// generated seed files and for built binaries. The damage test instead patches single fields of a
// good seed with Put and expects ParseFileVersion to refuse each result. The seed tests need
// python3, and the script is located through VH_SOURCE_DIR.
std::string Run(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    return out;
}

// readelf's reading of the note: the version as text, empty when it finds no "Varnholt" note.
std::string ReadelfVersion(const fs::path& file, bool bigEndian)
{
    const std::string out = Run("readelf -n '" + file.string() + "' 2>/dev/null");
    // "  Varnholt   0x00000008  NT_VERSION (version)" then "   description data: 01 00 02 00 ..."
    std::istringstream lines(out);
    std::string line;
    // True only while the line just read named the owner with a descriptor of 8 bytes, so a
    // description line counts only directly after it. This skips the data of other owners' notes.
    bool owner = false;
    unsigned b[8];
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (owner && first == "description" && second == "data:") {
            for (unsigned& x : b)
                if (!(words >> std::hex >> x))
                    return {};
            break;
        }
        owner = first == "Varnholt" && second == "0x00000008";
    }
    if (!owner)
        return {};
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // readelf dumps single bytes in file order, so each pair is joined here: 01 00 is 1 in a
        // little-endian file and 256 in a big-endian one.
        const unsigned v = bigEndian ? (b[2 * i] << 8 | b[2 * i + 1]) : (b[2 * i + 1] << 8 | b[2 * i]);
        text += (i ? "." : "") + std::to_string(v);
    }
    return text;
}

std::vector<uint8_t> Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path SourceDir()
{
    const char* dir = std::getenv("VH_SOURCE_DIR");
    // Without the variable the path is empty, and the script path built from it is relative to the
    // working directory.
    return dir ? fs::path(dir) : fs::path();
}

TEST(FileVersion, PythonWrittenElfFilesAgreeWithReadelf)
{
    vhtest::ScopedTempDir dir("elfseeds");
    const fs::path script = SourceDir() / "platform/fileversion/tests/make_elf_seeds.py";
    ASSERT_EQ(std::system(("python3 '" + script.string() + "' '" + dir.str() + "'").c_str()), 0);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++files;
        // The seed's file name tells its byte order and whether it holds a note.
        const bool big = name.find("_be_") != std::string::npos;
        const bool hasNote = name.find("_note") != std::string::npos;
        const std::string expected = ReadelfVersion(entry.path(), big);
        // Checks the seed itself first, so that readelf and the reader cannot agree merely by both
        // finding nothing.
        EXPECT_EQ(expected, hasNote ? "1.2.3.4" : "");
        const auto version = vhver::ReadFileVersion(entry.path().string());
        EXPECT_EQ(version ? version->Text() : "", expected);
    }
    // Guards against a loop that passes because the script wrote too few files.
    EXPECT_EQ(files, 8);
}

TEST(FileVersion, DeliverablesCarryTheProjectVersion)
{
    // The deliverables are looked for in the folder of the running test program, whatever the
    // working directory is.
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    int checked = 0;
    for (const char* name : {"libvhregistry.so", "vhinstall"}) {
        const fs::path file = bin / name;
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(file));
        const std::string expected = ReadelfVersion(file, false);
        // An empty text here would mean readelf found no note, leaving nothing to compare with.
        EXPECT_FALSE(expected.empty());
        const auto version = vhver::ReadFileVersion(file.string());
        ASSERT_TRUE(version);
        EXPECT_EQ(version->Text(), expected);
        EXPECT_EQ(version->Ms(), static_cast<uint32_t>(version->part[0]) << 16 | version->part[1]);
        ++checked;
    }
    // Test programs carry no note: no version information, as a file without a record.
    EXPECT_FALSE(vhver::ReadFileVersion(fs::read_symlink("/proc/self/exe").string()));
    // A folder can be opened for reading, so it is the regular-file check that refuses it.
    EXPECT_FALSE(vhver::ReadFileVersion(bin.string())); // a folder
    EXPECT_FALSE(vhver::ReadFileVersion((bin / "no-such-file").string()));
    EXPECT_EQ(checked, 2);
}

// Writes a 32- or 64-bit little-endian field into an image.
void Put(std::vector<uint8_t>& img, size_t at, uint64_t v, int bytes)
{
    // Lowest byte first, so only little-endian seeds can be patched. at() throws if a position
    // lies outside the image.
    for (int i = 0; i < bytes; ++i)
        img.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

TEST(FileVersion, DamagedImagesHaveNoVersion)
{
    vhtest::ScopedTempDir dir("elfseeds");
    const fs::path script = SourceDir() / "platform/fileversion/tests/make_elf_seeds.py";
    ASSERT_EQ(std::system(("python3 '" + script.string() + "' '" + dir.str() + "'").c_str()), 0);
    for (const char* seed : {"elf32_le_note", "elf64_le_note"}) {
        // The fourth character is the first digit of the class: '3' in elf32, '6' in elf64.
        const bool wide = seed[3] == '6';
        const std::vector<uint8_t> good = Bytes(dir.path() / seed);
        // The undamaged seed must parse, so that each refusal below comes from the one changed
        // field.
        ASSERT_TRUE(vhver::ParseFileVersion(good.data(), good.size()));
        const size_t shoffAt = wide ? 40 : 32, shnumAt = wide ? 60 : 48, shentAt = wide ? 58 : 46;
        // Reads only the low 16 bits of the offset, so the seeds must keep their section table
        // below 64 KiB.
        const size_t shoff = wide ? good[40] | good[41] << 8 : good[32] | good[33] << 8;
        const size_t noteSh = shoff + (wide ? 64 : 40); // section 1, the notes
        const size_t offAt = noteSh + (wide ? 24 : 16), sizeAt = noteSh + (wide ? 32 : 20);
        const size_t noteStart = wide ? 64 : 52;
        // Skips the first note's 12-byte header, 4-byte name and 20-byte descriptor: the second
        // starts at 88 in the 32-bit seed and 100 in the 64-bit one. Its descriptor size, type and
        // name follow at +4, +8 and +12.
        const size_t second = noteStart + 12 + 4 + 20; // the Varnholt note after the GNU one
        struct Case {
            const char* what;
            size_t at;
            uint64_t value;
            int bytes;
        };
        // Damage to the section table or its entries still sends the parser on to the program
        // headers, so these cases hold only while the seeds have no PT_NOTE entry leading to the
        // note. The sizes close to 2^32 would round up to 0 in 32-bit arithmetic.
        const Case cases[] = {
            {"section table beyond the end", shoffAt, 0xFFFFFF00u, wide ? 8 : 4},
            {"section count overflowing", shnumAt, 0xFFFF, 2},
            {"section entry too small", shentAt, 8, 2},
            {"note section beyond the end", offAt, good.size() - 4, wide ? 8 : 4},
            {"note section size huge", sizeAt, 0xFFFFFFF0u, wide ? 8 : 4},
            {"note name size huge", second, 0xFFFFFFFFu, 4},
            {"note descriptor size huge", second + 4, 0xFFFFFFFDu, 4},
            {"descriptor of 6 bytes", second + 4, 6, 4},
            {"another note type", second + 8, 2, 4},
            {"other owner", second + 12, 'W', 1},
            {"unknown class", 4, 3, 1},
            {"unknown byte order", 5, 0, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(seed) + ": " + c.what);
            std::vector<uint8_t> img = good;
            Put(img, c.at, c.value, c.bytes);
            EXPECT_FALSE(vhver::ParseFileVersion(img.data(), img.size()));
        }
        // Every truncation is refused or read without running off the end (ASan watches).
        for (size_t n = 0; n < good.size(); ++n) {
            // A fresh copy of exactly n bytes makes any read past the cut leave the allocation,
            // where ASan can see it; a longer buffer would hide it.
            std::vector<uint8_t> cut(good.begin(), good.begin() + n);
            (void)vhver::ParseFileVersion(cut.data(), cut.size());
        }
    }
    EXPECT_FALSE(vhver::ParseFileVersion(nullptr, 0));
}

} // namespace
