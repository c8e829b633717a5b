// Module ports over the fixture producer: access mode, URL list, descriptions from register space and
// files (plain and zipped), the node map's build and connection, the transport-layer check.
#include "../src/GenTLPortImpl.h"
#include "GenTLPort.h"
#include "VHLExceptions.h"
#include "consumer_test_support.h"
#include "test_description.h"

#include <vh_testing.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

using namespace consumer_test;
using namespace GenTL;

namespace {

// Drives a port over a simulated module whose URLs, registers, port data and error codes the tests
// set through modules->Edit. A feature read needs the whole chain behind it: the URL list, the
// fetch of the description, the node map's build and its connection by port name. The tests break
// this chain at one step at a time and check the exception's class or text. Several change the
// module behind a living port, to show that a failed attempt does not spoil the next one or that a
// value is asked for again.
class PortTest : public ProducerTest {
protected:
    void SetUp() override
    {
        ProducerTest::SetUp();
        module = modules->AddModule("Device0");
    }
    // Writes files with Python's zipfile module: name.zip holding entry.xml with the text.
    void Zip(const std::string& zipPath, const std::string& text)
    {
        const std::string xmlPath = dir.str() + "/entry.xml";
        // The unnamed stream closes at the end of this statement, so the text is complete on disk
        // before Python reads it.
        std::ofstream(xmlPath, std::ios::binary) << text;
        // The second argument of write() names the archive's entry Device.xml, although the file
        // on disk is entry.xml.
        const std::string cmd =
            "/usr/bin/python3 -c \"import zipfile,sys; "
            "zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED).write(sys.argv[2],'Device.xml')\" " +
            zipPath + " " + xmlPath;
        // ASSERT macros return from the function they stand in, so this helper must return void,
        // and a failure here ends Zip but not the calling test.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    fixture::Module* module = nullptr;
    vhtest::ScopedTempDir dir{"consumer-port"};
};

// Does not ask for a node map first: GetUint64 fetches and connects the description itself when
// the port has none yet. Exceptions from that work or from the read pass through to the test.
int64_t ReadValue64(CGenTLPort& port)
{
    uint64_t value = 0;
    port.GetUint64("Value64", value);
    return static_cast<int64_t>(value);
}

} // namespace

TEST_F(PortTest, AccessModeFollowsTheFourFlags)
{
    struct Case {
        bool read, write, notAvailable, notImplemented;
        GenApi::EAccessMode expected;
    };
    // The two negative flags win over read and write, and "not available" wins over "not
    // implemented": with all four set the result is NA, and NI needs notAvailable to be false.
    const Case cases[] = {
        {true, true, false, false, GenApi::RW},  {true, false, false, false, GenApi::RO},
        {false, true, false, false, GenApi::WO}, {false, false, false, false, GenApi::NA},
        {true, true, true, true, GenApi::NA},    {true, true, false, true, GenApi::NI},
    };
    // The handle is set directly on the implementation object, so the flags are tested without a
    // URL or a node map. One object serves all rows, so each call must ask the producer again.
    CGenTLPort::CImpl impl(library);
    impl.m_hPort = module;
    for (const Case& c : cases) {
        modules->Edit(module, [&](fixture::Module& m) {
            m.accessRead = c.read;
            m.accessWrite = c.write;
            m.accessNA = c.notAvailable;
            m.accessNI = c.notImplemented;
        });
        EXPECT_EQ(impl.GetAccessMode(), c.expected)
            << c.read << c.write << c.notAvailable << c.notImplemented;
    }
    // A flag that can't be queried must surface as an exception and not pass for a cleared flag.
    modules->Edit(module, [](fixture::Module& m) { m.portInfoStatus[PORT_INFO_ACCESS_NA] = GC_ERR_IO; });
    EXPECT_THROW(impl.GetAccessMode(), Varnholt::IoException);
}

TEST_F(PortTest, UrlListAndItsFailures)
{
    modules->PutLocalXml(module, "Device.xml", kDescription);
    // The numbers after the URL are the schema's major and minor version, then the file's major,
    // minor and subminor. They differ within each group, so swapped fields would show up.
    modules->Edit(module, [](fixture::Module& m) {
        m.urls.push_back({"Local:Other.xml;8000;10", 2, 0, 3, 4, 5});
    });
    CGenTLPort port(library, module);
    std::vector<PortUrlInfo> urls;
    port.GetURLList(urls);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[1].URL, "Local:Other.xml;8000;10");
    EXPECT_EQ(urls[1].SchemaVersionMajor, 2);
    EXPECT_EQ(urls[1].FileVersionMajor, 3);
    EXPECT_EQ(urls[1].FileVersionMinor, 4);
    EXPECT_EQ(urls[1].FileVersionSubminor, 5);

    // Only the first URL is fetched.
    port.GetNodemap();
    // The address in a local URL is hexadecimal, so fetching the second entry would have logged a
    // read at 0x8000.
    modules->Edit(module, [](fixture::Module& m) {
        for (const auto& read : m.readLog)
            EXPECT_NE(read.first, 0x8000u);
    });

    // A failing version query of any URL fails the whole list.
    modules->Edit(module, [](fixture::Module& m) { m.urlInfoStatus[URL_INFO_FILE_VER_MINOR] = GC_ERR_IO; });
    urls.clear();
    try {
        port.GetURLList(urls);
        FAIL() << "no exception";
    } catch (const Varnholt::IoException& e) {
        // rfind with position 0 can only match at the start, which makes this a prefix test; the
        // text after the bracket is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Error retrieving list of URLs. [", 0), 0u) << e.what();
    }
}

// A producer's URL list is outside input: a count or a URL size beyond any description's is refused at
// once, before it is looped over or allocated.
TEST_F(PortTest, AUrlCountOrSizeBeyondAnyDescriptionIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(fixture::Module&)> lie;
        const char* message;
    };
    // The reported size counts the terminating zero: "Local:" has 6 characters, plus 102400 times
    // 'x', plus 1 gives 102407.
    const Case cases[] = {
        {"count", [](fixture::Module& m) { m.claimedUrls = 0xFFFFFFFFu; },
         "The producer reports 4294967295 port URLs; at most 1024 are read."},
        {"size", [](fixture::Module& m) { m.urls[0].url = "Local:" + std::string(100 * 1024, 'x'); },
         "The producer reports a URL of 102407 bytes; at most 65536 are read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row on the shared module. With claimedUrls back at 0 the size row
        // gets past the count check, and with the list empty the URL added next is urls[0], the
        // one that row overwrites.
        modules->Edit(module, [](fixture::Module& m) {
            m.claimedUrls = 0;
            m.urls.clear();
        });
        modules->PutLocalXml(module, "Device.xml", kDescription);
        modules->Edit(module, c.lie);
        CGenTLPort port(library, module);
        std::vector<PortUrlInfo> urls;
        try {
            port.GetURLList(urls);
            // ADD_FAILURE records the failure and lets the remaining rows run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "no exception, " << urls.size() << " URLs";
        } catch (const Varnholt::OutOfRangeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(PortTest, NoUrlFailsUntilTheProducerOffersOne)
{
    CGenTLPort port(library, module);
    try {
        port.GetNodemap();
        FAIL() << "no exception";
    } catch (const Varnholt::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "The GenTL port does not report any XML URL.");
    }
    // The port that has just failed is used again, so the missing URL must not be remembered.
    // Value64 reads from address 0, hence the 42 in registers[0].
    modules->PutLocalXml(module, "Device.xml", kDescription);
    modules->Edit(module, [](fixture::Module& m) { m.registers[0] = 42; });
    EXPECT_EQ(ReadValue64(port), 42);
}

TEST_F(PortTest, TestCameraUrlWarnsOnEachFetchAndIsUsed)
{
    modules->PutLocalXml(module, "TestCamera.xml", kDescription);
    CGenTLPort port(library, module);
    std::vector<PortUrlInfo> urls;
    port.GetURLList(urls);
    port.GetURLList(urls);
    // Taken before GetNodemap runs, so the count covers just the two list calls: one warning for
    // each.
    auto reports = Reports::Instance().Take();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].GetMessage(), "The URL used for the device is");
    EXPECT_EQ(reports[0].GetDetails(), urls[0].URL);
    EXPECT_EQ(reports[0].GetSeverity(), ErrorSeverity::Warning);
    EXPECT_NO_THROW(port.GetNodemap());
}

TEST_F(PortTest, DescriptionsFromRegisterSpaceAndFilesPlainAndZipped)
{
    const std::string xmlFile = dir.str() + "/Device.xml";
    std::ofstream(xmlFile, std::ios::binary) << kDescription;
    // The mixed-case extension is deliberate input: the "file zip" row must open the archive under
    // this spelling as well.
    const std::string zipFile = dir.str() + "/Device.Zip";
    Zip(zipFile, kDescription);
    std::ifstream zipIn(zipFile, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string zipBytes((std::istreambuf_iterator<char>(zipIn)), std::istreambuf_iterator<char>());

    struct Case {
        const char* what;
        std::function<void(fixture::Module*)> serve;
    };
    // All rows serve the same description, so the checks after the loop's setup are the same for
    // each. The archive is placed at 0x4000 to cover a start address other than the default one.
    const Case cases[] = {
        {"local xml", [&](fixture::Module* m) { modules->PutLocalXml(m, "Device.xml", kDescription); }},
        {"local zip", [&](fixture::Module* m) { modules->PutLocalXml(m, "Device.zip", zipBytes, 0x4000); }},
        // Producers of an older form end the local URL with a ';' after the length.
        {"local xml, final ';'",
         [&](fixture::Module* m) {
             modules->PutLocalXml(m, "Device.xml", kDescription);
             modules->Edit(m, [](auto& x) { x.urls.back().url += ";"; });
         }},
        {"file xml",
         [&](fixture::Module* m) {
             modules->Edit(m, [&](auto& x) { x.urls.push_back({"file://" + xmlFile}); });
         }},
        {"file zip",
         [&](fixture::Module* m) {
             // This row also covers a capitalised scheme and a path that follows the colon without
             // "//".
             modules->Edit(m, [&](auto& x) { x.urls.push_back({"File:" + zipFile}); });
         }},
        {"escaped file",
         [&](fixture::Module* m) {
             std::string escaped = xmlFile;
             // Only the last slash is escaped. The file is found only if %2F is decoded back to
             // '/' and the query from '?' on is cut off the path.
             escaped.replace(escaped.rfind('/'), 1, "%2F");
             modules->Edit(
                 m, [&](auto& x) { x.urls.push_back({"file://" + escaped + "?SchemaVersion=1.1.0"}); });
         }},
    };
    for (const Case& c : cases) {
        // A new module for each row keeps its URL the first in the list, the only one that is
        // fetched.
        fixture::Module* m = modules->AddModule(c.what);
        c.serve(m);
        modules->Edit(m, [](fixture::Module& x) { x.registers[0] = 7; });
        CGenTLPort port(library, m);
        // The value proves that the node map was built and connected; the text check after it
        // proves that zipped sources come back unpacked, equal to the plain description.
        EXPECT_EQ(ReadValue64(port), 7) << c.what;
        EXPECT_EQ(port.GetDescriptionText(), kDescription) << c.what;
    }
}

TEST_F(PortTest, UnreadableEmptyAndUnsupportedDescriptions)
{
    const std::string empty = dir.str() + "/Empty.xml";
    // Opening the stream creates the file, and nothing is written, so it exists with length 0.
    std::ofstream(empty, std::ios::binary).flush();
    // What a file URL may name besides a file: a folder, a device without end, a pipe nobody
    // writes to (opening it for reading would wait), a file larger than any description.
    const std::string folder = dir.str() + "/Folder.xml", endless = dir.str() + "/Endless.xml",
                      pipe = dir.str() + "/Pipe.xml", huge = dir.str() + "/Huge.xml";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(huge, std::ios::binary).flush();
    // 256 << 20 is 268435456 bytes, or 256 MiB; the one added byte puts the file just over that
    // size.
    ASSERT_EQ(::truncate(huge.c_str(), (256 << 20) + 1), 0); // sparse: no disk space taken
    struct Case {
        std::string url;
        std::string message;
    };
    // A folder, an endless device and a pipe get the same message as an absent file, and the call
    // must return without waiting for a writer. The size row has its own text. For local URLs the
    // length field alone decides: 0 counts as empty, and the 48-bit FFFFFFFFFFFF is refused as too
    // large.
    const Case cases[] = {
        {"file://" + dir.str() + "/Absent.xml",
         "XML file couldn't be open: file://" + dir.str() + "/Absent.xml"},
        {"file://" + folder, "XML file couldn't be open: file://" + folder},
        {"file://" + endless, "XML file couldn't be open: file://" + endless},
        {"file://" + pipe, "XML file couldn't be open: file://" + pipe},
        {"file://" + huge, "XML file too large: file://" + huge},
        {"file://" + empty, "The GenTL XML file retrieved is empty."},
        {"Local:Device.xml;1000;0", "The GenTL XML file retrieved is empty."},
        {"Local:Device.xml;1000;FFFFFFFFFFFF",
         "XML length in URL too large: Local:Device.xml;1000;FFFFFFFFFFFF"},
        {"http://example.com/Device.xml", "Unsupported URL format: http://example.com/Device.xml"},
    };
    for (const Case& c : cases) {
        fixture::Module* m = modules->AddModule(c.url);
        modules->Edit(m, [&](fixture::Module& x) { x.urls.push_back({c.url}); });
        CGenTLPort port(library, m);
        try {
            port.GetNodemap();
            ADD_FAILURE() << "no exception for " << c.url;
        } catch (const Varnholt::CVHLException& e) {
            // Caught through the common base, so a row fixes the exact message and leaves the
            // exception's class open. The expected side is a std::string, so the texts are
            // compared and not the pointers.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST_F(PortTest, RefusedConnectionThenSuccessOnceThePortNameIsRight)
{
    modules->PutLocalXml(module, "Device.xml", kDescription);
    // The description is valid, but the name the module reports does not match its port, so the
    // build succeeds and only the connection is refused.
    modules->Edit(module, [](fixture::Module& m) { m.portName = "Camera"; });
    CGenTLPort port(library, module);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            port.GetNodemap();
            FAIL() << "no exception";
        } catch (const Varnholt::RuntimeException& e) {
            // Every attempt builds afresh: never "Node map already created".
            EXPECT_STREQ(e.what(), "Failed connecting nodemap to port.");
        }
    }
    // The name is read again on the next attempt, so correcting it is enough; the same port object
    // then connects and reads 9.
    modules->Edit(module, [](fixture::Module& m) {
        m.portName = "Device";
        m.registers[0] = 9;
    });
    EXPECT_EQ(ReadValue64(port), 9);
}

TEST_F(PortTest, TwoFirstCallersBuildOnce)
{
    modules->PutLocalXml(module, "Device.xml", kDescription);
    CGenTLPort port(library, module);
    GenApi::CNodeMapRef a, b;
    // Neither caller finds a node map ready, so both may try to build it; one must wait for the
    // other or take over its result.
    std::thread other([&] { a = port.GetNodemap(); });
    b = port.GetNodemap();
    // The join must come before a is read, as the other thread writes it.
    other.join();
    EXPECT_EQ(a._Ptr, b._Ptr);
    size_t descriptionReads = 0;
    modules->Edit(module, [&](fixture::Module& m) {
        // Adds 1 for each read that starts at 0x1000, where PutLocalXml places the description by
        // default. A second build would fetch it again and give 2.
        for (const auto& read : m.readLog)
            descriptionReads += read.first == 0x1000;
    });
    EXPECT_EQ(descriptionReads, 1u);
}

TEST_F(PortTest, TransportLayerType)
{
    CGenTLPort port(library, module);
    // Naming std::pair in the first element fixes the list's type, so the others can be bare
    // braces. "CX" shows that a mere beginning of "CXP" is not enough, and changing the type
    // behind one port shows that the answer is not kept.
    for (auto [type, cxp] : {std::pair{"CXP", true}, {"CL", false}, {"CX", false}, {"", false}}) {
        modules->Edit(module, [&](fixture::Module& m) { m.tlType = type; });
        EXPECT_EQ(port.IsCoaXPressTL(), cxp) << type;
    }
}

// A port name or transport type longer than any text a producer sends is refused before it is read.
TEST_F(PortTest, APortTextBeyondTheLimitIsRefused)
{
    modules->PutLocalXml(module, "Device.xml", kDescription);
    CGenTLPort port(library, module);
    const std::string huge(100 * 1024, 'x'); // with its zero: 102401 bytes
    struct Case {
        const char* name;
        std::function<void(fixture::Module&, const std::string&)> set;
        std::function<void()> read;
        const char* message;
    };
    // Each row pairs a text with the call that reads it: the port name is needed to connect the
    // node map, the transport type only for the CoaXPress check.
    const Case cases[] = {
        {"port name", [](fixture::Module& m, const std::string& text) { m.portName = text; },
         [&] { port.GetNodemap(); }, "The producer reports a port name of 102401 bytes; at most 65536 are read."},
        {"transport type", [](fixture::Module& m, const std::string& text) { m.tlType = text; },
         [&] { port.IsCoaXPressTL(); },
         "The producer reports a transport layer type of 102401 bytes; at most 65536 are read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modules->Edit(module, [&](fixture::Module& m) { c.set(m, huge); });
        try {
            c.read();
            ADD_FAILURE() << "no exception";
        } catch (const Varnholt::OutOfRangeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The same text at the limit is read (a port of that name then does not connect).
        modules->Edit(module, [&](fixture::Module& m) { c.set(m, huge.substr(0, 64 * 1024 - 1)); });
        // 65535 characters and the terminating zero make exactly 65536 bytes, which must pass.
        // GetNodemap then fails with a plain RuntimeException, which is accepted here, while an
        // OutOfRangeException means the limit is off by one.
        try {
            c.read();
        } catch (const Varnholt::OutOfRangeException& e) {
            ADD_FAILURE() << e.what();
        } catch (const Varnholt::RuntimeException&) {
        }
    }
}

TEST_F(PortTest, FeatureReadsReachTheProducerAndFailuresKeepTheirClass)
{
    modules->PutLocalXml(module, "Device.xml", kDescription);
    CGenTLPort port(library, module);
    // Builds the node map in advance, so that once the log is cleared it holds nothing but the
    // feature read that follows.
    port.GetNodemap();
    modules->Edit(module, [](fixture::Module& m) {
        m.readLog.clear();
        m.registers[0x10] = 'A';
    });
    std::string name;
    port.GetStdString("Name", name);
    EXPECT_EQ(name, "A");
    modules->Edit(module, [](fixture::Module& m) {
        ASSERT_EQ(m.readLog.size(), 1u);
        // The string register is read whole, 16 bytes from 0x10 in one access, although the name
        // that comes back ends after "A".
        EXPECT_EQ(m.readLog[0], (std::pair<uint64_t, size_t>{0x10, 16}));
        m.readStatus = GC_ERR_TIMEOUT;
    });
    // The producer's timeout code must arrive as TimeoutException even though the message gains a
    // prefix about the feature, so callers can still tell a timeout from other failures.
    try {
        ReadValue64(port);
        FAIL() << "no exception";
    } catch (const Varnholt::TimeoutException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed accessing GenICam feature [", 0), 0u) << e.what();
    }
}
