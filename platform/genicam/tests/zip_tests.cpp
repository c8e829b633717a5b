// Zipped descriptions: archives written by Python's zipfile module, intact and damaged.
#include "fixture.h"

#include <vh_testing.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace GenApi;

namespace {

using vhtest::readFile;

// Writes the fixture description into zip archives with Python's zipfile module.
void makeArchives(const vhtest::ScopedTempDir& dir)
{
    std::ofstream(dir.path() / "d.xml", std::ios::binary) << genicam_test::kDescription;
    std::string script =
        "import zipfile,sys\n"
        "d=sys.argv[1]; x=open(d+'/d.xml','rb').read()\n"
        "zipfile.ZipFile(d+'/deflated.zip','w',zipfile.ZIP_DEFLATED).writestr('Camera_1_0.xml',x)\n"
        "z=zipfile.ZipFile(d+'/stored.zip','w',zipfile.ZIP_STORED); z.writestr('readme.txt','x'); "
        "z.writestr('cam.XML',x); z.close()\n"
        "zipfile.ZipFile(d+'/noxml.zip','w').writestr('a.txt','x'); "
        "zipfile.ZipFile(d+'/noxml.zip','a').writestr('b.txt','y')\n";
    std::ofstream(dir.path() / "make.py") << script;
    std::string cmd = "/usr/bin/python3 " + (dir.path() / "make.py").string() + " " + dir.str();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

std::string loadError(const std::string& bytes)
{
    try {
        CNodeMapRef map;
        map._LoadXMLFromZIPData(bytes.data(), bytes.size());
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    }
    return "loaded";
}

} // namespace

TEST(ZippedDescription, ArchivesFromZipfileLoad)
{
    vhtest::ScopedTempDir dir("genicam-zip");
    makeArchives(dir);
    for (const char* name : {"deflated.zip", "stored.zip"}) {
        CNodeMapRef map;
        map._LoadXMLFromZIPFile((dir.path() / name).string().c_str());
        ASSERT_NE(map._GetNode("Width"), nullptr) << name;
        genicam_test::MemoryPort port;
        port.put32(0, 640);
        map._Connect(&port, "Port");
        EXPECT_EQ(CIntegerPtr(map._GetNode("Width"))->GetValue(), 640) << name;
    }
    std::string zip = readFile(dir.path() / "deflated.zip");
    CNodeMapFactory factory(ContentType_ZippedXml, zip.data(), zip.size());
    EXPECT_NE(factory.CreateNodeMap()->GetNode("PixelMode"), nullptr);
}

TEST(ZippedDescription, DescriptionTextOfPlainAndZippedData)
{
    vhtest::ScopedTempDir dir("genicam-zip-text");
    makeArchives(dir);
    const std::string xml = genicam_test::kDescription;
    std::string zip = readFile(dir.path() / "deflated.zip");
    EXPECT_EQ(GetDescriptionText(ContentType_ZippedXml, zip.data(), zip.size()), xml.c_str());
    // Plain text ends at its first zero byte (a register block padded with zeros).
    std::string padded = xml + std::string(16, '\0');
    EXPECT_EQ(GetDescriptionText(ContentType_Xml, padded.data(), padded.size()), xml.c_str());
    std::string damaged = zip.substr(0, zip.size() / 2);
    EXPECT_THROW(GetDescriptionText(ContentType_ZippedXml, damaged.data(), damaged.size()),
                 GenICam::GenericException);
}

// UTF-16 text ends at its first zero code unit, not at the zero byte of its first ASCII character;
// in either byte order, with or without a byte-order mark, with characters whose units hold a zero
// byte (U+0100) and none (U+65E5), after it a register block's padding.
TEST(ZippedDescription, DescriptionTextOfUtf16Data)
{
    const std::u16string text = u"<RegisterDescription ModelName=\"Kamera \u0100 \u00E9 \u65E5\"/>";
    const auto bytes = [](const std::u16string& units, bool bigEndian) {
        std::string out;
        for (const char16_t unit : units) {
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        }
        return out;
    };
    for (const bool bigEndian : {false, true})
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(std::string(bigEndian ? "big" : "little") + (mark ? " endian, marked" : " endian"));
            const std::string described = bytes((mark ? u"\uFEFF" : u"") + text, bigEndian);
            for (const std::string& padding : {std::string(), std::string(2, '\0'),
                                               std::string(2, '\0') + "left over", std::string(1, '\0')}) {
                const std::string held = described + padding;
                const gcstring got = GetDescriptionText(ContentType_Xml, held.data(), held.size());
                EXPECT_EQ(got.str(), described) << padding.size();
            }
        }
    // A lone byte past the last unit is no character.
    const std::string odd = bytes(text, false) + "x";
    EXPECT_EQ(GetDescriptionText(ContentType_Xml, odd.data(), odd.size()).str(), bytes(text, false));
}

TEST(ZippedDescription, DamagedArchivesGiveClearErrors)
{
    vhtest::ScopedTempDir dir("genicam-zip");
    makeArchives(dir);
    std::string good = readFile(dir.path() / "deflated.zip");
    std::string flipped = good;
    flipped[60] = static_cast<char>(flipped[60] ^ 0x55); // inside the compressed data
    const std::pair<std::string, const char*> cases[] = {
        {good.substr(0, good.size() - 10), "no end-of-directory record"},
        {good.substr(0, 40) + good.substr(good.size() - 120), "Cannot read the zipped GenICam description"},
        {flipped, "Cannot read the zipped GenICam description"},
        {readFile(dir.path() / "noxml.zip"), "no XML entry"},
        {"PK\x05\x06", "archive too short"},
        {"", "archive too short"},
    };
    for (const auto& [bytes, expected] : cases) {
        std::string message = loadError(bytes);
        EXPECT_NE(message.find(expected), std::string::npos) << message;
    }
}

// A description file that is no file (a folder, a device without end, a pipe nobody writes to),
// or too large, is refused by a GenICam exception naming it, plain or zipped, and nothing waits.
TEST(DescriptionFiles, WhatIsNoDescriptionFileIsRefusedByName)
{
    vhtest::ScopedTempDir dir("genicam-files");
    const std::string folder = dir.str() + "/Folder.xml", endless = dir.str() + "/Endless.xml",
                      pipe = dir.str() + "/Pipe.xml", huge = dir.str() + "/Huge.xml",
                      absent = dir.str() + "/Absent.xml";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(huge, std::ios::binary).flush();
    ASSERT_EQ(::truncate(huge.c_str(), (256 << 20) + 1), 0); // sparse: no disk space taken
    const std::pair<std::string, const char*> cases[] = {
        {folder, "it is a folder"},
        {endless, "it is no regular file"},
        {pipe, "it is no regular file"},
        {huge, "it is larger than 256 MiB"},
        {absent, std::strerror(ENOENT)}, // the system's own words, in the user's language
    };
    for (const auto& [path, why] : cases) {
        for (bool zipped : {false, true}) {
            CNodeMapRef map;
            try {
                if (zipped)
                    map._LoadXMLFromZIPFile(path.c_str());
                else
                    map._LoadXMLFromFile(path.c_str());
                ADD_FAILURE() << "loaded " << path;
            } catch (const GenICam::RuntimeException& e) {
                EXPECT_EQ(std::string(e.GetDescription()),
                          "Cannot open the GenICam description '" + path + "': " + why);
            }
        }
    }
}
