// GenICam configuration files holding values that the virtual board, its node map or its description
// refuses, loaded into a connection over the system's producer: each refusal is named, whatever refused
// it and wherever the value stands among the frame grabber's entries; every other value is restored;
// the load fails; and the board keeps a value it refused only when it applied its settings, until a
// good load replaces it.
#include "VHLExceptions.h"
#include "config_restore_fixture.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using configtest::ConfigurationRestore;
using configtest::Values;

namespace {

struct Refused {
    const char* kind;
    const char* feature;
    const char* value;
    const char* reason; // a text of the board's or the run time's reason
    bool kept;          // the board holds the value after the load
};

const Refused kRefused[] = {
    // Written without an error; the board refuses them when a later write applies its settings.
    {"refused by the board when it applies its settings", "ZNX_BIT_SHIFT", "99", "bit shift value", true},
    {"refused by the board when it applies its settings, for a reason that names no feature",
     "ZNX_CAMTRIG_FILTER_NS", "16", "Too small Camera Trigger Filter", true},
    {"refused by the node map", "ZNX_CAMTRIG_SRC", "ZNX_NO_SUCH_SOURCE", "ZNX_NO_SUCH_SOURCE", false},
    {"out of range", "ZNX_CAMTRIG_MULTIPLIER", "5000", "5000", false},
    {"of a missing feature", "ZNX_NO_SUCH_FEATURE", "1", "does not exist", false},
};

enum class Where { Start, Middle, End };
const std::pair<Where, const char*> kWhere[] = {
    {Where::Start, "first"}, {Where::Middle, "in the middle"}, {Where::End, "last"}};

// The entry's values with the feature's value replaced by the given one, moved to the given place.
Values WithValueAt(Values values, const std::string& feature, const std::string& value, Where where)
{
    values.erase(
        std::remove_if(values.begin(), values.end(), [&](const auto& v) { return v.first == feature; }),
        values.end());
    const size_t at = where == Where::Start ? 0 : where == Where::Middle ? values.size() / 2 : values.size();
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), {feature, value});
    return values;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "\n  " + text;
    return joined;
}

} // namespace

TEST_F(ConfigurationRestore, ARefusedValueIsNamedWhereverItStandsAndEveryOtherValueIsRestored)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));
    // Values the load must set back, before, among and after the grabber's trigger and timer entries.
    const std::vector<std::pair<const char*, const char*>> disturbed{
        {"ZNX_ACQ_BLOCKING", "0"}, {"ZNX_CAMTRIG_DIVIDER", "3"}, {"ZNX_TIMERM2_WIDTH_NS", "800"}};
    for (const auto& [feature, value] : disturbed)
        ASSERT_NE(Grabber(feature), value);

    for (const Refused& bad : kRefused) {
        for (const auto& [where, place] : kWhere) {
            SCOPED_TRACE(std::string("a value ") + bad.kind + ", " + place + ": " + bad.feature + " " +
                         bad.value);
            std::map<std::string, Values> file = saved;
            file["dev"] = WithValueAt(saved.at("dev"), bad.feature, bad.value, where);
            const std::string path = WriteArchive("bad", file);
            for (const auto& [feature, value] : disturbed)
                SetGrabber(feature, value);
            SetCamera("Gain", "5");

            const size_t before = reports_.records().size();
            EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)),
                         Varnholt::RuntimeException);
            const std::vector<std::string> errors = ErrorsSince(before);
            EXPECT_EQ(errors.size(), 1u) << Joined(errors);
            if (errors.empty())
                continue;
            EXPECT_EQ(errors[0].rfind(std::string("Feature '") + bad.feature + "'", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find(bad.reason), std::string::npos) << errors[0];

            std::map<std::string, Values> loaded = Modules();
            if (bad.kept) {
                EXPECT_EQ(Grabber(bad.feature), bad.value) << "the board keeps what it refused";
            }
            // Every other value as saved.
            for (auto& [module, values] : loaded) {
                Values expected = saved.at(module);
                for (auto& [feature, value] : expected) {
                    if (module == "dev" && bad.kept && feature == bad.feature)
                        value = bad.value;
                }
                EXPECT_EQ(values, expected) << module;
            }

            // A good file loads over it, also where the board kept the refused value.
            ExpectLoadsCleanly(good, saved);
        }
    }
}

// A value the board refuses when it applies its settings, for a reason that names neither the value nor
// its feature: named, whatever else the load changed, with the board's reason. The board keeps the value,
// and a good file loads over it.
TEST_F(ConfigurationRestore, ARefusalWhoseReasonNamesNoValueIsPinnedOnItsValueWhateverElseTheLoadChanged)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));
    std::map<std::string, Values> file = saved;
    file["dev"] = WithValueAt(saved.at("dev"), "ZNX_ROI_DST_XOFFSET", "3", Where::Start);
    const std::string path = WriteArchive("unaligned", file);
    const std::string reason = "Invalid Transfer Start Address Alignment";

    for (const bool blockingChanged : {false, true}) {
        SCOPED_TRACE(blockingChanged ? "loaded into the device with another setting before the commit"
                                     : "loaded into the device as saved");
        if (blockingChanged)
            SetGrabber("ZNX_ACQ_BLOCKING", "0");
        const size_t before = reports_.records().size();
        EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)), Varnholt::RuntimeException);
        const std::vector<std::string> errors = ErrorsSince(before);
        ASSERT_EQ(errors.size(), 1u) << Joined(errors);
        EXPECT_EQ(errors[0].rfind(
                      "Feature 'ZNX_ROI_DST_XOFFSET' of the frame grabber (dev) could not be set to '3'", 0),
                  0u)
            << errors[0];
        EXPECT_NE(errors[0].find(reason), std::string::npos) << errors[0];
        EXPECT_EQ(Grabber("ZNX_ROI_DST_XOFFSET"), "3");
        EXPECT_EQ(Grabber("ZNX_ACQ_BLOCKING"), "1");

        ExpectLoadsCleanly(good, saved);
    }
}

// A value the board refuses when it applies its settings, for a reason that names its feature: named
// whatever the load's own writes changed, also when the board kept it from an earlier load of the same
// file and when the write that applies the settings changes a setting itself.
TEST_F(ConfigurationRestore, ARefusedValueTheReasonNamesIsNamedAlsoWhenTheBoardKeptIt)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));
    for (const char* memset : {"ZNX_ACQ_BUFFER_MEMSET_NONE", "ZNX_ACQ_BUFFER_MEMSET_START"}) {
        std::map<std::string, Values> file = saved;
        for (auto& [feature, value] : file["dev"]) {
            if (feature == "ZNX_BIT_SHIFT")
                value = "99";
            if (feature == "ZNX_ACQ_BUFFER_MEMSET_MODE")
                value = memset;
        }
        const std::string path = WriteArchive(memset, file);
        for (const char* load : {"first", "again"}) {
            SCOPED_TRACE(std::string("a file applying its settings with ") + memset + ", loaded " + load);
            const size_t before = reports_.records().size();
            EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)),
                         Varnholt::RuntimeException);
            const std::vector<std::string> errors = ErrorsSince(before);
            ASSERT_EQ(errors.size(), 1u) << Joined(errors);
            EXPECT_EQ(errors[0].rfind(
                          "Feature 'ZNX_BIT_SHIFT' of the frame grabber (dev) could not be set to '99'", 0),
                      0u)
                << errors[0];
            EXPECT_NE(errors[0].find("bit shift value"), std::string::npos) << errors[0];
        }
        ExpectLoadsCleanly(good, saved);
    }
}

// Two values the board refuses when it applies its settings: it checks one of them only once the other is
// replaced, and the load names both. A file that replaces the first but sets the second again is refused
// for the second, which the board kept from before: the refusal is not pinned on the replacement, the
// only value that load changed.
TEST_F(ConfigurationRestore, OfTwoValuesTheBoardRefusesBothAreNamedAndTheOneItKeptToo)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));
    const auto withValues = [&](const std::map<std::string, std::string>& changed) {
        std::map<std::string, Values> file = saved;
        for (auto& [feature, value] : file["dev"])
            if (const auto found = changed.find(feature); found != changed.end())
                value = found->second;
        return file;
    };
    const std::string both =
        WriteArchive("both", withValues({{"ZNX_BIT_SHIFT", "99"}, {"ZNX_ROI_DST_XOFFSET", "3"}}));
    const std::string second = WriteArchive("second", withValues({{"ZNX_ROI_DST_XOFFSET", "3"}}));

    size_t before = reports_.records().size();
    EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(both)), Varnholt::RuntimeException);
    std::vector<std::string> errors = ErrorsSince(before);
    ASSERT_EQ(errors.size(), 2u) << Joined(errors);
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(
        errors[0].rfind("Feature 'ZNX_BIT_SHIFT' of the frame grabber (dev) could not be set to '99'", 0), 0u)
        << errors[0];
    EXPECT_NE(errors[0].find("bit shift value"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1].rfind(
                  "Feature 'ZNX_ROI_DST_XOFFSET' of the frame grabber (dev) could not be set to '3'", 0),
              0u)
        << errors[1];
    EXPECT_NE(errors[1].find("Invalid Transfer Start Address Alignment"), std::string::npos) << errors[1];

    before = reports_.records().size();
    EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(second)), Varnholt::RuntimeException);
    errors = ErrorsSince(before);
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_EQ(errors[0].rfind(
                  "Feature 'ZNX_ROI_DST_XOFFSET' of the frame grabber (dev) could not be set to '3'", 0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("Invalid Transfer Start Address Alignment"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("held it before the load"), std::string::npos) << errors[0];
    EXPECT_EQ(Grabber("ZNX_BIT_SHIFT"), "0");
    EXPECT_EQ(Grabber("ZNX_ROI_DST_XOFFSET"), "3");

    before = reports_.records().size();
    EXPECT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(good)));
    EXPECT_EQ(ErrorsSince(before), std::vector<std::string>{});
    EXPECT_EQ(Modules(), saved);
}
