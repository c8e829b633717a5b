// The GenTL call check over the fixture producer: message layout, last-error texts and codes,
// composing failures, and the close-time and clean-up guards.
#include "CheckGenTLCall.h"
#include "GenTLLibrary.h"

#include "VHLExceptions.h"
#include "WideText.h"
#include "consumer_test_support.h"
#include "fixture_control.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace GenTL;

// Each test scripts the producer's last error through the control table where it needs one, then
// passes a status of its own choosing to CheckGenTLCall, so no real producer call has to fail.
// Check runs that for the tests on message and class, and keeps the exception for inspection; the
// others use the macros and BuildOrClose directly. SetUp resets the control table and opens the
// library afresh for each test.
class CheckGenTLCallTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_handle = consumer_test::OpenProducerModule(FIXTURE_PRODUCER, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << ::dlerror();
        m_control = reinterpret_cast<FixtureControlEntry>(::dlsym(m_handle, FIXTURE_CONTROL_ENTRY))();
        m_control->Reset();
        m_library = std::make_unique<CGenTLLibrary>(WideText(FIXTURE_PRODUCER));
    }
    void TearDown() override
    {
        // The library goes before the module handle that the control table came from. GoogleTest
        // runs TearDown even after a fatal failure in SetUp, so the handle may be null here.
        m_library.reset();
        if (m_handle)
            consumer_test::CloseProducerModule(m_handle);
    }

    // Runs a failing call through the check and returns what it threw.
    template <class Lead> const Varnholt::CVHLException* Check(GC_ERROR status, Lead lead)
    {
        try {
            // lead() stands inside the check's argument, so the text is built only if the check
            // evaluates it.
            CheckGenTLCall(status, *m_library, lead(),
                           "m_d->m_library->DevGetNumDataStreams(m_d->m_hDev, &count)",
                           "CDevice::GetStreamCount");
        } catch (const Varnholt::CVHLException& e) {
            // Copying into the base class loses the derived class, so its name is kept separately
            // in m_caughtType. The returned pointer belongs to the fixture and is valid until the
            // next failing Check replaces it.
            m_caught = std::make_unique<Varnholt::CVHLException>(e);
            m_caughtType = e.GetTypeName();
            return m_caught.get();
        }
        // Null means the check threw nothing; an exception outside the CVHLException family passes
        // through to the test.
        return nullptr;
    }

    void* m_handle = nullptr;
    const FixtureControl* m_control = nullptr;
    std::unique_ptr<CGenTLLibrary> m_library;
    std::unique_ptr<Varnholt::CVHLException> m_caught;
    std::string m_caughtType;
};

TEST_F(CheckGenTLCallTest, SuccessBuildsNoLeadText)
{
    int built = 0;
    GC_ERROR status = GC_ERR_SUCCESS;
    // The comma expression counts evaluations of the lead argument: an ordinary function call
    // would evaluate it even on success and leave built at 1.
    CheckGenTLCall(status, *m_library, (++built, std::string("lead")), "call()", "F");
    EXPECT_EQ(built, 0);
}

TEST_F(CheckGenTLCallTest, MessageLayout)
{
    const std::string name = m_library->GetName();
    const char text[] = "stream engine stopped";
    struct Case {
        std::string lead;
        std::string expected;
    };
    // A non-empty lead is followed by a space and the bracketed name, so a lead that already ends
    // in a space shows two. An empty lead adds no space at all.
    const Case cases[] = {
        {"", "[" + name + "]\nstream engine stopped"},
        {"Failed retrieving stream count: ",
         "Failed retrieving stream count:  [" + name + "]\nstream engine stopped"},
        {"Failed retrieving stream count: Cam 1",
         "Failed retrieving stream count: Cam 1 [" + name + "]\nstream engine stopped"},
    };
    for (const Case& c : cases) {
        // sizeof counts the closing zero: 22 bytes for 21 characters, which must not show up in
        // the message.
        m_control->SetLastError(GC_ERR_IO, text, sizeof text, sizeof text);
        const Varnholt::CVHLException* e = Check(GC_ERR_IO, [&] { return c.lead; });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->what()), c.expected);
        EXPECT_EQ(m_caughtType, "IoException");
        EXPECT_STREQ(e->GetFunction(), "CDevice::GetStreamCount");
        // The reported file is the one where the check is written, while the function is the name
        // passed to it.
        EXPECT_NE(std::string(e->GetFile()).find("check_gentl_call_tests.cpp"), std::string::npos);
    }
}

TEST_F(CheckGenTLCallTest, LastErrorTexts)
{
    const std::string name = m_library->GetName();
    const std::string long120 = std::string(119, 'L'); // 119 characters and the zero: 120 bytes
    const std::string long40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct Case {
        const char* what;
        std::string text; // bytes the producer holds, zero included where it has one
        size_t reportedSize;
        bool getLastErrorFails;
        std::string shown;
    };
    // The text held and the size reported are set apart, so a producer can claim more or less than
    // it has. Size 10 of the 40 characters must show "0123456789", without a closing zero to stop
    // at; the explicit length 8 keeps the zero inside "abc\0def" and the one at its end.
    const Case cases[] = {
        {"120 bytes", long120 + '\0', 120, false, long120},
        {"size 10 of a longer text", long40 + '\0', 10, false, long40.substr(0, 10)},
        {"zero inside", std::string("abc\0def", 8), 8, false, "abc"},
        {"size 0", "ignored", 0, false, kNoGenTLErrorText},
        {"GCGetLastError fails", "ignored", 8, true, kNoGenTLErrorText},
        // A size beyond any message is not believed: nothing of it is allocated or read.
        {"size 1 GiB", long40 + '\0', size_t(1) << 30, false, kNoGenTLErrorText},
        {"size one above the limit", long40 + '\0', 64 * 1024 + 1, false, kNoGenTLErrorText},
    };
    for (const Case& c : cases) {
        // Without this, the GCGetLastError failure set by one case would last into the two
        // oversized ones after it, which expect the same fallback text and would then pass for the
        // wrong reason.
        m_control->Reset();
        m_control->SetLastError(GC_ERR_NO_DATA, c.text.data(), c.text.size(), c.reportedSize);
        if (c.getLastErrorFails)
            m_control->SetStatus("GCGetLastError", GC_ERR_ERROR);
        const Varnholt::CVHLException* e = Check(GC_ERR_NO_DATA, [] { return std::string("lead"); });
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(std::string(e->what()), "lead [" + name + "]\n" + c.shown) << c.what;
    }
}

TEST_F(CheckGenTLCallTest, ClassFollowsTheReportedCode)
{
    struct Case {
        GC_ERROR callStatus;
        bool reports;
        GC_ERROR reportedCode;
        const char* type;
    };
    // The code from the last error wins over the call's status: a timeout reported as
    // GC_ERR_RESOURCE_IN_USE throws ResourceInUseException. A reported success still throws, as
    // RuntimeException, and so do codes without a class of their own, such as -10001.
    const Case cases[] = {
        {GC_ERR_TIMEOUT, true, GC_ERR_TIMEOUT, "TimeoutException"},
        {GC_ERR_TIMEOUT, true, GC_ERR_RESOURCE_IN_USE, "ResourceInUseException"},
        {GC_ERR_TIMEOUT, true, GC_ERR_SUCCESS, "RuntimeException"},
        {GC_ERR_TIMEOUT, false, 0, "TimeoutException"}, // nothing reported: the call's own status
        {GC_ERR_BUFFER_TOO_SMALL, false, 0, "RuntimeException"},
        {-10001, false, 0, "RuntimeException"},
    };
    for (const Case& c : cases) {
        // The rows that report nothing rely on this to clear the last error of the row before.
        m_control->Reset();
        if (c.reports)
            m_control->SetLastError(c.reportedCode, "x", 2, 2);
        ASSERT_NE(Check(c.callStatus, [] { return std::string(); }), nullptr);
        EXPECT_EQ(m_caughtType, c.type) << c.callStatus;
    }
}

TEST_F(CheckGenTLCallTest, ComposingFailuresBecomeRuntimeErrors)
{
    const char* call = "m_d->m_library->DSClose(m_d->m_hDS)";
    try {
        GC_ERROR status = GC_ERR_ERROR;
        // The lambda is called in place, so the exception comes out while the check is composing
        // its message. What leaves is then a std::runtime_error with the call's text and the inner
        // message, and no GenTL class.
        CheckGenTLCall(status, *m_library, ([]() -> std::string { throw std::length_error("too long"); })(),
                       call, "CStream::~CStream");
        FAIL();
    } catch (const Varnholt::CVHLException&) {
        FAIL() << "the status should be lost";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("std::exception caught while processing error generated by:\n") + call +
                      "\ntoo long");
    }
    try {
        GC_ERROR status = GC_ERR_ERROR;
        // An int has no what(), so the expected message ends with the call's text.
        CheckGenTLCall(status, *m_library, ([]() -> std::string { throw 42; })(), call, "CStream::~CStream");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Unknown exception caught while processing error generated by:\n") + call);
    }
}

TEST_F(CheckGenTLCallTest, CloseTimeGuardWritesOneLine)
{
    testing::internal::CaptureStderr();
    // The real result of DSClose is overwritten, so the failure does not depend on how the
    // producer treats a null handle. The guard must swallow the exception: if it escaped, the test
    // would end here.
    GENTL_CLOSE_GUARDED({
        GC_ERROR status = m_library->DSClose(nullptr);
        status = GC_ERR_INVALID_HANDLE;
        CheckGenTLCall(status, *m_library, "Failed closing stream: ", "DSClose(m_hDS)", "CStream::~CStream");
    });
    // A thrown value that is no std::exception must be swallowed as well, and leaves only the
    // generic line.
    GENTL_CLOSE_GUARDED(throw 7);
    const std::string written = testing::internal::GetCapturedStderr();
    const std::string name = m_library->GetName();
    EXPECT_NE(written.find("check_gentl_call_tests.cpp: "), std::string::npos) << written;
    // Two spaces again: the lead's own and the one the layout adds.
    EXPECT_NE(written.find(": Failed closing stream:  [" + name + "]\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Unknown exception.\n"), std::string::npos) << written;
}

TEST_F(CheckGenTLCallTest, CleanUpClosesTheHandleAndRethrowsTheBuildFailure)
{
    int closed = 0;
    testing::internal::CaptureStderr();
    try {
        // Both steps fail here: the build throws, then the clean-up's own check throws too. The
        // caller must get the build's exception, while the clean-up's failure goes to stderr only.
        BuildOrClose([]() -> int { throw std::invalid_argument("wrapper failed"); },
                     [&] {
                         ++closed;
                         GC_ERROR status = GC_ERR_INVALID_HANDLE;
                         CheckGenTLCall(status, *m_library, "Failed closing: ", "DSClose(h)",
                                        "CDevice::OpenStream");
                     },
                     __FILE__, __LINE__);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "wrapper failed");
    }
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closed, 1);
    EXPECT_NE(written.find("Failed closing:  ["), std::string::npos) << written;
    // When the build succeeds, its value is returned and the closer is not run, so closed stays at
    // 1 from the failing case.
    EXPECT_EQ(BuildOrClose([] { return 5; }, [&] { ++closed; }, __FILE__, __LINE__), 5);
    EXPECT_EQ(closed, 1);
}

} // namespace
