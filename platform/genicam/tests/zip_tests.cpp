// Zipped descriptions: archives written by Python's zipfile module, intact and damaged.
#include "fixture.h"

#include <vh_testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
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
