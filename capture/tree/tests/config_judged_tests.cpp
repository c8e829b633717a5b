// GenICam configuration files loaded over the system's producer on the virtual board with its camera, judged
// as the start of acquisition judges them: a file of values the board refuses only when it applies its
// settings fails its load whether or not a line of it makes the board apply them, every refused value is
// named under its own feature and module, a value the board kept from before the load included, and a load
// succeeds only when Live then starts.
#include "VHLExceptions.h"
#include "config_restore_fixture.h"
#include "stream_test_support.h"

#include "AcqEngine.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using configtest::ConfigurationRestore;
using configtest::Values;

namespace {

// The grabber's lines whose write makes the board apply its settings.
const std::set<std::string> kCommitting{"ZNX_ACQ_BUFFER_MEMSET_MODE", "ZNX_IO_OUT_METHOD"};

// A value a row sets, by module ("dev" the grabber, "rdev" the camera); a feature already in the entry
// takes the value in its place, another is added at the end (a second line of the same feature too, when
// twice is set).
struct Line {
    const char* module;
    const char* feature;
    const char* value;
    bool twice = false;
};

// A refused value the load must name: its module and feature.
struct Named {
    const char* module;
    const char* feature;
};

struct Row {
    const char* name;
    std::vector<Line> earlier; // a refused load before this one, whose values the board keeps
    std::vector<Line> lines;
    std::vector<Named> refused;
    // The grabber's entry holds only the lines set and, with committing entries, the memset mode.
    bool onlyLines = false;
};

const Row kRows[] = {
    {"no refused value", {}, {}, {}},
    {"one value refused when the board applies its settings, its feature named in the reason",
     {},
     {{"dev", "ZNX_BIT_SHIFT", "99"}},
     {{"dev", "ZNX_BIT_SHIFT"}}},
    {"one value refused for a reason that names its value",
     {},
     {{"dev", "ZNX_CAMTRIG_FILTER_NS", "16"}},
     {{"dev", "ZNX_CAMTRIG_FILTER_NS"}}},
    {"one value refused for a reason that names neither it nor its feature",
     {},
     {{"dev", "ZNX_ROI_DST_XOFFSET", "3"}},
     {{"dev", "ZNX_ROI_DST_XOFFSET"}}},
    {"two values refused when the board applies its settings",
     {},
     {{"dev", "ZNX_BIT_SHIFT", "99"}, {"dev", "ZNX_CAMTRIG_FILTER_NS", "16"}},
     {{"dev", "ZNX_BIT_SHIFT"}, {"dev", "ZNX_CAMTRIG_FILTER_NS"}}},
    {"three values refused, one for a reason that names nothing",
     {},
     {{"dev", "ZNX_ROI_DST_XOFFSET", "3"},
      {"dev", "ZNX_BIT_SHIFT", "99"},
      {"dev", "ZNX_CAMTRIG_FILTER_NS", "16"}},
     {{"dev", "ZNX_ROI_DST_XOFFSET"}, {"dev", "ZNX_BIT_SHIFT"}, {"dev", "ZNX_CAMTRIG_FILTER_NS"}}},
    {"one value kept from an earlier load, the file without its line",
     {{"dev", "ZNX_CAMTRIG_FILTER_NS", "16"}},
     {},
     {{"dev", "ZNX_CAMTRIG_FILTER_NS"}},
     true},
    {"one value kept from an earlier load for a reason that names nothing, the file setting it again",
     {{"dev", "ZNX_ROI_DST_XOFFSET", "3"}},
     {{"dev", "ZNX_ROI_DST_XOFFSET", "3"}},
     {{"dev", "ZNX_ROI_DST_XOFFSET"}}},
    {"one value kept from an earlier load and one refused by this one",
     {{"dev", "ZNX_CAMTRIG_FILTER_NS", "16"}},
     {{"dev", "ZNX_BIT_SHIFT", "99"}},
     {{"dev", "ZNX_BIT_SHIFT"}, {"dev", "ZNX_CAMTRIG_FILTER_NS"}},
     true},
    {"a value kept from an earlier load that the file replaces", {{"dev", "ZNX_BIT_SHIFT", "99"}}, {}, {}},
    {"a value refused among values valid only in the file's order",
     {},
     {{"dev", "Width", "320"}, {"dev", "OffsetX", "300"}, {"dev", "ZNX_BIT_SHIFT", "99"}},
     {{"dev", "ZNX_BIT_SHIFT"}}},
    {"one camera value out of its range", {}, {{"rdev", "Gain", "300"}}, {{"rdev", "Gain"}}},
    {"a camera feature that does not exist",
     {},
     {{"rdev", "PixelFromat", "Mono8"}},
     {{"rdev", "PixelFromat"}}},
    {"a camera value and a grabber value",
     {},
     {{"rdev", "Gain", "300"}, {"dev", "ZNX_CAMTRIG_FILTER_NS", "16"}},
     {{"rdev", "Gain"}, {"dev", "ZNX_CAMTRIG_FILTER_NS"}}},
    {"a feature on two lines, the last one's value good",
     {},
     {{"rdev", "Gain", "300"},
      {"rdev", "Gain", "60", true},
      {"dev", "ZNX_BIT_SHIFT", "99"},
      {"dev", "ZNX_BIT_SHIFT", "2", true}},
     {}},
};

// The file of the row: the saved values with the row's lines, with or without the grabber's committing
// lines.
std::map<std::string, Values> FileOf(const std::map<std::string, Values>& saved,
                                     const std::vector<Line>& lines, bool onlyLines, bool committing)
{
    std::map<std::string, Values> file = saved;
    if (onlyLines) {
        Values& grabber = file["dev"];
        grabber.erase(std::remove_if(grabber.begin(), grabber.end(),
                                     [&](const auto& v) { return v.first != "ZNX_ACQ_BUFFER_MEMSET_MODE"; }),
                      grabber.end());
        // A file without committing lines holds one other value at least.
        grabber.emplace_back("ZNX_ACQ_BLOCKING", "1");
    }
    if (!committing) {
        Values& grabber = file["dev"];
        grabber.erase(std::remove_if(grabber.begin(), grabber.end(),
                                     [&](const auto& v) { return kCommitting.count(v.first) != 0; }),
                      grabber.end());
    }
    for (const Line& line : lines) {
        Values& values = file[line.module];
        const auto found = std::find_if(values.begin(), values.end(),
                                        [&](const auto& v) { return v.first == line.feature; });
        if (found != values.end() && !line.twice)
            found->second = line.value;
        else
            values.emplace_back(line.feature, line.value);
    }
    return file;
}

std::string ErrorList(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "\n  " + text;
    return joined;
}

class JudgedLoads : public ConfigurationRestore {
protected:
    // Live starts, and images arrive, then it stops again.
    void ExpectLiveStarts()
    {
        streamtest::CountingObserver arrived;
        ASSERT_NE(stream_->GetEngine(), nullptr);
        stream_->GetEngine()->Attach(&arrived);
        EXPECT_NO_THROW(model_->Live());
        EXPECT_TRUE(stream_->IsLive());
        EXPECT_TRUE(streamtest::WaitFor([&] { return arrived.count.load() > 0; }));
        EXPECT_NO_THROW(model_->Stop());
        stream_->GetEngine()->Detach(&arrived);
    }
    // Connects, gives the first output port the method BIT_SET and the second BIT_CLEAR, the port standing
    // at the first, and saves: the modules' values as saved, and the file's path in good.
    std::map<std::string, Values> SavedOutputBlock(std::string& good)
    {
        Connect();
        SetGrabber("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH1");
        SetGrabber("ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_SET");
        SetGrabber("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH2");
        SetGrabber("ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_CLEAR");
        SetGrabber("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH1");
        good = Path("saved.zgcf");
        model_->SaveConfigurationFile(QString::fromStdString(good));
        return Modules();
    }
    // Each port's method as expected, the port left where it stands.
    void ExpectMethods(const std::vector<std::pair<const char*, const char*>>& methods)
    {
        const std::string port = Grabber("ZNX_IO_OUT_PORT");
        for (const auto& [line, expected] : methods) {
            SetGrabber("ZNX_IO_OUT_PORT", line);
            EXPECT_EQ(Grabber("ZNX_IO_OUT_METHOD"), expected) << line;
        }
        SetGrabber("ZNX_IO_OUT_PORT", port.c_str());
    }
};

} // namespace

TEST_F(JudgedLoads, EveryRefusedValueIsNamedAndALoadSucceedsOnlyWhenLiveStarts)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));

    for (const Row& row : kRows) {
        for (const bool committing : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (committing ? ", with" : ", without") +
                         " committing entries");
            if (!row.earlier.empty()) {
                const std::string earlier = WriteArchive("earlier", FileOf(saved, row.earlier, false, true));
                EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(earlier)),
                             Varnholt::RuntimeException);
                for (const Line& line : row.earlier)
                    ASSERT_EQ(Grabber(line.feature), line.value) << "the board keeps what it refused";
            }
            const std::string path = WriteArchive("row", FileOf(saved, row.lines, row.onlyLines, committing));

            const size_t before = reports_.records().size();
            bool loaded = true;
            try {
                model_->LoadConfigurationFile(QString::fromStdString(path));
            } catch (const Varnholt::RuntimeException&) {
                loaded = false;
            }
            const std::vector<std::string> errors = ErrorsSince(before);
            EXPECT_EQ(loaded, row.refused.empty()) << ErrorList(errors);
            EXPECT_EQ(errors.size(), row.refused.size()) << ErrorList(errors);
            for (const Named& named : row.refused) {
                const std::string head =
                    std::string("Feature '") + named.feature + "' of " +
                    (std::string(named.module) == "dev" ? "the frame grabber" : "the camera") + " (" +
                    named.module + ")";
                EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                        [&](const std::string& e) { return e.rfind(head, 0) == 0; }))
                    << head << ErrorList(errors);
            }
            // Every value of the file held, refused ones included (the board keeps them), where the node
            // map took them.
            for (const Line& line : row.lines) {
                const bool laterLine =
                    std::any_of(row.lines.begin(), row.lines.end(), [&](const Line& other) {
                        return other.twice && &other != &line && std::string(other.feature) == line.feature;
                    });
                const bool nodeMapRefused = std::string(line.module) == "rdev";
                if (!laterLine && !nodeMapRefused) {
                    EXPECT_EQ(std::string(line.module) == "dev" ? Grabber(line.feature)
                                                                : Camera(line.feature),
                              line.value)
                        << line.feature;
                }
            }
            if (loaded) {
                // The last line of a feature stands for the file's value.
                for (const Line& line : row.lines) {
                    if (line.twice) {
                        EXPECT_EQ(std::string(line.module) == "dev" ? Grabber(line.feature)
                                                                    : Camera(line.feature),
                                  line.value);
                    }
                }
                ExpectLiveStarts();
            }

            ExpectLoadsCleanly(good, saved);
            ExpectLiveStarts();
        }
    }
}

// A load while Live runs: the acquisition locks the settings it started with, so every such value of the
// file is named as not writable and the load fails, quickly (nothing is tried), while images keep arriving
// and the board keeps the values it runs with.
TEST_F(JudgedLoads, ALoadWhileLiveRunsNamesTheLockedValuesAndLeavesTheAcquisitionAlone)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    std::map<std::string, Values> changed = saved;
    for (auto& [name, value] : changed["dev"])
        if (name == "ZNX_BIT_SHIFT")
            value = "99";
    const std::string path = WriteArchive("changed", changed);

    streamtest::CountingObserver arrived;
    stream_->GetEngine()->Attach(&arrived);
    ASSERT_NO_THROW(model_->Live());
    ASSERT_TRUE(streamtest::WaitFor([&] { return arrived.count.load() > 0; }));
    const size_t before = reports_.records().size();
    EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)), Varnholt::RuntimeException);
    const std::vector<std::string> errors = ErrorsSince(before);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.rfind("Feature 'ZNX_BIT_SHIFT' of the frame grabber (dev) could not be set to '99' | "
                       "Feature 'ZNX_BIT_SHIFT' is not writable",
                       0) == 0;
    })) << ErrorList(errors);
    EXPECT_TRUE(stream_->IsLive());
    const int count = arrived.count.load();
    EXPECT_TRUE(streamtest::WaitFor([&] { return arrived.count.load() > count; }));
    EXPECT_NO_THROW(model_->Stop());
    stream_->GetEngine()->Detach(&arrived);
    EXPECT_EQ(Modules(), saved);
}

// The board's output lines each have a method, chosen by the output port: a save stores the port and its
// method once per line, and a load gives every line its own method back.
TEST_F(JudgedLoads, EveryOutputLineGetsItsOwnMethodBack)
{
    Connect();
    const auto setMethod = [&](const char* line, const char* method) {
        SetGrabber("ZNX_IO_OUT_PORT", line);
        SetGrabber("ZNX_IO_OUT_METHOD", method);
    };
    const auto method = [&](const char* line) {
        SetGrabber("ZNX_IO_OUT_PORT", line);
        return Grabber("ZNX_IO_OUT_METHOD");
    };
    setMethod("ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET");
    setMethod("ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR");
    SetGrabber("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH1");
    const std::map<std::string, Values> saved = Modules();
    const std::string path = Path("lines.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(path));

    setMethod("ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_CLEAR");
    setMethod("ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_SET");
    ExpectLoadsCleanly(path, saved);
    EXPECT_EQ(Grabber("ZNX_IO_OUT_PORT"), "ZNX_IO_TTLOUT_CH1");
    EXPECT_EQ(method("ZNX_IO_TTLOUT_CH1"), "ZNX_IO_METHOD_BIT_SET");
    EXPECT_EQ(method("ZNX_IO_TTLOUT_CH2"), "ZNX_IO_METHOD_BIT_CLEAR");
}

namespace {

using Edit = void (*)(Values&);

// The index of the grabber's line of the feature with the value, after the given one; the end when none.
size_t LineOf(const Values& values, const char* feature, const char* value, size_t after = 0)
{
    for (size_t i = after; i < values.size(); ++i)
        if (values[i].first == feature && values[i].second == value)
            return i;
    return values.size();
}

// Hand edits of the grabber's output block as a user makes them: the file asks, for each output port, the
// method line under that port's line.
struct IoEdit {
    const char* name;
    Edit edit;
    // The method each port must hold afterwards.
    std::vector<std::pair<const char*, const char*>> methods;
};

const IoEdit kIoEdits[] = {
    {"one port line repeated",
     [](Values& dev) {
         const size_t port = LineOf(dev, "ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH2");
         ASSERT_LT(port, dev.size());
         dev.insert(dev.begin() + static_cast<std::ptrdiff_t>(port), dev[port]);
     },
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"the grabber's entry cut to a two-line output entry",
     [](Values& dev) {
         dev = {{"ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH3"}, {"ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_SET"}};
     },
     {{"ZNX_IO_TTLOUT_CH3", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"a port and a method line appended at the end",
     [](Values& dev) {
         dev.emplace_back("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH4");
         dev.emplace_back("ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_SET");
     },
     {{"ZNX_IO_TTLOUT_CH4", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"two port lines in a row, the method under the second",
     [](Values& dev) {
         const size_t port = LineOf(dev, "ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH2");
         ASSERT_LT(port, dev.size());
         dev.insert(dev.begin() + static_cast<std::ptrdiff_t>(port),
                    {"ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH3"});
     },
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"the block cut after a port line at the end",
     [](Values& dev) { dev.emplace_back("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH4"); },
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    // Every method line lands on the port where the device stands.
    {"no port line at all",
     [](Values& dev) {
         dev.erase(std::remove_if(dev.begin(), dev.end(),
                                  [](const auto& line) { return line.first == "ZNX_IO_OUT_PORT"; }),
                   dev.end());
     },
     {{"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
};

} // namespace

// A saved file whose output block is edited by hand: the board holds what the file asks of each port, so the
// load reports nothing, a save afterwards stores what the board holds, and Live starts.
TEST_F(JudgedLoads, AHandEditedOutputBlockLoadsWithoutError)
{
    std::string good;
    const std::map<std::string, Values> saved = SavedOutputBlock(good);

    for (const IoEdit& row : kIoEdits) {
        SCOPED_TRACE(row.name);
        std::map<std::string, Values> file = saved;
        row.edit(file["dev"]);
        ASSERT_FALSE(HasFatalFailure());
        const std::string path = WriteArchive("edited", file);
        const size_t before = reports_.records().size();
        EXPECT_NO_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)));
        EXPECT_EQ(ErrorsSince(before), std::vector<std::string>{});
        ExpectMethods(row.methods);
        ExpectLiveStarts();
        ExpectLoadsCleanly(good, saved);
    }
}

// Two names of one output line (a channel's own line and its first line) given different methods: the
// board holds the later one for both, and the earlier is named under its port.
TEST_F(JudgedLoads, AnOutputMethodTheBoardCannotHoldIsNamedUnderItsPort)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));
    std::map<std::string, Values> file = saved;
    Values& dev = file["dev"];
    // The port's first line is where it stood; the save's walk over the ports follows.
    const size_t walk = LineOf(dev, "ZNX_IO_OUT_PORT", Grabber("ZNX_IO_OUT_PORT").c_str()) + 1;
    const size_t own = LineOf(dev, "ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CHX", walk);
    const size_t first = LineOf(dev, "ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH1", walk);
    ASSERT_LT(first + 1, dev.size());
    ASSERT_LT(own, first);
    ASSERT_EQ(dev[own + 1].first, "ZNX_IO_OUT_METHOD");
    ASSERT_EQ(dev[first + 1].first, "ZNX_IO_OUT_METHOD");
    dev[own + 1].second = "ZNX_IO_METHOD_BIT_SET";
    dev[first + 1].second = "ZNX_IO_METHOD_BIT_CLEAR";
    const std::string path = WriteArchive("aliased", file);

    const size_t before = reports_.records().size();
    EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)), Varnholt::RuntimeException);
    EXPECT_EQ(
        ErrorsSince(before),
        std::vector<std::string>{"Feature 'ZNX_IO_OUT_METHOD' of the frame grabber (dev) was not restored "
                                 "for ZNX_IO_OUT_PORT 'ZNX_IO_TTLOUT_CHX' | Saved 'ZNX_IO_METHOD_BIT_SET', "
                                 "now 'ZNX_IO_METHOD_BIT_CLEAR'"});
    ExpectLoadsCleanly(good, saved);
}

namespace {

// The index of the method line under the walk's line of the port (the save's first port line is where the
// port stood, without a method line under it); the end when none.
size_t MethodLineOf(const Values& dev, const char* port)
{
    for (size_t i = 0; i + 1 < dev.size(); ++i)
        if (dev[i].first == "ZNX_IO_OUT_PORT" && dev[i].second == port &&
            dev[i + 1].first == "ZNX_IO_OUT_METHOD")
            return i + 1;
    return dev.size();
}

// Hand edits that leave a method line under no port, or under a port the grabber refuses: each row's errors
// (the start of each, message | details) and the methods the ports hold afterwards.
struct UnselectedIoEdit {
    const char* name;
    Edit edit;
    std::vector<std::string> errors;
    std::vector<std::pair<const char*, const char*>> methods;
};

const char* const kNoPortLine =
    "Feature 'ZNX_IO_OUT_METHOD' of the frame grabber (dev) could not be set to 'ZNX_IO_METHOD_BIT_SET' | No "
    "line of its selector stands before it since its previous line";

const UnselectedIoEdit kUnselectedIoEdits[] = {
    {"a misspelt port line",
     [](Values& dev) {
         const size_t method = MethodLineOf(dev, "ZNX_IO_TTLOUT_CH3");
         ASSERT_LT(method, dev.size());
         dev[method - 1].first = "ZNX_IO_OUT_PORTT";
         dev[method].second = "ZNX_IO_METHOD_BIT_SET";
     },
     {"Feature 'ZNX_IO_OUT_PORTT' of the frame grabber (dev) could not be set to 'ZNX_IO_TTLOUT_CH3' | ",
      kNoPortLine},
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"a port line deleted",
     [](Values& dev) {
         const size_t method = MethodLineOf(dev, "ZNX_IO_TTLOUT_CH3");
         ASSERT_LT(method, dev.size());
         dev[method].second = "ZNX_IO_METHOD_BIT_SET";
         dev.erase(dev.begin() + static_cast<std::ptrdiff_t>(method) - 1);
     },
     {kNoPortLine},
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"a second method line under one port",
     [](Values& dev) {
         const size_t method = MethodLineOf(dev, "ZNX_IO_TTLOUT_CH2");
         ASSERT_LT(method, dev.size());
         dev.insert(dev.begin() + static_cast<std::ptrdiff_t>(method) + 1,
                    {"ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_SET"});
     },
     {kNoPortLine},
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    {"a method line before every port line",
     [](Values& dev) {
         dev.insert(dev.begin(), {"ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_SET"});
     },
     {kNoPortLine},
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
    // Each refused value is named with the port it was meant for.
    {"an unknown method under three ports",
     [](Values& dev) {
         const std::pair<const char*, const char*> methods[] = {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BOGUS"},
                                                                {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BOGUS"},
                                                                {"ZNX_IO_TTLOUT_CH3", "ZNX_IO_METHOD_BIT_S"}};
         for (const auto& [port, value] : methods) {
             const size_t method = MethodLineOf(dev, port);
             ASSERT_LT(method, dev.size());
             dev[method].second = value;
         }
     },
     {"Feature 'ZNX_IO_OUT_METHOD' of the frame grabber (dev) could not be set to 'ZNX_IO_METHOD_BOGUS' for "
      "ZNX_IO_OUT_PORT 'ZNX_IO_TTLOUT_CH1' | ",
      "Feature 'ZNX_IO_OUT_METHOD' of the frame grabber (dev) could not be set to 'ZNX_IO_METHOD_BOGUS' for "
      "ZNX_IO_OUT_PORT 'ZNX_IO_TTLOUT_CH2' | ",
      "Feature 'ZNX_IO_OUT_METHOD' of the frame grabber (dev) could not be set to 'ZNX_IO_METHOD_BIT_S' for "
      "ZNX_IO_OUT_PORT 'ZNX_IO_TTLOUT_CH3' | "},
     {{"ZNX_IO_TTLOUT_CH1", "ZNX_IO_METHOD_BIT_SET"}, {"ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_CLEAR"}}},
};

} // namespace

// A method line under no port (its port line misspelt or deleted, a second line under one port) or under a
// port the grabber does not have is named and not written: no other port's method moves, and the load fails;
// a refused method is named with its port. The good file loads cleanly afterwards.
TEST_F(JudgedLoads, AnOutputMethodUnderNoPortIsNamedAndNotWritten)
{
    std::string good;
    const std::map<std::string, Values> saved = SavedOutputBlock(good);

    for (const UnselectedIoEdit& row : kUnselectedIoEdits) {
        SCOPED_TRACE(row.name);
        std::map<std::string, Values> file = saved;
        row.edit(file["dev"]);
        ASSERT_FALSE(HasFatalFailure());
        const std::string path = WriteArchive("edited", file);
        const size_t before = reports_.records().size();
        EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)), Varnholt::RuntimeException);
        const std::vector<std::string> errors = ErrorsSince(before);
        ASSERT_EQ(errors.size(), row.errors.size()) << ::testing::PrintToString(errors);
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].rfind(row.errors[i], 0), 0u) << errors[i];
        ExpectMethods(row.methods);
        ExpectLoadsCleanly(good, saved);
    }
}

// A port the grabber does not have: its line is refused and named, and so is the method line under it, which
// is not written: the port where the selector stood keeps its method.
TEST_F(JudgedLoads, AnOutputPortThatDoesNotExistIsNamedAndTheMethodUnderItIsNotWritten)
{
    Connect();
    const std::map<std::string, Values> saved = Modules();
    const std::string good = Path("saved.zgcf");
    model_->SaveConfigurationFile(QString::fromStdString(good));
    std::map<std::string, Values> file = saved;
    Values& dev = file["dev"];
    const size_t port = LineOf(dev, "ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH2");
    ASSERT_LT(port + 1, dev.size());
    const std::string held = dev[port + 1].second;
    ASSERT_NE(held, "ZNX_IO_METHOD_BIT_SET");
    dev.insert(dev.begin() + static_cast<std::ptrdiff_t>(port) + 2,
               {{"ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH99"}, {"ZNX_IO_OUT_METHOD", "ZNX_IO_METHOD_BIT_SET"}});
    const std::string path = WriteArchive("no-such-port", file);

    const size_t before = reports_.records().size();
    EXPECT_THROW(model_->LoadConfigurationFile(QString::fromStdString(path)), Varnholt::RuntimeException);
    EXPECT_EQ(
        ErrorsSince(before),
        (std::vector<std::string>{
            "Feature 'ZNX_IO_OUT_PORT' of the frame grabber (dev) could not be set to 'ZNX_IO_TTLOUT_CH99' | "
            "Feature 'ZNX_IO_OUT_PORT' could not be set to 'ZNX_IO_TTLOUT_CH99': Enumeration "
            "'ZNX_IO_OUT_PORT' has no entry 'ZNX_IO_TTLOUT_CH99'",
            "Feature 'ZNX_IO_OUT_METHOD' of the frame grabber (dev) could not be set to "
            "'ZNX_IO_METHOD_BIT_SET' | The line of its selector before it (ZNX_IO_OUT_PORT "
            "'ZNX_IO_TTLOUT_CH99') was refused: the value is not written"}));
    SetGrabber("ZNX_IO_OUT_PORT", "ZNX_IO_TTLOUT_CH2");
    EXPECT_EQ(Grabber("ZNX_IO_OUT_METHOD"), held);
    ExpectLoadsCleanly(good, saved);
}
