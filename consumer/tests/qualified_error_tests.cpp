// Qualified errors, the report helper and the process-wide reporter.
#include "ReportError.h"

#include <Base/GCBase.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "ExceptionSource.h"

namespace {

TEST(QualifiedError, ConstructorsAndToString)
{
    struct Case {
        CQualifiedError error;
        const char* severity;
        const char* source;
        const char* message;
        const char* details;
    };
    // The type of the third argument picks the constructor: a severity leaves the source empty,
    // while a string is taken as the source and leaves the severity at Information. The value 7
    // names no severity and must still give a printable text.
    const Case cases[] = {
        {CQualifiedError("m", "d", ErrorSeverity::Warning, "s"), "Warning", "s", "m", "d"},
        {CQualifiedError("m", "d", ErrorSeverity::Error), "Error", "", "m", "d"},
        {CQualifiedError("m", ErrorSeverity::Information), "Information", "", "m", ""},
        {CQualifiedError("m", "d", std::string("s")), "Information", "s", "m", "d"},
        {CQualifiedError(), "Information", "", "", ""},
        {CQualifiedError("m", "d", static_cast<ErrorSeverity>(7), "s"), "Invalid severity", "s", "m", "d"},
    };
    for (const Case& c : cases) {
        // The expected text borrows the record's own time stamp, because that part differs on
        // every run. Empty fields keep their separators, so a missing source still leaves " -  - "
        // in the line.
        EXPECT_EQ(c.error.ToString(), std::string(c.severity) + " - " + c.source + " - " +
                                          c.error.GetTimestamp() + " - " + c.message + " - " + c.details);
        EXPECT_EQ(c.error.GetSource(), c.source);
    }
    CQualifiedError e("m", ErrorSeverity::Error);
    e.SetSource("FG|dev");
    EXPECT_EQ(e.GetSource(), "FG|dev");
}

TEST(QualifiedError, ComparisonIgnoresTheTimeStamp)
{
    const CQualifiedError a("m", "d", ErrorSeverity::Error, "s");
    // Stamps resolve milliseconds, so the pause makes the two records carry different ones.
    // Without it they could compare equal merely because their stamps match.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const CQualifiedError b("m", "d", ErrorSeverity::Error, "s");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Each of the next four records differs from a in one field, so a comparison that leaves a
    // field out fails on that field's line.
    EXPECT_TRUE(a != CQualifiedError("m", "d", ErrorSeverity::Warning, "s"));
    EXPECT_TRUE(a != CQualifiedError("m", "x", ErrorSeverity::Error, "s"));
    EXPECT_TRUE(a != CQualifiedError("x", "d", ErrorSeverity::Error, "s"));
    EXPECT_TRUE(a != CQualifiedError("m", "d", ErrorSeverity::Error, "x"));
    // By now a is at least 3 ms old, so a copy that took a fresh stamp instead of carrying the old
    // one over would show.
    const CQualifiedError copy = a;
    EXPECT_EQ(copy.GetTimestamp(), a.GetTimestamp());
}

// The UTC wall clock of Python, an outside judge, as seconds since the epoch.
double PythonUtcNow()
{
    FILE* pipe = ::popen("/usr/bin/python3 -c 'import datetime; "
                         "print(datetime.datetime.now(datetime.timezone.utc).timestamp())'",
                         "r");
    // Failure is reported as -1, which no present-day clock reading can equal; the caller asserts
    // a positive value.
    if (!pipe)
        return -1;
    double seconds = -1;
    // popen succeeds as soon as the shell starts, so a missing interpreter shows up here, as
    // output with no number to convert.
    if (std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    ::pclose(pipe);
    return seconds;
}

// Seconds since the epoch that a time stamp names; -1 when it is not of the time-stamp form.
double StampSeconds(const std::string& stamp)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = -1, end = 0;
    // %n stores the number of characters read and is not counted in the result, hence 7 for eight
    // pointers. The part up to the last colon has 20 characters, so ":7" makes 21 and passes,
    // while ":007" also reads as 7 but makes 23 and is refused.
    if (std::sscanf(stamp.c_str(), "%4d/%2d/%2d %2d:%2d:%2d:%3d%n", &year, &month, &day, &hour, &minute,
                    &second, &millis, &end) != 7 ||
        size_t(end) != stamp.size() || stamp.size() != 20 + std::to_string(millis).size())
        return -1; // fields of fixed width, milliseconds without leading zeros
    std::tm utc{};
    // A tm counts years from 1900 and months from 0, so 2024/03 becomes 124 and 2.
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC; mktime would shift them by the local time zone and hide the
    // very error the callers look for.
    return double(::timegm(&utc)) + millis / 1000.0;
}

TEST(QualifiedError, TimeStampIsUtcToTheMillisecond)
{
    // Python reads its clock between our two records, however long it takes to start.
    const std::string before = CQualifiedError("m", ErrorSeverity::Error).GetTimestamp();
    const double python = PythonUtcNow();
    const std::string after = CQualifiedError("m", ErrorSeverity::Error).GetTimestamp();
    ASSERT_GT(python, 0);
    const double first = StampSeconds(before);
    const double last = StampSeconds(after);
    ASSERT_GT(first, 0) << before;
    ASSERT_GT(last, 0) << after;
    // The stamps hold whole milliseconds and Python's reading is finer, so the bounds need slack.
    // A Python time of 10.0009 s followed at once by a stamp cut to 10.000 s would otherwise fail
    // the upper bound.
    EXPECT_GE(python, first - 0.002) << before << " / " << after;
    EXPECT_LE(python, last + 0.002) << before << " / " << after;
    // Two stamps lying hours apart would satisfy both bounds above, so this keeps the bracket
    // narrow enough to mean something.
    EXPECT_LT(last - first, 60.0) << before << " / " << after;
}

TEST(QualifiedError, MillisecondsBelowTenAreOneDigit)
{
    // A record taken between two clock readings that both lie 0 to 9 ms after the same full second.
    for (int attempt = 0; attempt < 20000; ++attempt) {
        timespec before{}, after{};
        ::clock_gettime(CLOCK_REALTIME, &before);
        // Starting below 9 ms leaves at least one millisecond to take the record before the count
        // reaches two digits.
        if (before.tv_nsec >= 9000000) {
            // Naps of 300 microseconds are short against the 9 ms window, and 20000 of them last
            // at least 6 seconds, so several full seconds come by.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            continue;
        }
        const std::string stamp = CQualifiedError::Timestamp();
        ::clock_gettime(CLOCK_REALTIME, &after);
        // If the second reading has left the window, the stamp may rightly have two or three
        // digits, so this attempt proves nothing and is dropped.
        if (after.tv_sec != before.tv_sec || after.tv_nsec >= 10000000)
            continue;
        ASSERT_GE(stamp.size(), 2u);
        // With one digit the colon stands next to last, as in ":05:7"; a padded ":05:007" would
        // have a zero there.
        EXPECT_EQ(stamp[stamp.size() - 2], ':') << stamp;
        // The two readings bracket the digit: 3400000 ns before and 4100000 ns after allow 3 or 4.
        EXPECT_GE(stamp.back(), char('0' + before.tv_nsec / 1000000)) << stamp;
        EXPECT_LE(stamp.back(), char('0' + after.tv_nsec / 1000000)) << stamp;
        // Exact comparison of doubles holds here because StampSeconds forms its sum in the same
        // way, whole seconds plus milliseconds divided by 1000.0.
        EXPECT_EQ(StampSeconds(stamp), double(before.tv_sec) + (stamp.back() - '0') / 1000.0) << stamp;
        return;
    }
    FAIL() << "no moment just after a full second was met";
}

TEST(QualifiedError, ReportHelperQualifiesEveryKindOfException)
{
    struct Case {
        std::function<void()> raise;
        std::string message;
        std::string details;
        ErrorSeverity severity;
    };
    // An exception that is already qualified keeps its own message, details and severity. The
    // others get the site's message with their own text as details, and a thrown int, which has no
    // text, gets the fallback.
    const Case cases[] = {
        {[] { throw CQualifiedError("own", "own details", ErrorSeverity::Warning, "src"); }, "own",
         "own details", ErrorSeverity::Warning},
        {[] { throw std::runtime_error("broken"); }, "Site failed", "broken", ErrorSeverity::Error},
        {[] { VHL_THROW(TimeoutException, "too slow"); }, "Site failed", "too slow", ErrorSeverity::Error},
        {[] { throw GenICam::GenericException("Feature not present", __FILE__, __LINE__); }, "Site failed",
         "Feature not present", ErrorSeverity::Error},
        {[] { throw 42; }, "Site failed", "Unknown Error.", ErrorSeverity::Error},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
        } catch (...) {
            // The helper is handed no exception and has to read the one being handled, so it must
            // be called inside the catch block.
            const CQualifiedError e = QualifyCurrentException("Site failed", "Unknown Error.", "site");
            EXPECT_EQ(e.GetMessage(), c.message);
            EXPECT_EQ(e.GetDetails(), c.details);
            EXPECT_EQ(e.GetSeverity(), c.severity);
        }
    }
}

// Collect is a free function with no context argument, so what it gathers has to live outside the
// test.
std::vector<CQualifiedError> g_reported;
void Collect(const CQualifiedError& error)
{
    g_reported.push_back(error);
}

TEST(QualifiedError, ReporterStartsOnStandardErrorAndNullIsNeverCalled)
{
    const ReportErrorFunction saved = g_reportError;
    ASSERT_NE(saved, nullptr);
    // The process's reporter is given back however the test ends, and the collection starts empty
    // on every run of it (a repeated run follows the first in the same process).
    struct Restore {
        ReportErrorFunction saved;
        ~Restore() { g_reportError = saved; }
    } restore{saved};
    g_reported.clear();
    testing::internal::CaptureStderr();
    ReportQualifiedError(CQualifiedError("m", "d", ErrorSeverity::Error, "s"));
    const std::string written = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(written.rfind("Error - s - ", 0), 0u) << written;
    // The searched tail " - m - d\n" is 9 characters long, so a distance of 9 from the end means
    // that the text finishes with it.
    EXPECT_EQ(written.size() - written.find(" - m - d\n"), 9u) << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line: " << written;

    g_reportError = &Collect;
    ReportQualifiedError(CQualifiedError("x", ErrorSeverity::Warning));
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0].GetMessage(), "x");
    // With no reporter set the call must simply return; the count below stays at the 1 left by
    // "x".
    g_reportError = nullptr;
    ReportQualifiedError(CQualifiedError("y", ErrorSeverity::Warning));
    g_reportError = saved;
    EXPECT_EQ(g_reported.size(), 1u);
}

} // namespace
