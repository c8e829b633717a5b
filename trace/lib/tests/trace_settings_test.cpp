// Trace settings store: defaults written back, values read, failures mapped, save-file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "vh_registry.h"
#include "vh_testing.h"
#include "vh_trace_settings.h"

namespace {

// Opens the settings key without creating it: the result is empty while the key does not exist.
// The tests use that both to see whether a call has written anything and to read stored values
// past the getters.
std::optional<vhreg::Key> traceKey()
{
    return vhreg::Key::open(vhreg::Hive::CurrentUser, VH_TRACE_SETTINGS_KEY);
}

// One number setting: its name in the store, its getter, and the default expected both as the
// answer and as the stored value.
struct DwordCase {
    const char* value;
    VH_TraceError (*get)(uint32_t*);
    uint32_t fallback;
};

TEST(TraceSettings, NumberGettersWriteTheirDefaultIntoAMissingKey)
{
    const DwordCase cases[] = {
        {"LogEnabled", VH_TraceSettingGetLogEnabled, 0},
        {"LogMaxMessageCount", VH_TraceSettingGetLogMaxMessageCount, 65536},
        {"LogMaxMessageLength", VH_TraceSettingGetLogMaxMessageLength, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case needs a store of its own: the getter of the case before has already created
        // the key, and the check for a missing key would then fail.
        vhtest::ScopedRegistry registry;
        ASSERT_FALSE(traceKey());
        // 12345 is the default of no case, so an output the getter left untouched cannot pass.
        uint32_t value = 12345;
        EXPECT_EQ(c.get(&value), VH_TraceNoError);
        EXPECT_EQ(value, c.fallback);
        auto key = traceKey();
        ASSERT_TRUE(key);
        uint32_t stored = 12345;
        ASSERT_EQ(key->getDword(c.value, stored), vhreg::Status::Ok);
        EXPECT_EQ(stored, c.fallback);
    }
}

// The first getter meets no key at all, the second a key that exists but lacks its value; both
// must write their default. Each string handed back belongs to the caller, who releases it with
// free.
TEST(TraceSettings, TextGettersWriteTheirDefaultAndAnswerIt)
{
    vhtest::ScopedRegistry registry;
    char* text = nullptr;
    ASSERT_EQ(VH_TraceSettingGetLogFileName(&text), VH_TraceNoError);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, ".");
    std::free(text);
    text = nullptr;
    ASSERT_EQ(VH_TraceSettingGetLogRegistrationServerAddress(&text), VH_TraceNoError);
    EXPECT_STREQ(text, "127.0.0.1");
    std::free(text);

    std::string stored;
    // Dereferenced without a check, which relies on the getters above having created the key.
    ASSERT_EQ(traceKey()->getString("LogFileName", stored), vhreg::Status::Ok);
    EXPECT_EQ(stored, ".");
    ASSERT_EQ(traceKey()->getString("LogRegistrationServerAddress", stored), vhreg::Status::Ok);
    EXPECT_EQ(stored, "127.0.0.1");
}

// Every value set here differs from the default (7 against 65536, 9000 against 8005), so a getter
// that fell back to its default would be caught.
TEST(TraceSettings, PresentValuesAreAnsweredAndLeftAlone)
{
    vhtest::ScopedRegistry registry;
    ASSERT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogMaxMessageCount(7), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogMaxMessageLength(99), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogFileName("/var/traces"), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerAddress("10.1.2.3"), VH_TraceNoError);
    ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerPort(9000), VH_TraceNoError);

    uint32_t value = 0;
    EXPECT_EQ(VH_TraceSettingGetLogEnabled(&value), VH_TraceNoError);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageCount(&value), VH_TraceNoError);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageLength(&value), VH_TraceNoError);
    EXPECT_EQ(value, 99u);
    uint16_t port = 0;
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
    EXPECT_EQ(port, 9000);
    char* text = nullptr;
    EXPECT_EQ(VH_TraceSettingGetLogFileName(&text), VH_TraceNoError);
    EXPECT_STREQ(text, "/var/traces");
    std::free(text);
    text = nullptr;
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerAddress(&text), VH_TraceNoError);
    EXPECT_STREQ(text, "10.1.2.3");
    std::free(text);
}

TEST(TraceSettings, PortAnswersTheLow16BitsAndMissingPortIs8005)
{
    vhtest::ScopedRegistry registry;
    uint16_t port = 0;
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
    EXPECT_EQ(port, 8005);
    // The setter takes a number wider than a port and reports no error; the getter keeps the low
    // 16 bits: 70000 - 65536 = 4464.
    ASSERT_EQ(VH_TraceSettingSetLogRegistrationServerPort(70000), VH_TraceNoError);
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(&port), VH_TraceNoError);
    EXPECT_EQ(port, 4464);
}

TEST(TraceSettings, ValueOfTheWrongTypeIsReplacedByTheDefault)
{
    vhtest::ScopedRegistry registry;
    // Plants text under a name the number getter reads. The raw read reports a failure, while the
    // getter answers 65536 and stores it, so the second raw read succeeds.
    ASSERT_EQ(VH_TraceRegWriteString("LogMaxMessageCount", "many"), VH_TRACE_REG_OK);
    uint32_t value = 0;
    EXPECT_EQ(VH_TraceRegReadDword("LogMaxMessageCount", &value), VH_TRACE_REG_FAILURE);
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageCount(&value), VH_TraceNoError);
    EXPECT_EQ(value, 65536u);
    EXPECT_EQ(VH_TraceRegReadDword("LogMaxMessageCount", &value), VH_TRACE_REG_OK);
}

TEST(TraceSettings, GlobalZcfHasNoDefault)
{
    vhtest::ScopedRegistry registry;
    // Creates the key with no values in it, so that the list of value names can be read below and
    // shows whether the getter wrote a default.
    ASSERT_EQ(VH_TraceRegOpenKey(), VH_TRACE_REG_OK);
    // A pointer that is not null and must never be freed: it shows that the getter itself clears
    // the output when the value is missing.
    char* text = reinterpret_cast<char*>(1);
    // This getter answers the store's status number, not a VH_TraceError: 32 for the missing
    // value, 0 on success.
    EXPECT_EQ(VH_TraceSettingGetGlobalZCF(&text), 32u);
    EXPECT_EQ(text, nullptr);
    EXPECT_TRUE(traceKey()->valueNames().empty());

    ASSERT_EQ(VH_TraceRegWriteString("GlobalZCF", "C:/cameras/global.zcf"), VH_TRACE_REG_OK);
    EXPECT_EQ(VH_TraceSettingGetGlobalZCF(&text), 0u);
    EXPECT_STREQ(text, "C:/cameras/global.zcf");
    std::free(text);
}

TEST(TraceSettings, NullOutputsAreRefused)
{
    vhtest::ScopedRegistry registry;
    // The raw reads have their own code for a null output; the getters below answer
    // VH_TraceInvalidArgument for it.
    EXPECT_EQ(VH_TraceRegReadDword("LogEnabled", nullptr), VH_TRACE_REG_NULL_OUTPUT);
    EXPECT_EQ(VH_TraceRegReadString("LogFileName", nullptr), VH_TRACE_REG_NULL_OUTPUT);
    EXPECT_EQ(VH_TraceSettingGetLogEnabled(nullptr), VH_TraceInvalidArgument);
    EXPECT_EQ(VH_TraceSettingGetLogFileName(nullptr), VH_TraceInvalidArgument);
    EXPECT_EQ(VH_TraceSettingGetLogRegistrationServerPort(nullptr), VH_TraceInvalidArgument);
    EXPECT_EQ(VH_TraceMakeLogFileName(1, 0, nullptr, nullptr), VH_TraceInvalidArgument);
    char* out = nullptr;
    // With a usable output, the null name alone must cause the refusal.
    EXPECT_EQ(VH_TraceMakeLogFileName(1, 0, nullptr, &out), VH_TraceInvalidArgument);
    EXPECT_EQ(out, nullptr);
    // Nothing was written on the way.
    EXPECT_FALSE(traceKey());
}

TEST(TraceSettings, UnwritableStoreGivesRegistryError)
{
    vhtest::ScopedTempDir dir("vhtrace");
    // The store's folder is a plain file: nothing can be read or written there.
    const std::string blocked = dir.str() + "/not-a-folder";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // store is pointed at it.
    std::ofstream(blocked) << "x";
    vhtest::ScopedEnv env("VARNHOLT_REGISTRY_DIR", blocked);
    uint32_t value = 5;
    // A default that cannot be stored is not answered either: the getter fails instead of giving
    // 65536.
    EXPECT_EQ(VH_TraceSettingGetLogMaxMessageCount(&value), VH_TraceRegistryError);
    char* text = nullptr;
    EXPECT_EQ(VH_TraceSettingGetLogFileName(&text), VH_TraceRegistryError);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(VH_TraceSettingSetLogEnabled(1), VH_TraceRegistryError);
}

TEST(TraceSettings, StoreStatusesMapToTraceCodes)
{
    // The mapping is not one to one: 8 and 5 both become VH_TraceInternalError, so a trace code
    // does not tell which status caused it.
    const std::pair<uint32_t, VH_TraceError> cases[] = {
        {0, VH_TraceNoError},          {8, VH_TraceInternalError},  {14, VH_TraceOutOfMemory},
        {23, VH_TraceInvalidArgument}, {32, VH_TraceRegistryError}, {5, VH_TraceInternalError},
    };
    for (const auto& [status, code] : cases)
        EXPECT_EQ(VH_TraceSettingStatus(status), code) << status;
}

TEST(TraceSettings, SaveFileNameIsLocalTimeNameAndProcessId)
{
    // The name is built from local time, so the zone is fixed first and tzset makes the C library
    // take it up; otherwise the expected hour would depend on the machine.
    vhtest::ScopedEnv tz("TZ", "UTC");
    tzset();
    std::tm when{};
    // Years count from 1900 and months from 0, so month 2 is March and appears as 03 in the name.
    when.tm_year = 2021 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    const time_t t = timegm(&when);
    char* name = nullptr;
    ASSERT_EQ(VH_TraceMakeLogFileName(1234, t, "app", &name), VH_TraceNoError);
    EXPECT_STREQ(name, "2021_03_04-05_06_07-app-1234.log");
    std::free(name);
    // A long name fits: the buffer grows with it.
    const std::string longName(600, 'n');
    // The largest 32-bit process id, ten digits, joins the long name: 20 characters of time, 600
    // of name and 15 of id and ending make 635.
    ASSERT_EQ(VH_TraceMakeLogFileName(4294967295u, t, longName.c_str(), &name), VH_TraceNoError);
    EXPECT_EQ(std::string(name), "2021_03_04-05_06_07-" + longName + "-4294967295.log");
    std::free(name);
}

} // namespace
