// Run-time trace binding: stubs without a library, the real library, stand-ins with faults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vh_registry.h"
#include "vh_testing.h"
#include "vhl_trace.h"
#include "vhl_trace_testing.h"
#include "vhl_width.h"

namespace {

namespace fs = std::filesystem;

// The trace libraries of this build's width.
constexpr const char* kTraceLibrary = VHL_LIBRARY_NAME("vhtl");
constexpr const char* kServerLibrary = VHL_LIBRARY_NAME("vhts");

// The test program, the trace library and the stand-ins are all built into one folder.
std::string binDirectory()
{
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

bool isLoaded(const std::string& fileName)
{
    void* module = dlopen((binDirectory() + "/" + fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr)
        return false;
    dlclose(module);
    return true;
}

void expectStubs()
{
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceGetApiVersion)(), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceOpen)(), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceClose)(), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceF)("%d", 1), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceTimestampF)(5, "%d", 1), 0u);
    char* path = nullptr;
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceSave)("name", &path), 0u);
    EXPECT_EQ(path, nullptr);
    VHL_TRACE_ENTRY(VH_TraceFree)(nullptr);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceIsEnabled)(), 0);
    EXPECT_STREQ(VHL_TRACE_ENTRY(VH_TraceErrorToString)(5), "");
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceServerStart)(), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceServerStop)(), 0u);
}

using vhtest::readFile;

class TraceBinding : public ::testing::Test {
protected:
    void TearDown() override
    {
        VHL_TraceServerUnbind();
        VHL_TraceUnbind();
        VHL_TraceBindSearchOverride(nullptr, nullptr, nullptr);
    }
    // Looks only in the build folder, for the named files.
    void use(const char* trace, const char* server = "libvhts-absent.so")
    {
        VHL_TraceBindSearchOverride(binDirectory().c_str(), trace, server);
    }

    vhtest::ScopedRegistry registry_;
    vhtest::ScopedTempDir tmp_{"vhtracebind"};
    vhtest::ScopedEnv tmpdir_{"TMPDIR", tmp_.str()}; // where an unloaded trace library would autosave
};

TEST_F(TraceBinding, WithoutTheLibraryEveryEntryIsAStubAndTheNextBindTriesAgain)
{
    expectStubs(); // before any bind
    use("libvhtl-absent.so");
    EXPECT_EQ(VHL_TraceBind(), 0);
    expectStubs();
    EXPECT_EQ(VHL_TraceBind(), 0);
    // The library turns up: the next bind loads it.
    use(kTraceLibrary);
    EXPECT_EQ(VHL_TraceBind(), 1);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceGetApiVersion)(), 0x10000u);
}

TEST_F(TraceBinding, DefaultNamesAreTheLinuxLibraryFiles)
{
    EXPECT_STREQ(VHL_TraceLibraryName(), kTraceLibrary);
    EXPECT_STREQ(VHL_TraceServerLibraryName(), kServerLibrary);
}

TEST_F(TraceBinding, TheLibraryBesideTheCallerIsBoundAndUnboundAgain)
{
    // No override: the usual names, looked up beside this program first.
    ASSERT_EQ(VHL_TraceBind(), 1);
    EXPECT_TRUE(isLoaded(kTraceLibrary));
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceGetApiVersion)(), 0x10000u);
    EXPECT_STREQ(VHL_TRACE_ENTRY(VH_TraceErrorToString)(5), "VH_TraceNotInitialised");
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceF)("before open"), 5u);

    ASSERT_EQ(VHL_TRACE_ENTRY(VH_TraceOpen)(), 0u); // settings from the test's own registry: disabled
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceIsEnabled)(), 0);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceClose)(), 0u);

    VHL_TraceUnbind();
    EXPECT_FALSE(isLoaded(kTraceLibrary));
    expectStubs();
}

TEST_F(TraceBinding, TooOldAVersionStaysOnTheStubsAndIsNotLoadedAgain)
{
    use("libvhtl_fake_old.so");
    ASSERT_EQ(VHL_TraceBind(), 1);
    EXPECT_TRUE(isLoaded("libvhtl_fake_old.so"));
    expectStubs();
    void* fake = dlopen((binDirectory() + "/libvhtl_fake_old.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(fake, nullptr);
    const int* versionCalls = static_cast<const int*>(dlsym(fake, "g_fakeVersionCalls"));
    ASSERT_NE(versionCalls, nullptr);
    EXPECT_EQ(*versionCalls, 1);
    EXPECT_EQ(VHL_TraceBind(), 1);
    EXPECT_EQ(*versionCalls, 1);
    dlclose(fake);
}

TEST_F(TraceBinding, ALibraryWithoutAVersionIsBoundOnStubs)
{
    use("libvhtl_fake_noversion.so");
    ASSERT_EQ(VHL_TraceBind(), 1);
    EXPECT_TRUE(isLoaded("libvhtl_fake_noversion.so"));
    expectStubs(); // the version entry included: never left empty
}

TEST_F(TraceBinding, AMissingExportUnloadsTheLibrary)
{
    use("libvhtl_fake_nofree.so");
    EXPECT_EQ(VHL_TraceBind(), 0);
    EXPECT_FALSE(isLoaded("libvhtl_fake_nofree.so"));
    expectStubs();
}

TEST_F(TraceBinding, ServerLibraryIsBoundOnlyWithBothFunctions)
{
    const std::string log = tmp_.str() + "/server.log";
    vhtest::ScopedEnv env("VH_FAKE_SERVER_LOG", log);

    use("libvhtl-absent.so", "libvhts-absent.so");
    EXPECT_EQ(VHL_TraceServerBind(), 0);

    use("libvhtl-absent.so", "libvhts_fake_nostop.so");
    EXPECT_EQ(VHL_TraceServerBind(), 0);
    EXPECT_FALSE(isLoaded("libvhts_fake_nostop.so"));
    expectStubs();

    use("libvhtl-absent.so", "libvhts_fake.so");
    ASSERT_EQ(VHL_TraceServerBind(), 1);
    EXPECT_EQ(VHL_TraceServerBind(), 1);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceServerStart)(), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceServerStop)(), 0u);
    EXPECT_EQ(readFile(log), "start\nstop\n");
    VHL_TraceServerUnbind();
    EXPECT_FALSE(isLoaded("libvhts_fake.so"));
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceServerStop)(), 0u);
    EXPECT_EQ(readFile(log), "start\nstop\n");
}

TEST_F(TraceBinding, AcquireWithoutTheLibraryCountsAndReleaseCallsTheStubs)
{
    use("libvhtl-absent.so");
    int32_t counter = 0;
    EXPECT_EQ(VHL_TraceAcquire(&counter), 0);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(VHL_TraceAcquire(&counter), 0);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(VHL_TraceRelease(&counter), 0);
    EXPECT_EQ(VHL_TraceRelease(&counter), 0);
    EXPECT_EQ(counter, 0);
    expectStubs();
    EXPECT_EQ(VHL_TraceAcquire(nullptr), 8);
    EXPECT_EQ(VHL_TraceRelease(nullptr), 8);
}

TEST_F(TraceBinding, AcquireOpensTracingOnceAndTheLastReleaseStopsAndUnbinds)
{
    const std::string log = tmp_.str() + "/server.log";
    vhtest::ScopedEnv env("VH_FAKE_SERVER_LOG", log);
    // Tracing enabled in the user's settings (the test's own registry).
    auto key = vhreg::Key::create(vhreg::Hive::CurrentUser, "SOFTWARE\\Varnholt\\VHTrace");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setDword("LogEnabled", 1), vhreg::Status::Ok);
    use(kTraceLibrary, "libvhts_fake.so");
    int32_t counter = 0;
    ASSERT_EQ(VHL_TraceAcquire(&counter), 0);
    ASSERT_EQ(VHL_TraceAcquire(&counter), 0);
    EXPECT_EQ(counter, 2);
    EXPECT_TRUE(isLoaded(kTraceLibrary));
    EXPECT_TRUE(isLoaded("libvhts_fake.so"));
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceGetApiVersion)(), 0x10000u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceIsEnabled)(), 1);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceF)("Handle %d : %s", 1, "bound"), 0u);
    // Opened once: one close ends it.
    EXPECT_EQ(VHL_TraceRelease(&counter), 0);
    EXPECT_TRUE(isLoaded(kTraceLibrary));
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceClose)(), 0u);
    EXPECT_EQ(VHL_TRACE_ENTRY(VH_TraceClose)(), 5u);
    ASSERT_EQ(VHL_TRACE_ENTRY(VH_TraceOpen)(), 0u); // balance the close above for the release
    EXPECT_EQ(VHL_TraceRelease(&counter), 0);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(readFile(log), "stop\n");
    EXPECT_FALSE(isLoaded(kTraceLibrary));
    EXPECT_FALSE(isLoaded("libvhts_fake.so"));
    expectStubs();
}

TEST_F(TraceBinding, AFailingOpenUnbindsBothLibraries)
{
    use("libvhtl_fake_failopen.so", "libvhts_fake.so");
    EXPECT_EQ(VHL_TraceInit(), 8);
    EXPECT_FALSE(isLoaded("libvhtl_fake_failopen.so"));
    EXPECT_FALSE(isLoaded("libvhts_fake.so"));
    expectStubs();
    int32_t counter = 0;
    EXPECT_EQ(VHL_TraceAcquire(&counter), 8);
    EXPECT_EQ(counter, 0);
}

// Runs this test program again, only the named test, with the given environment changes
// and working folder; answers the exit status.
int runSelf(const std::string& test, const std::string& workDir, const std::string& libraryPath)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(workDir.c_str()) != 0)
            _exit(125);
        setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        setenv("VH_TRACEBIND_CHILD", "1", 1);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string filter = "--gtest_filter=" + test;
        execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TraceBindingSearch, TheCurrentDirectoryIsNeverSearched)
{
    if (std::getenv("VH_TRACEBIND_CHILD") != nullptr) {
        // In the child: the library is only in the current directory and on absolute paths
        // named by the parent. 10 + the answer of the bind.
        vhtest::ScopedTempDir empty("vhtracebind-empty");
        VHL_TraceBindSearchOverride(empty.str().c_str(), "libvhtl_search_probe.so", nullptr);
        _exit(10 + VHL_TraceBind());
    }
    vhtest::ScopedTempDir cwd("vhtracebind-cwd");
    vhtest::ScopedTempDir onPath("vhtracebind-path");
    const fs::path fake = fs::path(binDirectory()) / "libvhtl_fake_old.so";
    fs::copy_file(fake, cwd.path() / "libvhtl_search_probe.so");
    fs::copy_file(fake, onPath.path() / "libvhtl_search_probe.so");
    const std::string self = "TraceBindingSearch.TheCurrentDirectoryIsNeverSearched";
    // Search paths that mean the current directory find nothing...
    for (const std::string& path : {std::string(":"), std::string("."), std::string("relative/dir")})
        EXPECT_EQ(runSelf(self, cwd.str(), path), 10) << "LD_LIBRARY_PATH=" << path;
    // ...even beside an absolute entry that does not hold it; an absolute entry that does is used.
    EXPECT_EQ(runSelf(self, cwd.str(), ":" + cwd.str() + "/none"), 10);
    EXPECT_EQ(runSelf(self, cwd.str(), onPath.str()), 11);
    EXPECT_EQ(runSelf(self, cwd.str(), ".:" + onPath.str()), 11);
}

} // namespace
