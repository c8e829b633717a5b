// The description URLs of the producer's ports as a strict consumer reads them: the GenTL local form
// "Local:[///]file.ext;address;length[?SchemaVersion=x.y.z]" split at ';' into exactly three fields,
// the size answers agreeing with the text, and the address and length reading the whole
// description through the port.
#include "gentl_consumer_fixture.h"

#include <cstring>
#include <optional>
#include <regex>
#include <vector>

namespace {

using namespace GenTL;
using gentltest::StandardConsumer;

struct LocalUrl {
    std::string file;
    uint64_t address = 0;
    uint64_t length = 0;
};

// The standard's grammar and nothing more: no trailing field, no empty number.
std::optional<LocalUrl> ParseStrictly(const std::string& url)
{
    static const std::regex grammar(
        "[Ll][Oo][Cc][Aa][Ll]:(?:///)?([^;?/]+\\.[^;?/.]+);([0-9A-Fa-f]+);([0-9A-Fa-f]+)"
        "(?:\\?SchemaVersion=[0-9]+\\.[0-9]+\\.[0-9]+)?");
    std::smatch m;
    if (!std::regex_match(url, m, grammar))
        return std::nullopt;
    return LocalUrl{m[1], std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16)};
}

TEST(StrictUrlGrammar, AcceptsTheStandardFormOnly)
{
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"Local:VarnholtTLSystem.xml;940;2440", true},
        {"local:///Device.zip;1000;2a5f?SchemaVersion=1.1.0", true},
        {"Local:VarnholtTLSystem.xml;940;2440;", false},
        {"Local:VarnholtTLSystem.xml;940", false},
        {"Local:VarnholtTLSystem.xml;;2440", false},
        {"Local:VarnholtTLSystem;940;2440", false},
        {"file:///VarnholtTLSystem.xml", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStrictly(c.url).has_value(), c.valid) << c.url;
}

class PortUrls : public StandardConsumer {
protected:
    // The port's URL as GCGetPortURL and as URL_INFO_URL answer it, each checked against the size
    // its size query gave.
    std::string urlOf(void* port, const char* what)
    {
        size_t size = 0;
        EXPECT_EQ(gc.GCGetPortURL(port, nullptr, &size), GC_ERR_SUCCESS) << what << ": " << lastError();
        std::vector<char> text(size + 8, 'x');
        size_t got = text.size();
        EXPECT_EQ(gc.GCGetPortURL(port, text.data(), &got), GC_ERR_SUCCESS) << what << ": " << lastError();
        const std::string url(text.data());
        EXPECT_EQ(size, url.size() + 1) << what << ": the size query disagrees with " << url;
        EXPECT_EQ(got, url.size() + 1) << what << ": the size answered disagrees with " << url;

        INFO_DATATYPE type = 0;
        size = 0;
        EXPECT_EQ(gc.GCGetPortURLInfo(port, 0, URL_INFO_URL, &type, nullptr, &size), GC_ERR_SUCCESS)
            << what << ": " << lastError();
        std::vector<char> info(size + 8, 'x');
        got = info.size();
        EXPECT_EQ(gc.GCGetPortURLInfo(port, 0, URL_INFO_URL, &type, info.data(), &got), GC_ERR_SUCCESS)
            << what << ": " << lastError();
        EXPECT_EQ(type, INFO_DATATYPE_STRING) << what;
        EXPECT_EQ(std::string(info.data()), url) << what;
        EXPECT_EQ(size, url.size() + 1) << what;
        EXPECT_EQ(got, url.size() + 1) << what;
        return url;
    }
};

TEST_F(PortUrls, EveryModulePortAnswersTheStandardLocalForm)
{
    const struct {
        void* port;
        const char* what;
        const char* file;
    } ports[] = {
        {tl_, "system", "VarnholtTLSystem.xml"},
        {if_, "interface", "VarnholtTLInterface.xml"},
        {dev_, "device", "VarnholtTLDevice.xml"},
        {ds_, "data stream", "VarnholtTLDataStream.xml"},
    };
    for (const auto& p : ports) {
        uint32_t count = 0;
        ASSERT_EQ(gc.GCGetNumPortURLs(p.port, &count), GC_ERR_SUCCESS) << p.what << ": " << lastError();
        EXPECT_EQ(count, 1u) << p.what;
        const std::string url = urlOf(p.port, p.what);
        const std::optional<LocalUrl> parsed = ParseStrictly(url);
        ASSERT_TRUE(parsed) << p.what << ": not the standard local form: " << url;
        EXPECT_EQ(parsed->file, p.file) << url;

        // The address and length name the whole description, followed by zero bytes only.
        std::string xml(parsed->length, 'x');
        size_t n = xml.size();
        ASSERT_EQ(gc.GCReadPort(p.port, parsed->address, xml.data(), &n), GC_ERR_SUCCESS)
            << p.what << ": " << lastError();
        EXPECT_EQ(n, xml.size()) << p.what;
        const size_t end = xml.find('\0');
        ASSERT_NE(end, std::string::npos) << p.what << ": no zero byte after the description";
        EXPECT_EQ(xml.rfind("\xEF\xBB\xBF<?xml ", 0), 0u) << p.what;
        EXPECT_NE(xml.rfind("</RegisterDescription>", end), std::string::npos) << p.what;
        EXPECT_EQ(xml.find_first_not_of('\0', end), std::string::npos) << p.what;
    }
}

} // namespace
