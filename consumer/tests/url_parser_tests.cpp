// Port URL parser: the local and the file form, and malformed URLs.
#include "GenTLURLParser.h"

#include "VHLExceptions.h"

#include <gtest/gtest.h>

namespace {

// Each row must parse whatever the case of the scheme, and address and length are read as
// hexadecimal with or without 0x, so "1000" gives 0x1000.
TEST(GenTLURLParser, LocalUrls)
{
    struct Case {
        const char* url;
        const char* fileName;
        const char* extension;
        uint64_t address;
        uint64_t length;
    };
    // The extension starts after the last full stop: "a.b.c.xml" splits into "a.b.c" and "xml".
    // Empty numbers between the semicolons give 0, and so does a length such as "zz" that holds no
    // hex digit. Sixteen f digits are the largest address accepted.
    const Case cases[] = {
        {"Local:Device.xml;1000;2A5F", "Device", "xml", 0x1000, 0x2A5F},
        {"local:///Device.zip;0x1000;0x2a5f?SchemaVersion=1.1.0", "Device", "zip", 0x1000, 0x2A5F},
        {"Local:VarnholtTLSystem.xml;10000;3f2;", "VarnholtTLSystem", "xml", 0x10000, 0x3F2},
        {"LOCAL:a.b.c.xml;;", "a.b.c", "xml", 0, 0},
        {"Local:x.xml;ffffffffffffffff;zz", "x", "xml", 0xFFFFFFFFFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        // A new parser for each row, so that no value left by the row before can satisfy a check.
        CGenTLURLParser parser;
        ASSERT_TRUE(parser.ParseLocal(c.url)) << c.url;
        EXPECT_EQ(parser.GetFileName(), c.fileName) << c.url;
        EXPECT_EQ(parser.GetExtension(), c.extension) << c.url;
        EXPECT_EQ(parser.GetAddress(), c.address) << c.url;
        EXPECT_EQ(parser.GetLength(), c.length) << c.url;
    }
}

// The file name keeps its directory and loses only the extension. No address or length is expected
// in this form.
TEST(GenTLURLParser, FileUrls)
{
    struct Case {
        const char* url;
        const char* fileName;
        const char* extension;
    };
    // A drive path drops all three slashes and has its "|" turned into ":", while a path without a
    // drive keeps one slash.
    const Case cases[] = {
        {"file:///C|/dir/camera.xml", "C:/dir/camera", "xml"},
        {"File:C:/dir/camera.xml?SchemaVersion=1.0.0", "C:/dir/camera", "xml"},
        {"file:///usr/share/varnholt/cam.xml", "/usr/share/varnholt/cam", "xml"}, // stays absolute
        {"file:relative/cam.zip", "relative/cam", "zip"},
        {"file:///dir.v2/camera", "/dir", "v2/camera"}, // the only full stop lies in a directory name
    };
    for (const Case& c : cases) {
        CGenTLURLParser parser;
        ASSERT_TRUE(parser.ParseFile(c.url)) << c.url;
        EXPECT_EQ(parser.GetFileName(), c.fileName) << c.url;
        EXPECT_EQ(parser.GetExtension(), c.extension) << c.url;
    }
}

// A URL of another scheme gives false instead of an exception, even when it is well formed for the
// other method.
TEST(GenTLURLParser, OtherSchemesAreNotErrors)
{
    CGenTLURLParser parser;
    EXPECT_FALSE(parser.ParseLocal("http://www.example.com/cam.xml"));
    EXPECT_FALSE(parser.ParseFile("http://www.example.com/cam.xml"));
    EXPECT_FALSE(parser.ParseLocal("File:cam.xml"));
    EXPECT_FALSE(parser.ParseFile("Local:cam.xml;0;0"));
}

TEST(GenTLURLParser, MalformedUrlsThrowWithTheUrl)
{
    struct Case {
        bool local;
        const char* url;
        std::string message;
        const char* function;
    };
    // The semicolons are required even where the numbers may be empty: one alone gives "No address
    // found", whereas ";;" parses in LocalUrls. The address of 17 hex digits is 2^64, one more
    // than 64 bits hold.
    const Case cases[] = {
        {true, "Device.xml", "No scheme found in URL: Device.xml", "CGenTLURLParser::ParseLocal"},
        {false, "Device.xml", "No scheme found in URL: Device.xml", "CGenTLURLParser::ParseFile"},
        {true, "Local:Device.xml", "No filename found in URL: Local:Device.xml",
         "CGenTLURLParser::ParseLocal"},
        {true, "Local:Device;0;0", "No extension found in URL's filename: Local:Device;0;0",
         "CGenTLURLParser::ParseLocal"},
        {true, "Local:Device.xml;1000", "No address found in URL: Local:Device.xml;1000",
         "CGenTLURLParser::ParseLocal"},
        {true, "Local:D.xml;10000000000000000;1",
         "Address out of range in URL: Local:D.xml;10000000000000000;1", "CGenTLURLParser::ParseLocal"},
        {false, "file:///dir/camera", "No extension found in URL's filename: file:///dir/camera",
         "CGenTLURLParser::ParseFile"},
    };
    for (const Case& c : cases) {
        CGenTLURLParser parser;
        try {
            c.local ? parser.ParseLocal(c.url) : parser.ParseFile(c.url);
            // Reached when the call returns at all, with true or false; the remaining rows still
            // run.
            ADD_FAILURE() << c.url;
        } catch (const Varnholt::InvalidParameterException& e) {
            EXPECT_EQ(e.what(), c.message);
            EXPECT_STREQ(e.GetFunction(), c.function);
        }
    }
}

} // namespace
