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
    const Case cases[] = {
        {CQualifiedError("m", "d", ErrorSeverity::Warning, "s"), "Warning", "s", "m", "d"},
        {CQualifiedError("m", "d", ErrorSeverity::Error), "Error", "", "m", "d"},
        {CQualifiedError("m", ErrorSeverity::Information), "Information", "", "m", ""},
        {CQualifiedError("m", "d", std::string("s")), "Information", "s", "m", "d"},
        {CQualifiedError(), "Information", "", "", ""},
        {CQualifiedError("m", "d", static_cast<ErrorSeverity>(7), "s"), "Invalid severity", "s", "m", "d"},
    };
    for (const Case& c : cases) {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const CQualifiedError b("m", "d", ErrorSeverity::Error, "s");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != CQualifiedError("m", "d", ErrorSeverity::Warning, "s"));
    EXPECT_TRUE(a != CQualifiedError("m", "x", ErrorSeverity::Error, "s"));
    EXPECT_TRUE(a != CQualifiedError("x", "d", ErrorSeverity::Error, "s"));
    EXPECT_TRUE(a != CQualifiedError("m", "d", ErrorSeverity::Error, "x"));
    const CQualifiedError copy = a;
    EXPECT_EQ(copy.GetTimestamp(), a.GetTimestamp());
}

// The UTC wall clock of Python, an outside judge, as seconds since the epoch.
double PythonUtcNow()
{
    FILE* pipe = ::popen("/usr/bin/python3 -c 'import datetime; "
                         "print(datetime.datetime.now(datetime.timezone.utc).timestamp())'",
                         "r");
    if (!pipe)
        return -1;
    double seconds = -1;
    if (std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    ::pclose(pipe);
    return seconds;
}

TEST(QualifiedError, TimeStampIsUtcToTheMillisecond)
{
    const std::string stamp = CQualifiedError("m", ErrorSeverity::Error).GetTimestamp();
    const double python = PythonUtcNow();
    ASSERT_GT(python, 0);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = -1, end = 0;
    ASSERT_EQ(std::sscanf(stamp.c_str(), "%4d/%2d/%2d %2d:%2d:%2d:%3d%n", &year, &month, &day, &hour, &minute,
                          &second, &millis, &end),
              7)
        << stamp;
    EXPECT_EQ(size_t(end), stamp.size()) << stamp;
    EXPECT_EQ(stamp.size(), 20 + std::to_string(millis).size()) << "fields of fixed width: " << stamp;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const double ours = double(::timegm(&utc)) + millis / 1000.0;
    EXPECT_NEAR(ours, python, 1.0) << stamp;
    // Milliseconds carry no leading zeros.
    EXPECT_EQ(stamp.substr(stamp.rfind(':') + 1), std::to_string(millis)) << stamp;
}

TEST(QualifiedError, MillisecondsBelowTenAreOneDigit)
{
    // Wait for a moment 0 to 9 ms after a full second, then take a record.
    std::string stamp;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_nsec >= 2000000 && now.tv_nsec < 7000000) {
            stamp = CQualifiedError::Timestamp();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ASSERT_FALSE(stamp.empty());
    ASSERT_GE(stamp.size(), 5u);
    EXPECT_EQ(stamp[stamp.size() - 2], ':') << stamp;
    EXPECT_TRUE(stamp.back() >= '2' && stamp.back() <= '9') << stamp;
}

TEST(QualifiedError, ReportHelperQualifiesEveryKindOfException)
{
    struct Case {
        std::function<void()> raise;
        std::string message;
        std::string details;
        ErrorSeverity severity;
    };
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
            const CQualifiedError e = QualifyCurrentException("Site failed", "Unknown Error.", "site");
            EXPECT_EQ(e.GetMessage(), c.message);
            EXPECT_EQ(e.GetDetails(), c.details);
            EXPECT_EQ(e.GetSeverity(), c.severity);
        }
    }
}

std::vector<CQualifiedError> g_reported;
void Collect(const CQualifiedError& error)
{
    g_reported.push_back(error);
}

TEST(QualifiedError, ReporterStartsOnStandardErrorAndNullIsNeverCalled)
{
    const ReportErrorFunction saved = g_reportError;
    ASSERT_NE(saved, nullptr);
    testing::internal::CaptureStderr();
    ReportQualifiedError(CQualifiedError("m", "d", ErrorSeverity::Error, "s"));
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.rfind("Error - s - ", 0), 0u) << written;
    EXPECT_EQ(written.size() - written.find(" - m - d\n"), 9u) << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line: " << written;

    g_reportError = &Collect;
    ReportQualifiedError(CQualifiedError("x", ErrorSeverity::Warning));
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0].GetMessage(), "x");
    g_reportError = nullptr;
    ReportQualifiedError(CQualifiedError("y", ErrorSeverity::Warning));
    g_reportError = saved;
    EXPECT_EQ(g_reported.size(), 1u);
}

} // namespace
