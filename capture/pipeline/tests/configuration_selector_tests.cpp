// Configuration files of a module whose features stand under a selector, once per selector value, and lines
// a user may add by hand that a save never writes: a command, a feature that cannot be written. Every
// selector value's settings come back; a command is named, not run.
#include "config/ConfigurationFile.h"

#include <QualifiedError.h>
#include <ReportError.h>
#include <VHLExceptions.h>

#include <fixture.h>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Registers (little-endian): 0x0 Sel (0..2), 0x10 + 4*Sel Level[Sel], 0x20 + 4*Sel Mode[Sel] (enumeration),
// 0x30 Other, 0x34 Start (command), 0x38 Status (read only), 0x3C Apply.
const char* kSelectedDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="SelectorTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Sel</pFeature><pFeature>Level</pFeature><pFeature>Mode</pFeature><pFeature>Other</pFeature>
    <pFeature>Start</pFeature><pFeature>Status</pFeature><pFeature>Apply</pFeature>
  </Category>
  <Integer Name="Sel"><Streamable>Yes</Streamable><pValue>SelReg</pValue><Min>0</Min><Max>2</Max>
    <pSelected>Level</pSelected><pSelected>Mode</pSelected></Integer>
  <IntReg Name="SelReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Level"><Streamable>Yes</Streamable><pValue>LevelReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="LevelReg"><Address>0x10</Address><pIndex>SelReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode"><Streamable>Yes</Streamable>
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Rise"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Fall"><Value>2</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x20</Address><pIndex>SelReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Other"><Streamable>Yes</Streamable><pValue>OtherReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="OtherReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StartReg"><Address>0x34</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Status"><Streamable>Yes</Streamable><pValue>StatusReg</pValue></Integer>
  <IntReg Name="StatusReg"><Address>0x38</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Apply"><Streamable>Yes</Streamable><pValue>ApplyReg</pValue><Min>0</Min><Max>1</Max></Integer>
  <IntReg Name="ApplyReg"><Address>0x3C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Port"/>
</RegisterDescription>
)";

constexpr size_t kSel = 0x0, kOther = 0x30, kStart = 0x34;
constexpr size_t Level(uint32_t sel)
{
    return 0x10 + 4 * sel;
}
constexpr size_t Mode(uint32_t sel)
{
    return 0x20 + 4 * sel;
}

std::vector<CQualifiedError> gSelectorReports;

class ConfigurationSelectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        map._LoadXMLFromString(Description());
        map._Connect(&port, "Port");
        previousReporter = g_reportError;
        g_reportError = [](const CQualifiedError& error) { gSelectorReports.push_back(error); };
        gSelectorReports.clear();
    }
    void TearDown() override { g_reportError = previousReporter; }
    virtual const char* Description() const { return kSelectedDescription; }

    CConfigurationFile File(const QString& name)
    {
        CConfigurationFile file(folder.filePath(name));
        file.AddNodeMaps({{GenTLModuleType_Device, map}});
        file.SetApplyingFeature(GenTLModuleType_Device, "Apply");
        return file;
    }
    // An archive of one device entry of the given lines, written by Python's zipfile.
    CConfigurationFile Written(const std::vector<std::pair<std::string, std::string>>& lines)
    {
        std::string text = std::string("# ") + GenApi::FeatureBagMagicGuid + "\n";
        for (const auto& [feature, value] : lines)
            text += feature + "\t" + value + "\n";
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(CONFIG_ZIP_SCRIPT), QStringLiteral("write"),
                       folder.filePath("hand.zgcf"), QStringLiteral("hand.dev.gcf"),
                       QString::fromStdString(text)});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return File(QStringLiteral("hand"));
    }
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> errors;
        for (const CQualifiedError& report : gSelectorReports)
            if (report.GetSeverity() == ErrorSeverity::Error)
                errors.push_back(report.GetMessage() + " | " + report.GetDetails());
        return errors;
    }
    bool Loads(CConfigurationFile& file)
    {
        try {
            file.Load();
            return true;
        } catch (const Varnholt::RuntimeException&) {
            return false;
        }
    }

    QTemporaryDir folder;
    genicam_test::MemoryPort port{0x100};
    GenApi::CNodeMapRef map;
    ReportErrorFunction previousReporter = nullptr;
};

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += "\n  " + text;
    return joined;
}

} // namespace

// A save stores the selector, then each selector value with its features, then the selector's own value
// again: every selector value's settings come back, and the selector's value.
TEST_F(ConfigurationSelectorTest, EverySelectorValuesSettingsComeBack)
{
    for (uint32_t sel = 0; sel < 3; ++sel) {
        port.put32(Level(sel), 10 + 10 * sel);
        port.put32(Mode(sel), sel);
    }
    port.put32(kSel, 1);
    port.put32(kOther, 5);
    CConfigurationFile saved = File(QStringLiteral("saved"));
    saved.Save();

    for (uint32_t sel = 0; sel < 3; ++sel) {
        port.put32(Level(sel), 999);
        port.put32(Mode(sel), 0);
    }
    port.put32(kSel, 2);
    port.put32(kOther, 6);
    EXPECT_TRUE(Loads(saved)) << Joined(Errors());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    for (uint32_t sel = 0; sel < 3; ++sel) {
        EXPECT_EQ(port.get32(Level(sel)), 10 + 10 * sel) << sel;
        EXPECT_EQ(port.get32(Mode(sel)), sel) << sel;
    }
    EXPECT_EQ(port.get32(kSel), 1u);
    EXPECT_EQ(port.get32(kOther), 5u);
}

// A command and a feature that cannot be written are named as refused, each under its module, and the load
// fails; the command is not run (a load writes every value more than once), and every other value is
// loaded.
TEST_F(ConfigurationSelectorTest, ACommandOrAReadOnlyFeatureInAFileIsRefused)
{
    port.put32(kOther, 1);
    CConfigurationFile file = Written({{"Start", "1"}, {"Status", "4"}, {"Other", "8"}});
    EXPECT_FALSE(Loads(file));
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 2u) << Joined(errors);
    EXPECT_EQ(errors[0].rfind("Feature 'Start' of the frame grabber (dev) could not be set to '1'", 0), 0u)
        << errors[0];
    EXPECT_EQ(errors[1].rfind("Feature 'Status' of the frame grabber (dev) could not be set to '4'", 0), 0u)
        << errors[1];
    EXPECT_EQ(port.get32(kStart), 0u) << "the command ran";
    EXPECT_EQ(port.get32(kOther), 8u);
}

namespace {

// A file edited by hand in its selector block: each row's lines, then the value each selector value's
// features must hold afterwards (Level by Sel 0..2) and where the selector must stand.
struct HandEdit {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lines;
    uint32_t levels[3];
    uint32_t sel;
};

// Before each row: Level 10, 20, 30 under Sel 0, 1, 2 and Sel at 1.
const HandEdit kHandEdits[] = {
    {"a selector line repeated",
     {{"Sel", "1"},
      {"Sel", "0"},
      {"Sel", "0"},
      {"Level", "11"},
      {"Sel", "1"},
      {"Level", "21"},
      {"Sel", "2"},
      {"Level", "31"},
      {"Sel", "1"}},
     {11, 21, 31},
     1},
    {"the block cut to one selector value", {{"Sel", "2"}, {"Level", "77"}}, {10, 20, 77}, 2},
    {"a selector and a feature line appended at the end",
     {{"Sel", "1"},
      {"Sel", "0"},
      {"Level", "11"},
      {"Sel", "1"},
      {"Level", "21"},
      {"Sel", "1"},
      {"Sel", "2"},
      {"Level", "35"}},
     {11, 21, 35},
     2},
};

} // namespace

// What a file asks of a selected feature is its line under each selector value, however many selector lines
// a hand edit leaves and in whatever order: the device holds exactly that, and the load reports nothing.
TEST_F(ConfigurationSelectorTest, AHandEditedSelectorBlockLoadsWithoutError)
{
    for (const HandEdit& edit : kHandEdits) {
        SCOPED_TRACE(edit.name);
        for (uint32_t sel = 0; sel < 3; ++sel)
            port.put32(Level(sel), 10 + 10 * sel);
        port.put32(kSel, 1);
        map._InvalidateNodes();
        gSelectorReports.clear();
        CConfigurationFile file = Written(edit.lines);
        EXPECT_TRUE(Loads(file)) << Joined(Errors());
        EXPECT_EQ(Errors(), std::vector<std::string>{});
        for (uint32_t sel = 0; sel < 3; ++sel)
            EXPECT_EQ(port.get32(Level(sel)), edit.levels[sel]) << "Sel " << sel;
        EXPECT_EQ(port.get32(kSel), edit.sel);
    }
}

namespace {

// A device whose selector values 1 and 2 choose the same Level register, as two names of one output line.
class AliasingPort : public genicam_test::MemoryPort {
public:
    using MemoryPort::MemoryPort;
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        MemoryPort::Read(buffer, Folded(address), length);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        MemoryPort::Write(buffer, Folded(address), length);
    }

private:
    static int64_t Folded(int64_t address) { return address == Level(2) ? Level(1) : address; }
};

} // namespace

// A value the device cannot hold, because a later line of another selector value lands on the same
// register, is named under its feature, module and selector value; the value that stands is not.
TEST_F(ConfigurationSelectorTest, ASelectorValueTheDeviceCannotHoldIsNamed)
{
    AliasingPort aliasing{0x100};
    GenApi::CNodeMapRef aliased;
    aliased._LoadXMLFromString(kSelectedDescription);
    aliased._Connect(&aliasing, "Port");
    CConfigurationFile file = Written({{"Sel", "1"}, {"Level", "21"}, {"Sel", "2"}, {"Level", "31"}});
    file.RemoveNodeMaps({{GenTLModuleType_Device, map}});
    file.AddNodeMaps({{GenTLModuleType_Device, aliased}});
    file.SetApplyingFeature(GenTLModuleType_Device, "Apply");
    EXPECT_FALSE(Loads(file));
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"Feature 'Level' of the frame grabber (dev) was not restored for "
                                       "Sel '1' | Saved '21', now '31'"});
    EXPECT_EQ(aliasing.get32(Level(1)), 31u);
}

namespace {

// A hand edit that leaves a value of a selected feature under no selector value, or under one the selector
// refuses: each row's lines, the errors in order (the start of each, message | details), and the Level each
// selector value holds afterwards.
struct Unselected {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> errors;
    uint32_t levels[3];
};

const char* const kNoSelectorLine = "No line of its selector stands before it since its previous line";

// Before each row: Level 10, 20, 30 under Sel 0, 1, 2 and Sel at 1.
const Unselected kUnselected[] = {
    {"a misspelt selector line",
     {{"Sel", "1"}, {"Sel", "0"}, {"Level", "11"}, {"Sell", "2"}, {"Level", "31"}, {"Sel", "1"}},
     {"Feature 'Sell' of the frame grabber (dev) could not be set to '2' | ",
      std::string("Feature 'Level' of the frame grabber (dev) could not be set to '31' | ") +
          kNoSelectorLine},
     {11, 20, 30}},
    {"a selector line deleted",
     {{"Sel", "1"},
      {"Sel", "0"},
      {"Level", "11"},
      {"Level", "21"},
      {"Sel", "2"},
      {"Level", "31"},
      {"Sel", "1"}},
     {std::string("Feature 'Level' of the frame grabber (dev) could not be set to '21' | ") +
      kNoSelectorLine},
     {11, 20, 31}},
    {"a selector value the device lacks",
     {{"Sel", "0"}, {"Level", "11"}, {"Sel", "9"}, {"Level", "99"}, {"Mode", "Rise"}, {"Sel", "1"}},
     {"Feature 'Sel' of the frame grabber (dev) could not be set to '9' | ",
      "Feature 'Level' of the frame grabber (dev) could not be set to '99' | The line of its selector before "
      "it (Sel '9') was refused",
      "Feature 'Mode' of the frame grabber (dev) could not be set to 'Rise' | The line of its selector "
      "before "
      "it (Sel '9') was refused"},
     {11, 20, 30}},
    {"a feature line before any selector line",
     {{"Level", "44"}, {"Sel", "0"}, {"Level", "11"}, {"Sel", "2"}},
     {std::string("Feature 'Level' of the frame grabber (dev) could not be set to '44' | ") +
      kNoSelectorLine},
     {11, 20, 30}},
};

} // namespace

// A value whose selector line a hand edit misspelt, deleted or set to a value the device lacks addresses no
// selector value: it is named and not written, and no other selector value's setting moves; the load fails.
TEST_F(ConfigurationSelectorTest, AValueUnderNoSelectorValueIsNamedAndNotWritten)
{
    for (const Unselected& row : kUnselected) {
        SCOPED_TRACE(row.name);
        for (uint32_t sel = 0; sel < 3; ++sel) {
            port.put32(Level(sel), 10 + 10 * sel);
            port.put32(Mode(sel), 0);
        }
        port.put32(kSel, 1);
        map._InvalidateNodes();
        gSelectorReports.clear();
        CConfigurationFile file = Written(row.lines);
        EXPECT_FALSE(Loads(file));
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), row.errors.size()) << Joined(errors);
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].rfind(row.errors[i], 0), 0u) << errors[i];
        for (uint32_t sel = 0; sel < 3; ++sel) {
            EXPECT_EQ(port.get32(Level(sel)), row.levels[sel]) << "Sel " << sel;
            EXPECT_EQ(port.get32(Mode(sel)), 0u) << "Sel " << sel;
        }
    }
}

// A value the node map refuses under several selector values is named once for each, with the selector
// value it addresses.
TEST_F(ConfigurationSelectorTest, ARefusedValueIsNamedWithItsSelectorValue)
{
    CConfigurationFile file = Written({{"Sel", "1"},
                                       {"Sel", "0"},
                                       {"Mode", "Bogus"},
                                       {"Sel", "1"},
                                       {"Mode", "Ris"},
                                       {"Sel", "2"},
                                       {"Mode", "Bogus"},
                                       {"Sel", "1"}});
    EXPECT_FALSE(Loads(file));
    const std::vector<std::string> errors = Errors();
    const std::vector<std::string> expected{
        "Feature 'Mode' of the frame grabber (dev) could not be set to 'Bogus' for Sel '0' | ",
        "Feature 'Mode' of the frame grabber (dev) could not be set to 'Ris' for Sel '1' | ",
        "Feature 'Mode' of the frame grabber (dev) could not be set to 'Bogus' for Sel '2' | "};
    ASSERT_EQ(errors.size(), expected.size()) << Joined(errors);
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i].rfind(expected[i], 0), 0u) << errors[i];
}

namespace {

// Registers: 0x40 Pick (0..1), 0x44 Gate (0..1), selecting each other; 0x50 + 4*Pick Width[Pick]; 0x3C
// Apply.
const char* kCircleDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="CircleTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Pick</pFeature><pFeature>Gate</pFeature><pFeature>Width</pFeature><pFeature>Apply</pFeature>
  </Category>
  <Integer Name="Pick"><Streamable>Yes</Streamable><pValue>PickReg</pValue><Min>0</Min><Max>1</Max>
    <pSelected>Gate</pSelected><pSelected>Width</pSelected></Integer>
  <IntReg Name="PickReg"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Gate"><Streamable>Yes</Streamable><pValue>GateReg</pValue><Min>0</Min><Max>1</Max>
    <pSelected>Pick</pSelected></Integer>
  <IntReg Name="GateReg"><Address>0x44</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Width"><Streamable>Yes</Streamable><pValue>WidthReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="WidthReg"><Address>0x50</Address><pIndex>PickReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Apply"><Streamable>Yes</Streamable><pValue>ApplyReg</pValue><Min>0</Min><Max>1</Max></Integer>
  <IntReg Name="ApplyReg"><Address>0x3C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Port"/>
</RegisterDescription>
)";

class ConfigurationSelectorCircleTest : public ConfigurationSelectorTest {
protected:
    const char* Description() const override { return kCircleDescription; }
};

} // namespace

// Two selectors that select each other: the save stores one of them outside the other's values, so its
// line stands before any line of the other. Such a line is the save's own and loads.
TEST_F(ConfigurationSelectorCircleTest, SelectorsThatSelectEachOtherComeBack)
{
    port.put32(0x40, 1);
    port.put32(0x44, 1);
    port.put32(0x50, 7);
    port.put32(0x54, 9);
    CConfigurationFile saved = File(QStringLiteral("circle"));
    saved.Save();
    port.put32(0x40, 0);
    port.put32(0x44, 0);
    port.put32(0x50, 1);
    port.put32(0x54, 1);
    map._InvalidateNodes();
    EXPECT_TRUE(Loads(saved)) << Joined(Errors());
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(port.get32(0x40), 1u);
    EXPECT_EQ(port.get32(0x44), 1u);
    EXPECT_EQ(port.get32(0x50), 7u);
    EXPECT_EQ(port.get32(0x54), 9u);
}
