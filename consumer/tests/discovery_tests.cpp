// Producer discovery: where the factory looks for producer files and which it keeps. This program
// is built into a folder of its own, so that its folder holds only what a test puts there.
#include "TLFactory.h"
#include "VHLExceptions.h"
#include "WideText.h"

#include "vh_testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "not loaded by discovery";
}

// The narrow display names of the producer list, in index order.
std::vector<std::string> Producers()
{
    auto factory = CTLFactory::GetInstance();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < factory->GetNumTLs(); ++i)
        names.push_back(factory->GetTLInfo(i).GetDisplayName());
    return names;
}

// Runs one update with the variable set (or unset for nullptr) and the filter as given.
std::vector<std::string> Discover(const char* variable, bool filter)
{
    std::unique_ptr<vhtest::ScopedEnv> env;
    if (variable)
        env = std::make_unique<vhtest::ScopedEnv>("GENICAM_GENTL64_PATH", variable);
    else
        unsetenv("GENICAM_GENTL64_PATH");
    g_producerVendorFilter = filter;
    CTLFactory::GetInstance()->UpdateProducerList();
    return Producers();
}

class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.path().empty());
        root = fs::canonical(root_.path()).string();
        Discover("", false); // whatever an earlier test left goes
    }
    void TearDown() override
    {
        for (const fs::path& p : placed_)
            fs::remove(p);
        Discover("", true);
    }
    // A file in the program's folder, removed again after the test.
    std::string PlaceInProgramFolder(const std::string& name)
    {
        const fs::path path = ProgramFolder() / name;
        Touch(path);
        placed_.push_back(path);
        return path.string();
    }

    vhtest::ScopedTempDir root_{"discovery"};
    std::string root;

private:
    std::vector<fs::path> placed_;
};

} // namespace

TEST_F(Discovery, SearchFoldersAndFileNamesAsOneTable)
{
    Touch(root + "/p/b.cti");
    Touch(root + "/p/a.cti"); // byte order of names, not creation order
    Touch(root + "/p/P.CTI");
    Touch(root + "/p/c.ctix");
    fs::create_directories(root + "/p/x.cti");
    Touch(root + "/q/q.cti");
    Touch(root + "/VarnHolt/v.cti");
    Touch(root + "/rel/r.cti");
    Touch(root + "/files/target.bin");
    fs::create_symlink(root + "/files/target.bin", root + "/files/linked.cti");
    fs::create_symlink(root + "/p", root + "/linkToP");
    fs::create_symlink(root + "/missing.bin", root + "/files/dangling.cti");
    const std::string program = PlaceInProgramFolder("prog.cti");
    const std::string programFolder = ProgramFolder().string();

    struct Case {
        const char* name;
        std::string variable;
        bool filter;
        std::vector<std::string> expected;
    };
    const std::string p = root + "/p";
    const Case cases[] = {
        {"program folder, then the variable's folders in order",
         p + ":" + root + "/q",
         false,
         {program, p + "/a.cti", p + "/b.cti", root + "/q/q.cti"}},
        {"relative and empty pieces are skipped",
         "rel:" + p + "::./rel:",
         false,
         {program, p + "/a.cti", p + "/b.cti"}},
        {"a folder named twice is searched once", p + ":" + p, false, {program, p + "/a.cti", p + "/b.cti"}},
        {"a trailing slash is not doubled", p + "/", false, {program, p + "/a.cti", p + "/b.cti"}},
        {"a link to a folder already searched",
         p + ":" + root + "/linkToP",
         false,
         {program, p + "/a.cti", p + "/b.cti"}},
        {"the link alone is a folder of its own",
         root + "/linkToP",
         false,
         {program, root + "/linkToP/a.cti", root + "/linkToP/b.cti"}},
        {"the program's folder named again",
         programFolder + ":" + root + "/q",
         false,
         {program, root + "/q/q.cti"}},
        {"a link to a regular file is used", root + "/files", false, {program, root + "/files/linked.cti"}},
        {"filter on: only paths naming the maker",
         p + ":" + root + "/VarnHolt",
         true,
         {root + "/VarnHolt/v.cti"}},
        {"filter off: every file",
         root + "/VarnHolt:" + root + "/q",
         false,
         {program, root + "/VarnHolt/v.cti", root + "/q/q.cti"}},
        {"no variable: the program's folder alone", "", false, {program}},
    };
    // A producer in the current directory is never found (".\" of the original search).
    const fs::path cwd = fs::current_path();
    fs::current_path(root + "/rel");
    // Known records stay whatever the filter says: each case starts from an empty list.
    auto reset = [&] {
        fs::rename(program, program + ".away");
        Discover("", true);
        fs::rename(program + ".away", program);
    };
    for (const Case& c : cases) {
        reset();
        EXPECT_EQ(Discover(c.variable.c_str(), c.filter), c.expected) << c.name;
    }
    reset();
    EXPECT_EQ(Discover(nullptr, false), std::vector<std::string>{program}) << "variable unset";
    fs::current_path(cwd);
}

TEST_F(Discovery, KnownProducersKeepTheirPlaceAndVanishedOnesGo)
{
    Touch(root + "/a/one.cti");
    Touch(root + "/a/two.cti");
    Touch(root + "/a/three.cti");
    Touch(root + "/b/varnholt.cti");
    const std::string a = root + "/a", b = root + "/b";
    EXPECT_EQ(Discover((a + ":" + b).c_str(), true), std::vector<std::string>{b + "/varnholt.cti"});
    // Filter cleared: the others follow the known one, in discovery order.
    EXPECT_EQ(
        Discover((a + ":" + b).c_str(), false),
        (std::vector<std::string>{b + "/varnholt.cti", a + "/one.cti", a + "/three.cti", a + "/two.cti"}));
    // A file removed between updates: its index goes to the next record.
    fs::remove(a + "/three.cti");
    EXPECT_EQ(Discover((a + ":" + b).c_str(), false),
              (std::vector<std::string>{b + "/varnholt.cti", a + "/one.cti", a + "/two.cti"}));
    EXPECT_EQ(CTLFactory::GetInstance()->GetTLInfo(2).GetDisplayName(), a + "/two.cti");
}

TEST_F(Discovery, ExtraPathsFollowTheFilesFoundOncePerText)
{
    auto factory = CTLFactory::GetInstance();
    Touch(root + "/a/one.cti");
    factory->AddExtraProducerPath(WideText(root + "/extra/z.cti"));
    factory->AddExtraProducerPath(WideText(root + "/a/one.cti"));  // the same text as a file found
    factory->AddExtraProducerPath(WideText(root + "/a//one.cti")); // another text of the same file
    EXPECT_EQ(Discover((root + "/a").c_str(), false),
              (std::vector<std::string>{root + "/a/one.cti", root + "/extra/z.cti", root + "/a//one.cti"}));
    factory->ClearExtraProducerPaths();
    EXPECT_EQ(Discover((root + "/a").c_str(), false), std::vector<std::string>{root + "/a/one.cti"});
}

TEST_F(Discovery, RecordsAskedForOutsideTheListAreRefused)
{
    auto factory = CTLFactory::GetInstance();
    ASSERT_EQ(factory->GetNumTLs(), 0u);
    try {
        factory->GetTLInfo(0);
        FAIL() << "no exception";
    } catch (const Varnholt::OutOfRangeException& e) {
        EXPECT_STREQ(e.what(), "Requested TLInfo does not exist.");
    }
    // A file that exists but was never listed.
    Touch(root + "/a/one.cti");
    try {
        factory->OpenTL(TLInfo(WideText(root + "/a/one.cti")));
        FAIL() << "no exception";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Requested TL is not known.");
    }
    try {
        factory->TLClosed(TLInfo(WideText(root + "/a/one.cti")));
        FAIL() << "no exception";
    } catch (const Varnholt::InvalidHandleException& e) {
        EXPECT_STREQ(e.what(), "Unknown TLInfo.");
    }
    EXPECT_EQ(g_moduleNameTable.load() != nullptr, true);
}
