// Configuration files loaded into a board-like module whose port refuses values with exceptions of every
// kind, on the write itself or only when a later write applies its settings: every other value is
// loaded, the refusal is named with the board's reason, and the load fails; a read-back whose probe
// meets a refusal leaves no probe value behind; values the save could not store fail the load too.
#include "config/ConfigurationFile.h"

#include <QualifiedError.h>
#include <ReportError.h>
#include <VHLExceptions.h>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Five values and, after the second, a command-like value whose write applies the board's settings.
const char* kBoardDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="BoardTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>A</pFeature><pFeature>B</pFeature><pFeature>Apply</pFeature>
    <pFeature>C</pFeature><pFeature>D</pFeature><pFeature>E</pFeature>
  </Category>
  <Integer Name="A"><Streamable>Yes</Streamable><pValue>AReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="AReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="B"><Streamable>Yes</Streamable><pValue>BReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="BReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Apply"><Streamable>Yes</Streamable><pValue>ApplyReg</pValue><Min>0</Min><Max>1</Max></Integer>
  <IntReg Name="ApplyReg"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="C"><Streamable>Yes</Streamable><pValue>CReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="CReg"><Address>0xC</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="D"><Streamable>Yes</Streamable><pValue>DReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="DReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="E"><Streamable>Yes</Streamable><pValue>EReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="EReg"><Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Port"/>
</RegisterDescription>
)";

const std::array<const char*, 5> kValues{"A", "B", "C", "D", "E"};
constexpr int64_t kApply = 0x8;
// The board applies values up to this one; the description allows up to 1000.
constexpr uint32_t kBoardLimit = 500;

// A board's registers: a read hook may refuse a read; a write stores the value asked for; a write of Apply
// applies every stored value or, when one is beyond the board's limit, refuses them all and keeps them
// stored. A refusal hook may throw on the write of one value before it is stored.
class BoardPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (refuseOnRead)
            refuseOnRead(address);
        std::memcpy(buffer, &registers[static_cast<size_t>(address / 4)], static_cast<size_t>(length));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        uint32_t value = 0;
        std::memcpy(&value, buffer, static_cast<size_t>(std::min<int64_t>(length, 4)));
        if (refuseOnWrite)
            refuseOnWrite(address, value);
        registers[static_cast<size_t>(address / 4)] = value;
        if (address != kApply)
            return;
        for (uint32_t held : registers)
            if (held > kBoardLimit)
                throw Varnholt::RuntimeException(
                    ("Value " + std::to_string(held) + " beyond the board's limit").c_str(),
                    "BoardPort::Write", __FILE__, __LINE__);
        if (refuseOnApply)
            refuseOnApply(*this);
    }
    uint32_t& at(const char* feature) { return registers[Index(feature)]; }

    std::array<uint32_t, 6> registers{};
    std::function<void(int64_t address)> refuseOnRead;
    std::function<void(int64_t address, uint32_t value)> refuseOnWrite;
    // Called when every stored value is within the limit: may refuse values that the board takes on their
    // own but not together.
    std::function<void(BoardPort& board)> refuseOnApply;

private:
    static size_t Index(const char* feature)
    {
        static const std::array<const char*, 6> order{"A", "B", "Apply", "C", "D", "E"};
        for (size_t i = 0; i < order.size(); ++i)
            if (std::strcmp(order[i], feature) == 0)
                return i;
        throw std::logic_error("no such feature");
    }
};

std::vector<CQualifiedError> gBoardReports;

class ConfigurationRefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        map._LoadXMLFromString(kBoardDescription);
        map._Connect(&port, "Port");
        previousReporter = g_reportError;
        g_reportError = [](const CQualifiedError& error) { gBoardReports.push_back(error); };
        gBoardReports.clear();
    }
    void TearDown() override { g_reportError = previousReporter; }

    // Saves the board's values as they stand, whether it would apply them or not.
    CConfigurationFile Saved(const std::function<void(BoardPort&)>& set)
    {
        for (size_t i = 0; i < kValues.size(); ++i)
            port.at(kValues[i]) = 100 + 10 * static_cast<uint32_t>(i);
        set(port);
        CConfigurationFile file(folder.filePath("board"));
        file.AddNodeMaps({{GenTLModuleType_Device, map}});
        file.Save();
        return file;
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const CQualifiedError& report : gBoardReports)
            if (report.GetSeverity() == ErrorSeverity::Error)
                errors.push_back(report.GetMessage() + " | " + report.GetDetails());
        return errors;
    }

    QTemporaryDir folder;
    BoardPort port;
    GenApi::CNodeMapRef map;
    ReportErrorFunction previousReporter = nullptr;
};

std::string JoinedErrors(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "\n  " + text;
    return joined;
}

} // namespace

TEST_F(ConfigurationRefusalTest, EveryOtherValueLoadsWhateverTheRefusedWriteThrows)
{
    constexpr uint32_t kRefusedOnWrite = 666;
    struct Kind {
        const char* name;
        uint32_t bad;
        std::function<void()> thrower; // null: the board refuses it only when it applies its settings
        const char* reason;
        bool kept;
    };
    const Kind kinds[] = {
        {"the consumer library's exception", kRefusedOnWrite,
         [] {
             throw Varnholt::RuntimeException("The board refuses 666", "BoardPort::Write", __FILE__,
                                              __LINE__);
         },
         "The board refuses 666", false},
        {"a GenICam exception", kRefusedOnWrite,
         [] { throw GenICam::AccessException("The board refuses 666", __FILE__, __LINE__); },
         "The board refuses 666", false},
        {"a standard exception", kRefusedOnWrite, [] { throw std::runtime_error("The board refuses 666"); },
         "The board refuses 666", false},
        {"no exception class at all", kRefusedOnWrite, [] { throw 666; }, "Unknown error.", false},
        {"the consumer library's exception when the board applies its settings", 700, nullptr,
         "Value 700 beyond the board's limit", true},
    };
    for (const Kind& kind : kinds) {
        for (const char* refused : {"A", "C", "E"}) {
            SCOPED_TRACE(std::string(kind.name) + " for " + refused);
            gBoardReports.clear();
            CConfigurationFile file = Saved([&](BoardPort& board) { board.at(refused) = kind.bad; });
            // Every value elsewhere, the board's settings applied.
            for (const char* value : kValues)
                port.at(value) = 1;
            port.at("Apply") = 0;
            if (kind.thrower) {
                port.refuseOnWrite = [&, refused](int64_t address, uint32_t value) {
                    if (address == static_cast<int64_t>(4 * (refused[0] == 'A'   ? 0
                                                             : refused[0] == 'C' ? 3
                                                                                 : 5)) &&
                        value == kind.bad)
                        kind.thrower();
                };
            }

            EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
            port.refuseOnWrite = nullptr;
            const std::vector<std::string> errors = Errors();
            EXPECT_EQ(errors.size(), 1u) << JoinedErrors(errors);
            if (errors.empty())
                continue;
            EXPECT_EQ(errors[0].rfind(std::string("Feature '") + refused + "'", 0), 0u) << errors[0];
            EXPECT_NE(errors[0].find(kind.reason), std::string::npos) << errors[0];
            for (size_t i = 0; i < kValues.size(); ++i) {
                const uint32_t saved = 100 + 10 * static_cast<uint32_t>(i);
                const bool isRefused = std::strcmp(kValues[i], refused) == 0;
                EXPECT_EQ(port.at(kValues[i]), isRefused ? (kind.kept ? kind.bad : 1u) : saved) << kValues[i];
            }
        }
    }
}

// The first two values are undone by the last one's write, as an auto-updater would; the probe of the
// second is beyond what the board takes. Whatever the probe's writes meet, the read-back ends with the
// values as the load left them, both reported, and no probe value in the board.
TEST_F(ConfigurationRefusalTest, AProbeTheBoardRefusesLeavesNoProbeValue)
{
    CConfigurationFile file = Saved([](BoardPort&) {});
    GenApi::INode* a = map._GetNode("A");
    GenApi::INode* b = map._GetNode("B");
    GenApi::Register(
        map._GetNode("E"),
        [a, b](GenApi::INode* e) {
            const int64_t value = GenApi::CIntegerPtr(e)->GetValue();
            GenApi::CIntegerPtr(a)->SetValue(value);
            GenApi::CIntegerPtr(b)->SetValue(value / 2);
        },
        GenApi::cbPostOutsideLock);
    port.refuseOnWrite = [](int64_t address, uint32_t value) {
        if (address == 4 && value > 120)
            throw std::runtime_error("B beyond 120");
    };

    EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
    EXPECT_EQ(port.at("A"), 140u) << "a probe value stayed";
    EXPECT_EQ(port.at("B"), 70u);
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{
                  "Feature 'A' of the frame grabber (dev) was not restored | Saved '100', now '140'",
                  "Feature 'B' of the frame grabber (dev) was not restored | Saved '110', now '70'"}));
}

// E's register cannot be read back, and its write undoes A, as an auto-updater would: A is reported
// whatever exception the refused read throws, and the load fails.
TEST_F(ConfigurationRefusalTest, AFeatureThatCannotBeReadHidesNoOtherValue)
{
    CConfigurationFile file = Saved([](BoardPort&) {});
    GenApi::INode* a = map._GetNode("A");
    GenApi::Register(
        map._GetNode("E"), [a](GenApi::INode*) { GenApi::CIntegerPtr(a)->SetValue(7); },
        GenApi::cbPostOutsideLock);
    const std::pair<const char*, std::function<void()>> kinds[] = {
        {"the consumer library's exception",
         [] { throw Varnholt::RuntimeException("E unreadable", "BoardPort::Read", __FILE__, __LINE__); }},
        {"a GenICam exception", [] { throw GenICam::AccessException("E unreadable", __FILE__, __LINE__); }},
        {"a standard exception", [] { throw std::runtime_error("E unreadable"); }},
    };
    for (const auto& [kind, thrower] : kinds) {
        SCOPED_TRACE(kind);
        gBoardReports.clear();
        port.at("A") = 1;
        port.refuseOnRead = [thrower = thrower](int64_t address) {
            if (address == 0x14)
                thrower();
        };
        EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
        port.refuseOnRead = nullptr;
        EXPECT_EQ(Errors(),
                  std::vector<std::string>{
                      "Feature 'A' of the frame grabber (dev) was not restored | Saved '100', now '7'"});
        EXPECT_EQ(port.at("B"), 110u);
    }
}

// A board that refuses every other read of E: its values cannot be read back as a save stores them, so
// none of them is checked, and the load says so and fails.
TEST_F(ConfigurationRefusalTest, AModuleThatCannotBeReadBackFailsTheLoad)
{
    CConfigurationFile file = Saved([](BoardPort&) {});
    int reads = 0;
    port.refuseOnRead = [&reads](int64_t address) {
        if (address == 0x14 && ++reads % 2 == 0)
            throw Varnholt::RuntimeException("E unreadable", "BoardPort::Read", __FILE__, __LINE__);
    };
    EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
    port.refuseOnRead = nullptr;
    EXPECT_EQ(Errors(), std::vector<std::string>{"The values of the frame grabber (dev) could not be read "
                                                 "back | The device refused to read them"});
    EXPECT_EQ(port.at("E"), 140u);
}

namespace {

// An archive "judged.zgcf" of one device entry of the given lines, written by Python's zipfile.
QString JudgedArchive(const QTemporaryDir& folder,
                      const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::string text = std::string("# ") + GenApi::FeatureBagMagicGuid + "\n";
    for (const auto& [feature, value] : lines)
        text += feature + "\t" + value + "\n";
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(CONFIG_ZIP_SCRIPT), QStringLiteral("write"), folder.filePath("judged.zgcf"),
                   QStringLiteral("judged.dev.gcf"), QString::fromStdString(text)});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return folder.filePath("judged");
}

} // namespace

// At the end of a load the board applies its settings as a start applies them, whether a line of the file
// made it apply them or not: every value it refuses then is named, one it kept from before the load and
// values it refuses only together included, and the load succeeds only when the board applies the file's
// values. The board ends holding the file's values, refused ones included.
TEST_F(ConfigurationRefusalTest, TheBoardAppliesItsSettingsAtTheEndOfTheLoadAndEachRefusedValueIsNamed)
{
    // A and C are refused together when their sum passes 900; each on its own is within the limit. A zero B
    // is refused with a reason that names neither it nor its value, as a size a device cannot work with.
    const auto together = [](BoardPort& board) {
        if (board.at("A") + board.at("C") > 900)
            throw Varnholt::RuntimeException("The sum of two values is too large", "BoardPort::Write",
                                             __FILE__, __LINE__);
        if (board.at("B") == 0)
            throw Varnholt::RuntimeException("The payload size is not defined", "BoardPort::Write", __FILE__,
                                             __LINE__);
    };
    using Lines = std::vector<std::pair<std::string, std::string>>;
    struct Row {
        const char* name;
        Lines lines;
        std::map<std::string, uint32_t> before; // what the board holds before the load, other than 1
        std::vector<std::string> refused;       // the messages' heads, in order
        const char* details;                    // a text of the last refusal's details
    };
    const Row rows[] = {
        {"no refused value", {{"A", "100"}, {"B", "200"}}, {}, {}, ""},
        {"one refused value",
         {{"A", "100"}, {"B", "700"}, {"C", "300"}},
         {},
         {"Feature 'B' of the frame grabber (dev) could not be set to '700'"},
         "Value 700 beyond"},
        {"three refused values",
         {{"A", "600"}, {"B", "700"}, {"C", "100"}, {"D", "800"}},
         {},
         {"Feature 'A' of the frame grabber (dev) could not be set to '600'",
          "Feature 'B' of the frame grabber (dev) could not be set to '700'",
          "Feature 'D' of the frame grabber (dev) could not be set to '800'"},
         "Value 800 beyond"},
        {"a value the board kept, which the file does not set",
         {{"A", "100"}, {"C", "300"}},
         {{"E", 900}},
         {"Feature 'E' of the frame grabber (dev) holds '900', which the device refuses"},
         "held it before the load"},
        {"two values the board kept, which the file does not set",
         {{"A", "100"}, {"C", "300"}},
         {{"D", 700}, {"E", 900}},
         {"Feature 'D' of the frame grabber (dev) holds '700', which the device refuses",
          "Feature 'E' of the frame grabber (dev) holds '900', which the device refuses"},
         "held it before the load"},
        {"two values the board kept, both holding the value its reason names",
         {{"A", "100"}, {"C", "300"}},
         {{"D", 900}, {"E", 900}},
         {"Feature 'D' of the frame grabber (dev) holds '900', which the device refuses",
          "Feature 'E' of the frame grabber (dev) holds '900', which the device refuses"},
         "held it before the load"},
        {"a value the board kept, which the file replaces", {{"E", "5"}}, {{"E", 900}}, {}, ""},
        {"a zero the board refuses",
         {{"A", "100"}, {"B", "0"}},
         {},
         {"Feature 'B' of the frame grabber (dev) could not be set to '0'"},
         "The payload size is not defined"},
        // A second load of the same file: the board holds the refused value since the first.
        {"a zero the board refuses, which it kept from the load before",
         {{"A", "100"}, {"B", "0"}},
         {{"B", 0}},
         {"Feature 'B' of the frame grabber (dev) could not be set to '0'"},
         "held it before the load"},
        {"two values refused together",
         {{"A", "450"}, {"B", "1"}, {"C", "460"}},
         {},
         {"Feature 'C' of the frame grabber (dev) could not be set to '460'"},
         "together with 'A' set to '450'"},
    };
    for (const Row& row : rows) {
        for (const bool applyLine : {true, false}) {
            SCOPED_TRACE(std::string(row.name) +
                         (applyLine ? ", the file applying the settings" : ", no line applying them"));
            gBoardReports.clear();
            for (const char* value : kValues)
                port.at(value) = 1;
            for (const auto& [feature, value] : row.before)
                port.at(feature.c_str()) = value;
            port.refuseOnApply = together;
            Lines lines = row.lines;
            if (applyLine)
                lines.insert(lines.begin() + 1, {"Apply", "0"});
            CConfigurationFile file(JudgedArchive(folder, lines));
            file.AddNodeMaps({{GenTLModuleType_Device, map}});
            file.SetApplyingFeature(GenTLModuleType_Device, "Apply");

            bool loaded = true;
            try {
                file.Load();
            } catch (const Varnholt::RuntimeException&) {
                loaded = false;
            }
            port.refuseOnApply = nullptr;
            const std::vector<std::string> errors = Errors();
            EXPECT_EQ(loaded, row.refused.empty()) << JoinedErrors(errors);
            ASSERT_EQ(errors.size(), row.refused.size()) << JoinedErrors(errors);
            for (size_t i = 0; i < errors.size(); ++i)
                EXPECT_EQ(errors[i].rfind(row.refused[i], 0), 0u) << errors[i];
            if (!errors.empty()) {
                EXPECT_NE(errors.back().find(row.details), std::string::npos) << errors.back();
            }
            // The file's values, refused ones included; a kept value where the file sets none.
            for (const auto& [feature, value] : row.lines)
                EXPECT_EQ(port.at(feature.c_str()), static_cast<uint32_t>(std::stoul(value))) << feature;
            for (const auto& [feature, value] : row.before) {
                const bool set = std::any_of(row.lines.begin(), row.lines.end(),
                                             [&](const auto& line) { return line.first == feature; });
                if (!set) {
                    EXPECT_EQ(port.at(feature.c_str()), value) << feature;
                }
            }
        }
    }
}

// A feature on two lines stands for the last line's value, unless a line of a feature that selects it
// stands between them; a load of such a file succeeds.
TEST_F(ConfigurationRefusalTest, TheLastLineOfAFeatureStandsForTheFilesValue)
{
    for (const char* value : kValues)
        port.at(value) = 1;
    CConfigurationFile file(JudgedArchive(folder, {{"A", "700"}, {"B", "2"}, {"A", "300"}, {"C", "3"}}));
    file.AddNodeMaps({{GenTLModuleType_Device, map}});
    file.SetApplyingFeature(GenTLModuleType_Device, "Apply");
    EXPECT_NO_THROW(file.Load());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(port.at("A"), 300u);
    EXPECT_EQ(port.at("B"), 2u);
    EXPECT_EQ(port.at("C"), 3u);
}

// Values the save could not store are named as errors, and the load that cannot restore them fails like one
// whose values were refused; every value the file holds loads.
TEST_F(ConfigurationRefusalTest, ValuesTheSaveCouldNotStoreFailTheLoad)
{
    for (const char* value : kValues)
        port.at(value) = 1;
    CConfigurationFile file(JudgedArchive(
        folder, {{"# Not stored: Feature 'D' could not be read", ""}, {"A", "300"}, {"C", "3"}}));
    file.AddNodeMaps({{GenTLModuleType_Device, map}});
    file.SetApplyingFeature(GenTLModuleType_Device, "Apply");
    EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u) << JoinedErrors(errors);
    EXPECT_EQ(errors[0].rfind("Values of the frame grabber (dev) were not saved in the configuration file | "
                              "Feature 'D' could not be read",
                              0),
              0u)
        << errors[0];
    EXPECT_EQ(port.at("A"), 300u);
    EXPECT_EQ(port.at("C"), 3u);
}

// A device that applies its settings at a write (and builds its buffers then) has each value of a load
// written once and its settings applied once, with all of them, wherever the file's line of the applying
// feature stands; a value refused at its write until a later one is written is written again, alone, and
// the settings applied again with it.
TEST_F(ConfigurationRefusalTest, EachValueIsWrittenOnceAndTheSettingsAppliedOnce)
{
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> lines;
        std::map<std::string, size_t> writes; // by feature
    };
    const Row rows[] = {
        {"the applying line first",
         {{"Apply", "0"}, {"A", "300"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}},
         {{"A", 1}, {"B", 1}, {"Apply", 1}, {"C", 1}, {"D", 1}, {"E", 1}}},
        {"the applying line among the values",
         {{"A", "300"}, {"B", "2"}, {"Apply", "0"}, {"C", "3"}, {"D", "4"}, {"E", "5"}},
         {{"A", 1}, {"B", 1}, {"Apply", 1}, {"C", 1}, {"D", 1}, {"E", 1}}},
        {"no applying line",
         {{"A", "300"}, {"B", "2"}, {"C", "3"}},
         {{"A", 1}, {"B", 1}, {"Apply", 1}, {"C", 1}, {"D", 0}, {"E", 0}}},
        {"a value the board takes only once a later one is written",
         {{"Apply", "0"}, {"A", "300"}, {"B", "2"}, {"C", "3"}, {"D", "4"}},
         // A's refused write is followed by one of the value it holds (which tells a refusal of the value
         // from one of every write), and by the write that takes it.
         {{"A", 3}, {"B", 1}, {"Apply", 2}, {"C", 1}, {"D", 1}, {"E", 0}}},
    };
    const std::array<const char*, 6> addresses{"A", "B", "Apply", "C", "D", "E"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gBoardReports.clear();
        for (const char* value : kValues)
            port.at(value) = 1;
        std::map<std::string, size_t> writes;
        const bool ordered = std::string(row.name).find("later") != std::string::npos;
        port.refuseOnWrite = [&](int64_t address, uint32_t value) {
            const std::string feature = addresses[static_cast<size_t>(address / 4)];
            ++writes[feature];
            // A is taken only once D holds the file's value.
            if (ordered && feature == "A" && value == 300 && port.at("D") != 4)
                throw Varnholt::RuntimeException("A needs D", "BoardPort::Write", __FILE__, __LINE__);
        };
        CConfigurationFile file(JudgedArchive(folder, row.lines));
        file.AddNodeMaps({{GenTLModuleType_Device, map}});
        file.SetApplyingFeature(GenTLModuleType_Device, "Apply");
        EXPECT_NO_THROW(file.Load()) << JoinedErrors(Errors());
        port.refuseOnWrite = nullptr;
        for (const char* feature : addresses)
            EXPECT_EQ(writes[feature], row.writes.at(feature)) << feature;
        EXPECT_EQ(port.at("A"), 300u);
    }
}
