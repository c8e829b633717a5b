// The factory's entry points and its reports: the process-wide factory, lists before an update,
// refusals, and a program without the core library (its own consumer copy reporting apart).
#include "kivo_test_support.h"
#include <KivoApi/KivoDeviceFactory.h>

#include <vh_testing.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Varnholt::KivoApi;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_texts;
void CollectText(const char* text)
{
    g_texts.emplace_back(text);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// "YYYY/MM/DD hh:mm:ss:m" with one to three digits of milliseconds, no leading zero.
bool IsTimestamp(const std::string& text)
{
    const std::string shape = "dddd/dd/dd dd:dd:dd:";
    if (text.size() < shape.size() + 1 || text.size() > shape.size() + 3)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char expected = i < shape.size() ? shape[i] : 'd';
        if (expected == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != expected)
            return false;
    }
    return text.size() == shape.size() + 1 || text[shape.size()] != '0';
}

} // namespace

TEST(Factory, TheProcessWideFactoryAndItsListBeforeAnUpdate)
{
    IKivoDeviceFactory* first = nullptr;
    IKivoDeviceFactory* second = nullptr;
    KivoDeviceFactory_Get(&first);
    KivoDeviceFactory_Get(&second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    KivoDeviceFactory_Reset();
    KivoDeviceFactory_Get(&second);
    EXPECT_EQ(first, second); // pointers handed out stay valid
    KivoDeviceFactory_Get(nullptr);

    EXPECT_EQ(first->GetNumDevices(), 0u);
    EXPECT_EQ(first->CreateDevice(0), nullptr);
    EXPECT_EQ(first->CreateDevice(-1), nullptr);
    first->DestroyDevice(nullptr);
}

TEST(Factory, AHandleTheCoreLibraryRefusesGivesNullWithoutAReport)
{
    IKivoDeviceFactory* factory = nullptr;
    KivoDeviceFactory_Get(&factory);
    g_texts.clear();
    KivoDeviceFactory_SetErrorHandler(&CollectText);
    EXPECT_EQ(factory->CreateDeviceFromHandle(0xDEAD), nullptr);
    EXPECT_EQ(factory->CreateDeviceFromHandle(0), nullptr);
    KivoDeviceFactory_SetErrorHandler(nullptr);
    EXPECT_TRUE(g_texts.empty()) << g_texts.front();
}

// The child loads a copy of the factory from a folder without the core library; the copy finds its
// other libraries already loaded by the child.
TEST(Factory, WithoutTheCoreLibraryEachCallReportsAndEachReporterGetsOnlyItsOwn)
{
    vhtest::ScopedTempDir dir("kivofactory");
    const fs::path copy = dir.path() / "libKivoDeviceFactory.so";
    fs::copy_file(KIVO_FACTORY, copy);
    ASSERT_FALSE(fs::exists(dir.path() / "libznxlx64.so"));

    const std::string withHandler =
        kivotest::Capture(std::string(KIVO_FACTORY_CHILD) + " '" + copy.string() + "' handler 2>&1");
    const std::vector<std::string> lines = Lines(withHandler);
    ASSERT_EQ(lines.size(), 3u) << withHandler;
    // Severity, empty source (two blanks between the hyphens), time stamp, message, details.
    for (size_t i = 0; i < 2; ++i) {
        const std::string& line = lines[i];
        const std::string head = "factory: Error -  - ";
        const std::string tail = " - Failed opening device. - Unable to load the ZNX library.";
        ASSERT_GT(line.size(), head.size() + tail.size()) << line;
        EXPECT_EQ(line.substr(0, head.size()), head);
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        EXPECT_TRUE(IsTimestamp(line.substr(head.size(), line.size() - head.size() - tail.size()))) << line;
    }
    EXPECT_EQ(lines[2].rfind("program: Warning - child - ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" - Program report - its details"), std::string::npos) << lines[2];

    // No handler: the factory's reports go nowhere, not even to standard error.
    const std::string silent =
        kivotest::Capture(std::string(KIVO_FACTORY_CHILD) + " '" + copy.string() + "' silent 2>&1");
    const std::vector<std::string> silentLines = Lines(silent);
    ASSERT_EQ(silentLines.size(), 1u) << silent;
    EXPECT_EQ(silentLines[0].rfind("program: ", 0), 0u);

    // Four threads adopt at once, the factory's first use: the core library is looked for once, and
    // each call reports as one alone would (a sanitizer's report would be a line of its own).
    const std::string threads = kivotest::Capture(std::string(KIVO_FACTORY_CHILD) + " '" + copy.string() +
                                                  "' handler threads 2>&1; echo exit $?");
    const std::vector<std::string> threadLines = Lines(threads);
    ASSERT_EQ(threadLines.size(), 6u) << threads;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(threadLines[i].find(" - Failed opening device. - Unable to load the ZNX library."),
                  std::string::npos)
            << threadLines[i];
    EXPECT_EQ(threadLines[5], "exit 0");
}
