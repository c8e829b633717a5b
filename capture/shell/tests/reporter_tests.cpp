// The application's error reporter: console target across threads, host callback, standard output.
#include "app/ApplicationReporter.h"

#include "ReportError.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingConsole : public QObject {
    Q_OBJECT
public:
    std::vector<CQualifiedError> records;
    std::vector<bool> onOwnThread;

public slots:
    void AppendError(const CQualifiedError& error)
    {
        records.push_back(error);
        onOwnThread.push_back(QThread::currentThread() == thread());
    }
};

std::vector<std::string> g_hostTexts;
int RecordHostText(const char* text)
{
    g_hostTexts.emplace_back(text);
    return 7;
}

// Restores the reporter's registrations whatever a case leaves behind.
struct ReporterReset {
    ~ReporterReset()
    {
        SetErrorTarget(nullptr);
        SetErrorTextHandler(nullptr);
    }
};

} // namespace

TEST(ApplicationReporterTest, ConsumerLibraryReportsThroughTheApplication)
{
    EXPECT_EQ(g_reportError, &ReportError);
    const int id = RegisterQualifiedErrorMetaType();
    EXPECT_EQ(QMetaType::type("CQualifiedError"), id);
    EXPECT_EQ(RegisterQualifiedErrorMetaType(), id);
    EXPECT_FALSE(g_debugModeEnabled);
}

TEST(ApplicationReporterTest, StandardOutputWithoutTargetOrHost)
{
    ReporterReset reset;
    const CQualifiedError error("Open failed", "no such board", ErrorSeverity::Error, "Device0");
    testing::internal::CaptureStdout();
    ReportError(error);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, "------>>>> " + error.GetTimestamp() + " - Open failed, no such board\n");
}

TEST(ApplicationReporterTest, HostCallbackGetsTheTextForm)
{
    ReporterReset reset;
    g_hostTexts.clear();
    SetErrorTextHandler(&RecordHostText);
    const CQualifiedError error("Refresh failed", "timeout", ErrorSeverity::Warning, "System");
    ReportQualifiedError(error);
    ASSERT_EQ(g_hostTexts.size(), 1u);
    EXPECT_EQ(g_hostTexts[0], error.ToString());
}

TEST(ApplicationReporterTest, ConsoleGetsRecordsFromEveryThreadOnItsOwn)
{
    ReporterReset reset;
    g_hostTexts.clear();
    SetErrorTextHandler(&RecordHostText);
    RecordingConsole console;
    SetErrorTarget(&console);

    ReportError(CQualifiedError("direct", ErrorSeverity::Information));
    ASSERT_EQ(console.records.size(), 1u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                ReportError(
                    CQualifiedError("thread " + std::to_string(t), std::to_string(i), ErrorSeverity::Error));
        });
    for (auto& thread : threads)
        thread.join();
    QTRY_COMPARE(console.records.size(), size_t(101));
    for (bool own : console.onOwnThread)
        EXPECT_TRUE(own);
    EXPECT_TRUE(g_hostTexts.empty()) << "the console comes before the host";
}

// A flood from a worker reaches the console in the order reported; records collected for one
// console still reach it after another took its place, and the new one gets only the later ones.
TEST(ApplicationReporterTest, RecordsKeepTheirOrderAndTheirConsole)
{
    ReporterReset reset;
    RecordingConsole first;
    SetErrorTarget(&first);
    constexpr int kRecords = 2000;
    std::thread([] {
        for (int i = 0; i < kRecords; ++i)
            ReportError(CQualifiedError("flood", std::to_string(i), ErrorSeverity::Information));
    }).join();
    RecordingConsole second;
    SetErrorTarget(&second);
    std::thread([] { ReportError(CQualifiedError("later", ErrorSeverity::Warning)); }).join();

    QTRY_COMPARE(first.records.size(), size_t(kRecords));
    QTRY_COMPARE(second.records.size(), size_t(1));
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(first.records[size_t(i)].GetDetails(), std::to_string(i));
    EXPECT_EQ(second.records[0].GetMessage(), "later");
    for (bool own : first.onOwnThread)
        EXPECT_TRUE(own);
}

TEST(ApplicationReporterTest, ClearedTargetReceivesNothingMore)
{
    ReporterReset reset;
    auto console = std::make_unique<RecordingConsole>();
    SetErrorTarget(console.get());
    std::thread([] { ReportError(CQualifiedError("queued", ErrorSeverity::Error)); }).join();
    // The queued record dies with the console; later reports go to standard output.
    SetErrorTarget(nullptr);
    console.reset();
    testing::internal::CaptureStdout();
    ReportError(CQualifiedError("after", ErrorSeverity::Error));
    QCoreApplication::processEvents();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("after"), std::string::npos);

    // A target deleted without being cleared is not called either.
    auto forgotten = std::make_unique<RecordingConsole>();
    SetErrorTarget(forgotten.get());
    forgotten.reset();
    testing::internal::CaptureStdout();
    ReportError(CQualifiedError("orphan", ErrorSeverity::Error));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("orphan"), std::string::npos);
}

// At shutdown the console is detached for good: what a stop or a close reports on the way out was
// meant for the console and is dropped, not written to standard output. A target set again, or
// cleared as before any console, brings the usual ways back.
TEST(ApplicationReporterTest, ADetachedConsoleLeavesStandardOutputAlone)
{
    ReporterReset reset;
    auto console = std::make_unique<RecordingConsole>();
    SetErrorTarget(console.get());
    DetachErrorTarget();
    testing::internal::CaptureStdout();
    ReportError(CQualifiedError("Failed to lock the Remote Device", "late", ErrorSeverity::Warning));
    std::thread([] { ReportError(CQualifiedError("from a worker", ErrorSeverity::Error)); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(console->records.empty());

    // A host's handler still gets its texts.
    g_hostTexts.clear();
    SetErrorTextHandler(&RecordHostText);
    ReportError(CQualifiedError("to the host", ErrorSeverity::Error));
    EXPECT_EQ(g_hostTexts.size(), 1u);
    SetErrorTextHandler(nullptr);

    SetErrorTarget(nullptr);
    testing::internal::CaptureStdout();
    ReportError(CQualifiedError("before a console", ErrorSeverity::Error));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("before a console"), std::string::npos);
}

#include "reporter_tests.moc"
