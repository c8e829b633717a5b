// Names a GenICam exception that escapes a test body: its kind, description and source.
//
// The run time's exceptions are not std::exceptions, so GoogleTest reports an escaped one only as
// "Unknown C++ exception thrown in the test body". GoogleTest records that failure from inside its
// catch clause, so the exception is still the current one when the listener below hears of the
// failure: it rethrows it once to read what it says. Linked as an object into every program whose
// tests call the run time, it registers itself before main runs.
#include <Base/GCBase.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

namespace {

class GenICamExceptionReport : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed())
            return;
        const std::exception_ptr current = std::current_exception();
        if (!current)
            return;
        try {
            std::rethrow_exception(current);
        } catch (const GenICam::GenericException& e) {
            std::printf("The exception is a GenICam %s: \"%s\" (thrown at %s:%u)\n", e.GetExceptionName(),
                        e.GetDescription(), e.GetSourceFileName(), e.GetSourceLine());
            std::fflush(stdout);
        } catch (...) {
            // Any other kind GoogleTest has described already, or cannot be named here.
        }
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new GenICamExceptionReport); // owned by GoogleTest
    return true;
}();

} // namespace
