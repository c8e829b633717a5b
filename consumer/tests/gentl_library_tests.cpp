// Producer loading over the fixture producer: binding, missing functions, load failures,
// initialisation failures and the close count.
#include "GenTLLibrary.h"

#include "VHLExceptions.h"
#include "consumer_test_support.h"
#include "fixture_control.h"
#include "vh_testing.h"

#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "WideText.h"

namespace {

using namespace GenTL;

// Keeps the fixture loaded and scripted for the length of a test.
class Fixture {
public:
    // Takes a reference of the fixture's own on the producer module. The loader counts references
    // per file, so the module and its counters outlive a CGenTLLibrary that a test builds and
    // destroys on the same path.
    explicit Fixture(const char* path = FIXTURE_PRODUCER) : m_handle(consumer_test::OpenProducerModule(path, RTLD_NOW | RTLD_LOCAL))
    {
        // The control table is reached through an exported entry function. If the load or the
        // lookup fails, m_control stays null, and Loaded() reports that instead of the constructor
        // throwing.
        if (m_handle) {
            auto entry = reinterpret_cast<FixtureControlEntry>(::dlsym(m_handle, FIXTURE_CONTROL_ENTRY));
            m_control = entry ? entry() : nullptr;
        }
        // The script and the call counters live in the module, which may have been used before.
        // Starting from a reset state lets a test compare InitLibCalls() with exact numbers.
        if (m_control)
            m_control->Reset();
    }
    // Gives back this object's reference. m_control came from the module and must not be used
    // after that, so tests declare the Fixture before the library: locals are destroyed in reverse
    // order and the library goes first.
    ~Fixture()
    {
        if (m_handle)
            consumer_test::CloseProducerModule(m_handle);
    }
    // Neither operator checks for null, so a test has to assert Loaded() before it dereferences
    // the fixture.
    const FixtureControl& operator*() const { return *m_control; }
    const FixtureControl* operator->() const { return m_control; }
    bool Loaded() const { return m_control != nullptr; }

private:
    void* m_handle;
    const FixtureControl* m_control = nullptr;
};

// Asks the loader whether the module is still mapped, without mapping it. A test that expects
// false must hold no Fixture on the same path at that moment, since that reference alone keeps the
// module loaded.
bool IsLoaded(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only for a module that is already resident, and null otherwise.
    void* handle = consumer_test::OpenProducerModule(path, RTLD_NOW | RTLD_NOLOAD);
    // A successful probe adds a reference of its own. Without this close, asking would keep the
    // module loaded and later probes would answer true.
    if (handle)
        consumer_test::CloseProducerModule(handle);
    return handle != nullptr;
}

std::wstring Wide(const char* path)
{
    return WideText(path);
}

// Gives each producer function a status of its own, then calls each wrapper method and expects
// that same status. A table entry bound to the wrong symbol shows up as another row's number.
TEST(GenTLLibrary, BindsAllFiftyTwoFunctions)
{
    Fixture fixture;
    ASSERT_TRUE(fixture.Loaded()) << ::dlerror();
    CGenTLLibrary library(Wide(FIXTURE_PRODUCER));
    EXPECT_EQ(library.GetName(), FIXTURE_PRODUCER);
    EXPECT_EQ(library.GetPath(), Wide(FIXTURE_PRODUCER));

    // Each row pairs the exported symbol's name with a call of the matching method. The arguments
    // are null or zero because only the returned status is compared. Both loops below walk the
    // rows in this order, which is how a row gets the same number twice.
    const std::pair<const char*, std::function<GC_ERROR()>> calls[] = {
        {"GCGetInfo", [&] { return library.GCGetInfo({}, nullptr, nullptr, nullptr); }},
        {"GCGetLastError", [&] { return library.GCGetLastError(nullptr, nullptr, nullptr); }},
        {"GCInitLib", [&] { return library.GCInitLib(); }},
        {"GCCloseLib", [&] { return library.GCCloseLib(); }},
        {"GCReadPort", [&] { return library.GCReadPort(nullptr, {}, nullptr, nullptr); }},
        {"GCWritePort", [&] { return library.GCWritePort(nullptr, {}, nullptr, nullptr); }},
        {"GCGetPortURL", [&] { return library.GCGetPortURL(nullptr, nullptr, nullptr); }},
        {"GCGetPortInfo", [&] { return library.GCGetPortInfo(nullptr, {}, nullptr, nullptr, nullptr); }},
        {"GCRegisterEvent", [&] { return library.GCRegisterEvent(nullptr, {}, nullptr); }},
        {"GCUnregisterEvent", [&] { return library.GCUnregisterEvent(nullptr, {}); }},
        {"EventGetData", [&] { return library.EventGetData(nullptr, nullptr, nullptr, {}); }},
        {"EventGetDataInfo",
         [&] { return library.EventGetDataInfo(nullptr, nullptr, {}, {}, nullptr, nullptr, nullptr); }},
        {"EventGetInfo", [&] { return library.EventGetInfo(nullptr, {}, nullptr, nullptr, nullptr); }},
        {"EventFlush", [&] { return library.EventFlush(nullptr); }},
        {"EventKill", [&] { return library.EventKill(nullptr); }},
        {"TLOpen", [&] { return library.TLOpen(nullptr); }},
        {"TLClose", [&] { return library.TLClose(nullptr); }},
        {"TLGetInfo", [&] { return library.TLGetInfo(nullptr, {}, nullptr, nullptr, nullptr); }},
        {"TLGetNumInterfaces", [&] { return library.TLGetNumInterfaces(nullptr, nullptr); }},
        {"TLGetInterfaceID", [&] { return library.TLGetInterfaceID(nullptr, {}, nullptr, nullptr); }},
        {"TLGetInterfaceInfo",
         [&] { return library.TLGetInterfaceInfo(nullptr, nullptr, {}, nullptr, nullptr, nullptr); }},
        {"TLOpenInterface", [&] { return library.TLOpenInterface(nullptr, nullptr, nullptr); }},
        {"TLUpdateInterfaceList", [&] { return library.TLUpdateInterfaceList(nullptr, nullptr, {}); }},
        {"IFClose", [&] { return library.IFClose(nullptr); }},
        {"IFGetInfo", [&] { return library.IFGetInfo(nullptr, {}, nullptr, nullptr, nullptr); }},
        {"IFGetNumDevices", [&] { return library.IFGetNumDevices(nullptr, nullptr); }},
        {"IFGetDeviceID", [&] { return library.IFGetDeviceID(nullptr, {}, nullptr, nullptr); }},
        {"IFUpdateDeviceList", [&] { return library.IFUpdateDeviceList(nullptr, nullptr, {}); }},
        {"IFGetDeviceInfo",
         [&] { return library.IFGetDeviceInfo(nullptr, nullptr, {}, nullptr, nullptr, nullptr); }},
        {"IFOpenDevice", [&] { return library.IFOpenDevice(nullptr, nullptr, {}, nullptr); }},
        {"DevGetPort", [&] { return library.DevGetPort(nullptr, nullptr); }},
        {"DevGetNumDataStreams", [&] { return library.DevGetNumDataStreams(nullptr, nullptr); }},
        {"DevGetDataStreamID", [&] { return library.DevGetDataStreamID(nullptr, {}, nullptr, nullptr); }},
        {"DevOpenDataStream", [&] { return library.DevOpenDataStream(nullptr, nullptr, nullptr); }},
        {"DevGetInfo", [&] { return library.DevGetInfo(nullptr, {}, nullptr, nullptr, nullptr); }},
        {"DevClose", [&] { return library.DevClose(nullptr); }},
        {"DSAnnounceBuffer",
         [&] { return library.DSAnnounceBuffer(nullptr, nullptr, {}, nullptr, nullptr); }},
        {"DSAllocAndAnnounceBuffer",
         [&] { return library.DSAllocAndAnnounceBuffer(nullptr, {}, nullptr, nullptr); }},
        {"DSFlushQueue", [&] { return library.DSFlushQueue(nullptr, {}); }},
        {"DSStartAcquisition", [&] { return library.DSStartAcquisition(nullptr, {}, {}); }},
        {"DSStopAcquisition", [&] { return library.DSStopAcquisition(nullptr, {}); }},
        {"DSGetInfo", [&] { return library.DSGetInfo(nullptr, {}, nullptr, nullptr, nullptr); }},
        {"DSGetBufferID", [&] { return library.DSGetBufferID(nullptr, {}, nullptr); }},
        {"DSClose", [&] { return library.DSClose(nullptr); }},
        {"DSRevokeBuffer", [&] { return library.DSRevokeBuffer(nullptr, nullptr, nullptr, nullptr); }},
        {"DSQueueBuffer", [&] { return library.DSQueueBuffer(nullptr, nullptr); }},
        {"DSGetBufferInfo",
         [&] { return library.DSGetBufferInfo(nullptr, nullptr, {}, nullptr, nullptr, nullptr); }},
        {"GCGetNumPortURLs", [&] { return library.GCGetNumPortURLs(nullptr, nullptr); }},
        {"GCGetPortURLInfo",
         [&] { return library.GCGetPortURLInfo(nullptr, {}, {}, nullptr, nullptr, nullptr); }},
        {"GCReadPortStacked", [&] { return library.GCReadPortStacked(nullptr, nullptr, nullptr); }},
        {"GCWritePortStacked", [&] { return library.GCWritePortStacked(nullptr, nullptr, nullptr); }},
        {"DSGetBufferChunkData",
         [&] { return library.DSGetBufferChunkData(nullptr, nullptr, nullptr, nullptr); }},
    };
    // Guards the table itself: a row lost in an edit would otherwise just leave one function
    // untested.
    ASSERT_EQ(std::size(calls), 52u);
    // Each function answers a status of its own: the library reaches every one through its table.
    GC_ERROR status = -20000;
    // The counter is decremented before use, so GCGetInfo gets -20001, GCGetLastError -20002 and
    // the last row -20052. A name the fixture does not accept ends the test here, before any
    // status is compared.
    for (const auto& [name, call] : calls)
        ASSERT_TRUE(fixture->SetStatus(name, --status)) << name;
    // Starting again from the same value makes the second loop produce the same sequence as the
    // first.
    status = -20000;
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), --status) << name;
    // The library is destroyed after this line and calls GCCloseLib, which is still scripted to
    // answer -20004. The reset lets that destructor run against a producer that behaves normally.
    fixture->Reset();
}

// Checks that pointers reach the producer and that its answers come back through them, which the
// status test with its null arguments cannot show.
TEST(GenTLLibrary, ForwardsArgumentsAndResults)
{
    Fixture fixture;
    ASSERT_TRUE(fixture.Loaded());
    CGenTLLibrary library(Wide(FIXTURE_PRODUCER));
    TL_HANDLE system = nullptr;
    EXPECT_EQ(library.TLOpen(&system), GC_ERR_SUCCESS);
    EXPECT_NE(system, nullptr);
    size_t size = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // On input the size tells the producer how much room the value buffer has, so it must be set
    // before the call.
    size = sizeof(size_t);
    size_t bytes = 0;
    EXPECT_EQ(library.DSGetBufferInfo(system, fixture->Buffer(), BUFFER_INFO_SIZE, &type, &bytes, &size),
              GC_ERR_SUCCESS);
    // The value and its type come back through separate pointers. Checking both, 307200 and the
    // size_t type, would reveal arguments passed in the wrong order.
    EXPECT_EQ(bytes, 640u * 480u);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
}

// A producer that cannot be closed is refused at construction. No Fixture is used here, because
// its reference would keep the module mapped and defeat the last check.
TEST(GenTLLibrary, ProducerWithoutCloseLibIsRefusedAndUnloaded)
{
    const std::string path = FIXTURE_PRODUCER_NO_CLOSELIB;
    try {
        CGenTLLibrary library(Wide(FIXTURE_PRODUCER_NO_CLOSELIB));
        // FAIL returns from the test function, so the check after the catch block runs only when
        // the constructor threw.
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to retrieve function pointers for " + path + " Producer.");
    }
    // A constructor that throws gets no destructor call, so the constructor itself has to unload
    // the module on this path.
    EXPECT_FALSE(IsLoaded(path));
}

// Functions that a producer of the older interface does not export are tolerated, unlike
// GCCloseLib. The library answers for them itself instead of calling through an empty table entry.
TEST(GenTLLibrary, OlderProducerLoadsAndItsMissingFunctionsAnswerNotImplemented)
{
    Fixture fixture(FIXTURE_PRODUCER_V1_0);
    ASSERT_TRUE(fixture.Loaded());
    CGenTLLibrary library(Wide(FIXTURE_PRODUCER_V1_0));
    // A value the call has no reason to write: finding 7 afterwards shows that the missing
    // function left the output parameter alone.
    uint32_t count = 7;
    EXPECT_EQ(library.GCGetNumPortURLs(nullptr, &count), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(library.GCGetPortURLInfo(nullptr, 0, URL_INFO_URL, nullptr, nullptr, nullptr),
              GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(library.GCReadPortStacked(nullptr, nullptr, nullptr), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(library.GCWritePortStacked(nullptr, nullptr, nullptr), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(library.DSGetBufferChunkData(nullptr, nullptr, nullptr, nullptr), GC_ERR_NOT_IMPLEMENTED);
    // A function the older producer does export still gets through, so the answers above concern
    // single functions and not the whole library.
    EXPECT_EQ(library.TLClose(nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(fixture->InitLibCalls(), 1u);
}

TEST(GenTLLibrary, FilesThatAreNoProducerGiveTheLoadersText)
{
    vhtest::ScopedTempDir dir("t17gentl");
    const std::string text = (dir.path() / "text.cti").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded. Its 225 bytes exceed a 64-bit ELF header, which makes the loader judge the
    // header instead of reporting a file that is too short.
    std::ofstream(text) << std::string(4, '\n') << std::string(200, '#') << "\nnot a shared object\n";
    const std::string missing = (dir.path() / "missing.cti").string();
    for (const std::string& path : {text, missing}) {
        try {
            CGenTLLibrary library(WideText(path));
            FAIL() << path;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // Only this lead is the library's own text. It is compared as a prefix, because what
            // follows is worded by the loader.
            const std::string lead = "Error loading " + path + ".\n";
            ASSERT_EQ(what.compare(0, lead.size(), lead), 0) << what;
            EXPECT_GT(what.size(), lead.size()) << "the loader's text follows";
            // These phrases belong to the platform's dynamic loader. They tell the two causes
            // apart: a file that exists but is no module, and a path with nothing behind it.
            EXPECT_NE(what.find(path == text ? "invalid ELF header" : "No such file"), std::string::npos)
                << what;
        }
    }
}

// Covers a GCInitLib that returns an error, once with a usable GCGetLastError and once with that
// call failing too. In the first case the exception is a TimeoutException although GCInitLib
// answered GC_ERR_RESOURCE_IN_USE; in the second that status decides the class.
TEST(GenTLLibrary, InitialisationFailures)
{
    const std::string name = FIXTURE_PRODUCER;
    struct Case {
        bool lastErrorFails;
        std::string expectedText;
    };
    const Case cases[] = {
        {false, "producer says no"},
        {true, "No error information available from Producer or error calling GCGetLastError().\n"},
    };
    for (const Case& c : cases) {
        {
            // The fixture lives in an inner block so that its reference is gone before IsLoaded is
            // asked below. What is left then could only be held by the failed library.
            Fixture fixture;
            ASSERT_TRUE(fixture.Loaded());
            fixture->SetStatus("GCInitLib", GC_ERR_RESOURCE_IN_USE);
            const char text[] = "producer says no";
            // Both sizes count the terminating zero, 17 bytes for this text.
            fixture->SetLastError(GC_ERR_TIMEOUT, text, sizeof text, sizeof text);
            if (c.lastErrorFails)
                fixture->SetStatus("GCGetLastError", GC_ERR_ERROR);
            try {
                CGenTLLibrary library(Wide(FIXTURE_PRODUCER));
                // ADD_FAILURE records the failure and carries on, so the remaining case still
                // runs.
                ADD_FAILURE() << "initialised";
            } catch (const Varnholt::CVHLException& e) {
                EXPECT_EQ(std::string(e.what()), "Failed initialising GenTL Transport Layer: " + name + " [" +
                                                     name + "]\n" + c.expectedText);
                EXPECT_STREQ(e.GetFunction(), "CGenTLLibrary::CGenTLLibrary");
                // The class follows the code GCGetLastError reports, else the call's own status.
                EXPECT_STREQ(e.GetTypeName(),
                             c.lastErrorFails ? "ResourceInUseException" : "TimeoutException");
            }
            // GCInitLib is tried once and not repeated. Since it failed, there is nothing to
            // close, and GCCloseLib must not be called.
            EXPECT_EQ(fixture->InitLibCalls(), 1u);
            EXPECT_EQ(fixture->CloseLibCalls(), 0u);
        }
        EXPECT_FALSE(IsLoaded(name)) << "the failed library kept the module loaded";
    }
}

// A producer's own exception type escaping GCInitLib reaches the caller as a std::runtime_error of its
// text, after the module is unloaded: nothing of the exception is read from the module then. The copy
// is never loaded by the test, so the failed library unloads it for real.
TEST(GenTLLibrary, AnExceptionOfTheProducersOwnTypeFromInitialisationBecomesText)
{
    vhtest::ScopedTempDir dir("t17gentl");
    // An exception derived from the standard one keeps its own text, while a type without a known
    // base can only be reported as unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"std", "fixture initialisation failed"},
        {"plain", "Unknown exception."},
    };
    for (const auto& [kind, text] : cases) {
        // Each kind gets its own copy in its own directory. The loader treats a different file as
        // a different module, so neither case meets state left by the other.
        const std::filesystem::path target = dir.path() / kind / "producer.cti";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(FIXTURE_PRODUCER, target);
        // The fixture finds its instruction in a file beside the module, such as
        // std/producer.cti.throw. It must be written before the load, because GCInitLib runs
        // inside the constructor.
        std::ofstream(target.string() + ".throw") << kind;
        try {
            CGenTLLibrary library(WideText(target.string()));
            ADD_FAILURE() << kind << ": initialised";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(text) + " [" + target.string() + "]") << kind;
        }
        EXPECT_FALSE(IsLoaded(target.string())) << kind;
    }
}

// Two libraries on one path share a single mapped module and therefore its counters, so the counts
// add up over both objects: two initialisations, then one close for each object destroyed.
TEST(GenTLLibrary, EachObjectInitialisesAndClosesOnce)
{
    Fixture fixture;
    ASSERT_TRUE(fixture.Loaded());
    // Pointers let the test choose when each object dies. The fixture's own reference keeps the
    // counters readable after the second one is gone.
    auto first = std::make_unique<CGenTLLibrary>(Wide(FIXTURE_PRODUCER));
    auto second = std::make_unique<CGenTLLibrary>(Wide(FIXTURE_PRODUCER));
    EXPECT_EQ(fixture->InitLibCalls(), 2u);
    first.reset();
    EXPECT_EQ(fixture->CloseLibCalls(), 1u);
    second.reset();
    EXPECT_EQ(fixture->CloseLibCalls(), 2u);
}

// The ordinary way out: with no other reference held, the destructor's unload is the last one and
// the module leaves the process.
TEST(GenTLLibrary, UnloadsWhenDestroyed)
{
    {
        CGenTLLibrary library(Wide(FIXTURE_PRODUCER));
        EXPECT_TRUE(IsLoaded(FIXTURE_PRODUCER));
    }
    EXPECT_FALSE(IsLoaded(FIXTURE_PRODUCER));
}

// Threads load, use and unload copies of the producer of their own at once, so that a copy is often
// mapped where another one was just unloaded; the last reference of some goes on another thread.
// Each object initialises and closes its copy once, and every copy is unloaded at the end (a race
// detector sees each load ordered after the unloads before it).
TEST(GenTLLibrary, ProducersLoadAndUnloadOnSeveralThreadsAtOnce)
{
    vhtest::ScopedTempDir dir("t17gentl");
    constexpr int kThreads = 4, kRounds = 25;
    std::vector<std::string> paths;
    // The copies and their paths are complete before a thread starts. Afterwards the vector is
    // only read, so the threads need no lock for it.
    for (int i = 0; i < kThreads; ++i) {
        const std::filesystem::path target = dir.path() / std::to_string(i) / "producer.cti";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(FIXTURE_PRODUCER, target);
        paths.push_back(target.string());
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread stays with its own file, so within one path a load follows the
                // unload of the round before. The overlap in time is between different copies.
                auto library = std::make_shared<CGenTLLibrary>(Wide(paths[i].c_str()));
                char id[256] = {};
                size_t size = sizeof id;
                INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
                // The comparison adds 0 or 1 to the atomic counter, and the main thread asserts on
                // the sum once the workers have finished.
                failures += library->GCGetInfo(TL_INFO_ID, &type, id, &size) != GC_ERR_SUCCESS;
                // True in rounds 0, 3 and so on to 24, nine of the 25. The pointer is moved into
                // the helper thread, which makes its reset the last release. Joining at once
                // finishes the unload before the next round loads the same file.
                if (round % 3 == 0) // the last reference goes on a thread of its own
                    std::thread([held = std::move(library)]() mutable { held.reset(); }).join();
            }
        });
    // The workers use paths and failures by reference, so they must end before either is read for
    // the result or destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    for (const std::string& path : paths)
        EXPECT_FALSE(IsLoaded(path)) << path;
}

TEST(GenTLLibrary, PathsOutsideAsciiLoadAndKeepTheirBytesInTheName)
{
    vhtest::ScopedTempDir dir("t17gentl");
    // The second folder name cannot be decoded as UTF-8, yet it is a valid file name on Linux,
    // where names are plain bytes.
    for (const std::string folder : {"\xE4\xB8\xAD", "caf\xE9"}) { // U+4E2D, and a byte that is not UTF-8
        const std::filesystem::path target = dir.path() / folder / "producer.cti";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(FIXTURE_PRODUCER, target);
        const std::wstring wide = WideText(target.string());
        CGenTLLibrary library(wide);
        // The narrow name has to equal the original bytes even after the path went through wide
        // characters, so the conversion must be reversible for the undecodable byte as well.
        EXPECT_EQ(library.GetName(), target.string());
        EXPECT_EQ(library.GetPath(), wide);
    }
}

} // namespace
