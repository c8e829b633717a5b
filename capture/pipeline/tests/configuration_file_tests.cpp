// Configuration files over five node maps of a small description, each on its own memory port:
// archives judged by Python's zipfile and archives it wrote loaded back.
#include "config/ConfigurationFile.h"
#include "vh_watchdog.h"

#include <QualifiedError.h>
#include <ReportError.h>
#include <VHLExceptions.h>

#include <SyncRecorder.h>
#include <fixture.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using GenApi::CNodeMapRef;

namespace {

// Registers (little-endian, port "Port"): 0x0 Gain (0..1000), 0x4 Offset, 0x8 Mode (enumeration).
const char* kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="ConfigTest" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Gain</pFeature>
    <pFeature>Offset</pFeature>
    <pFeature>Mode</pFeature>
  </Category>
  <Integer Name="Gain"><Streamable>Yes</Streamable><pValue>GainReg</pValue><Min>0</Min><Max>1000</Max></Integer>
  <IntReg Name="GainReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Integer Name="Offset"><Streamable>Yes</Streamable><pValue>OffsetReg</pValue><Min>0</Min><Max>255</Max></Integer>
  <IntReg Name="OffsetReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode"><Streamable>Yes</Streamable>
    <EnumEntry Name="Slow"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Fast"><Value>2</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Port</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Port"/>
</RegisterDescription>
)";

constexpr uint32_t kGain = 0x0, kOffset = 0x4, kMode = 0x8;

// One module: its node map connected to its own register space.
struct Module {
    explicit Module(GenTLModuleType moduleType) : type(moduleType)
    {
        map._LoadXMLFromString(kDescription);
        map._Connect(&port, "Port");
    }
    GenTLModuleType type;
    genicam_test::MemoryPort port{0x100};
    CNodeMapRef map;
};

std::vector<CQualifiedError> gReports;
void CollectReport(const CQualifiedError& error)
{
    gReports.push_back(error);
}

class ConfigurationFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        MakeModules();
        previousReporter = g_reportError;
        g_reportError = CollectReport;
        gReports.clear();
    }
    void TearDown() override { g_reportError = previousReporter; }

    // Five new modules, each with values of its own.
    void MakeModules()
    {
        modules.clear();
        // The device tree's registration order.
        for (GenTLModuleType type :
             {GenTLModuleType_System, GenTLModuleType_Interface, GenTLModuleType_Device,
              GenTLModuleType_RemoteDevice, GenTLModuleType_Stream}) {
            modules.push_back(std::make_unique<Module>(type));
            Module& m = *modules.back();
            // Distinct values per module, so that an entry loaded into the wrong map shows.
            m.port.put32(kGain, 100 + static_cast<uint32_t>(type));
            m.port.put32(kOffset, 10 + static_cast<uint32_t>(type));
            m.port.put32(kMode, 1);
        }
    }

    CConfigurationFile::NodeMapList All() const
    {
        CConfigurationFile::NodeMapList list;
        for (const auto& m : modules)
            list.emplace_back(m->type, m->map);
        return list;
    }
    Module& Of(GenTLModuleType type)
    {
        for (auto& m : modules)
            if (m->type == type)
                return *m;
        throw std::logic_error("no such module");
    }
    QString Path(const QString& name) const { return folder.filePath(name); }

    // Runs the archive helper; its standard output, or a failure of the test.
    static QString Python(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList{QStringLiteral(CONFIG_ZIP_SCRIPT)} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    QStringList Entries(const QString& zip) const
    {
        return Python({QStringLiteral("list"), zip}).split('\n', Qt::SkipEmptyParts);
    }
    QStringList FolderContents() const
    {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder;
    std::vector<std::unique_ptr<Module>> modules;
    ReportErrorFunction previousReporter = nullptr;
};

TEST_F(ConfigurationFileTest, SaveWritesOneEntryPerModuleInOrderAndLeavesABystanderAlone)
{
    // A file of the user's that bears the name of an entry stays as it was.
    QFile user(Path("cam.sys.gcf"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("mine\n");
    user.close();

    CConfigurationFile file(Path("cam.zgcf"));
    file.AddNodeMaps(All());
    EXPECT_EQ(file.Save(), Path("cam.zgcf"));

    QStringList names;
    for (const QString& entry : Entries(Path("cam.zgcf"))) {
        names << entry.section('\t', 0, 0);
        EXPECT_TRUE(entry.section('\t', 1).contains(QLatin1String(GenApi::FeatureBagMagicGuid)))
            << entry.toStdString();
    }
    EXPECT_EQ(names,
              (QStringList{"cam.sys.gcf", "cam.int.gcf", "cam.dev.gcf", "cam.rdev.gcf", "cam.str.gcf"}));

    EXPECT_EQ(FolderContents(), (QStringList{"cam.sys.gcf", "cam.zgcf"}));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), QByteArray("mine\n"));
}

TEST_F(ConfigurationFileTest, NamesWithAndWithoutTheExtension)
{
    struct Case {
        const char* given;
        const char* written;
    };
    for (const Case& c :
         {Case{"cam", "cam.zgcf"}, Case{"cam.zgcf", "cam.zgcf"}, Case{"cam.ZGCF", "cam.ZGCF.zgcf"}}) {
        CConfigurationFile file(Path(c.given));
        file.AddNodeMaps(All());
        EXPECT_EQ(file.Save(), Path(c.written)) << c.given;
    }
    EXPECT_EQ(FolderContents(), (QStringList{"cam.ZGCF.zgcf", "cam.zgcf"}));

    // A name outside Latin-1 reaches the file system as it is spelt (UTF-8), not as question marks.
    CConfigurationFile euro(Path(QString::fromUtf8("cam \u20ac")));
    euro.AddNodeMaps(All());
    euro.Save();
    const std::string utf8 = (folder.path() + '/').toStdString() + "cam \xe2\x82\xac.zgcf";
    EXPECT_EQ(::access(utf8.c_str(), F_OK), 0) << utf8;
    EXPECT_EQ(Entries(Path(QString::fromUtf8("cam \u20ac.zgcf"))).size(), 5);
    euro.Load();

    try {
        CConfigurationFile empty{QString()};
        ADD_FAILURE() << "an empty name was taken";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Configuration filename cannot be empty.");
        EXPECT_STREQ(e.GetFunction(), "CConfigurationFile::CConfigurationFile");
    }
}

TEST_F(ConfigurationFileTest, ValuesChangedAfterASaveComeBack)
{
    CConfigurationFile file(Path("cam"));
    file.AddNodeMaps(All());
    file.Save();
    for (auto& m : modules) {
        m->port.put32(kGain, 999);
        m->port.put32(kOffset, 0);
        m->port.put32(kMode, 2);
        m->map._InvalidateNodes();
    }
    file.Load();
    for (auto& m : modules) {
        EXPECT_EQ(m->port.get32(kGain), 100 + static_cast<uint32_t>(m->type)) << m->type;
        EXPECT_EQ(m->port.get32(kOffset), 10 + static_cast<uint32_t>(m->type)) << m->type;
        EXPECT_EQ(m->port.get32(kMode), 1u) << m->type;
    }
    EXPECT_TRUE(gReports.empty());
}

// Couples a feature of one module to another's as the auto-updaters couple the camera to the frame
// grabber: each write of the source feature copies its value (transformed) to the target.
void Couple(
    CNodeMapRef source, const char* sourceName, CNodeMapRef target, const char* targetName,
    int64_t (*transform)(int64_t) = [](int64_t v) { return v; })
{
    GenApi::Register(
        source._GetNode(sourceName),
        [=](GenApi::INode* node) mutable {
            GenApi::CIntegerPtr(target._GetNode(targetName))
                ->SetValue(transform(GenApi::CIntegerPtr(node)->GetValue()));
        },
        GenApi::cbPostOutsideLock);
}

// The camera's image features are copied to the frame grabber's whenever they are written: the
// grabber's own values, saved apart from the camera's, come back all the same, from an archive in
// the order of a save (grabber before camera) or any other.
TEST_F(ConfigurationFileTest, GrabberValuesSurviveTheCouplingFromTheCamera)
{
    Module& grabber = Of(GenTLModuleType_Device);
    Module& camera = Of(GenTLModuleType_RemoteDevice);
    Couple(camera.map, "Gain", grabber.map, "Gain");
    Couple(camera.map, "Offset", grabber.map, "Offset");
    grabber.port.put32(kGain, 600);
    grabber.port.put32(kOffset, 30);
    grabber.map._InvalidateNodes();
    CConfigurationFile saved(Path("coupled"));
    saved.AddNodeMaps(All());
    saved.Save();
    const QString magic = QString::fromLatin1(GenApi::FeatureBagMagicGuid) + "\n";
    const auto entry = [&](Module& m) {
        return magic + QString("Gain\t%1\nOffset\t%2\nMode\tSlow\n")
                           .arg(m.port.get32(kGain))
                           .arg(m.port.get32(kOffset));
    };
    Python({"write", Path("camerafirst.zgcf"), "camerafirst.rdev.gcf", entry(camera), "camerafirst.dev.gcf",
            entry(grabber)});
    for (const char* name : {"coupled", "camerafirst"}) {
        SCOPED_TRACE(name);
        for (auto& m : modules) {
            m->port.put32(kGain, 7);
            m->port.put32(kOffset, 7);
            m->map._InvalidateNodes();
        }
        gReports.clear();
        CConfigurationFile file(Path(name));
        file.AddNodeMaps(All());
        EXPECT_NO_THROW(file.Load());
        EXPECT_EQ(grabber.port.get32(kGain), 600u);
        EXPECT_EQ(grabber.port.get32(kOffset), 30u);
        EXPECT_EQ(camera.port.get32(kGain), 100u + GenTLModuleType_RemoteDevice);
        EXPECT_EQ(camera.port.get32(kOffset), 10u + GenTLModuleType_RemoteDevice);
        for (const CQualifiedError& report : gReports)
            ADD_FAILURE() << report.ToString();
    }
}

// A value that a later entry's writes change again is not what was saved: it is reported with
// both values, and the load does not pass for one that succeeded.
TEST_F(ConfigurationFileTest, AValueUndoneByALaterEntryIsReportedAndTheLoadFails)
{
    CConfigurationFile file(Path("undone"));
    file.AddNodeMaps(All());
    file.Save();
    // The stream's entry comes last; its gain moves the system's offset.
    Couple(Of(GenTLModuleType_Stream).map, "Gain", Of(GenTLModuleType_System).map, "Offset",
           [](int64_t v) { return v / 2; });
    EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].GetMessage(), "Feature 'Offset' of the system (sys) was not restored");
    EXPECT_EQ(gReports[0].GetDetails(), "Saved '10', now '51'");
    EXPECT_EQ(gReports[0].GetSeverity(), ErrorSeverity::Error);
}

// A device may keep a value in a form of its own: rounded as it is written, or once its settings are
// applied by a later write (here the stream's gain). Either is what the saved value gives and no loss;
// a later write that sets the value from elsewhere (here one that caps it) still fails the load. The
// device ends as the load left it.
TEST_F(ConfigurationFileTest, TheDevicesOwnFormOfASavedValueIsNoLoss)
{
    struct Case {
        const char* device;
        // What the system's offset becomes, and whether on its own write or on the stream's gain's.
        int64_t (*form)(int64_t);
        bool onItsOwnWrite;
        int64_t held; // the system's offset after the load of a saved 13
        bool restored;
    };
    const auto toStep = [](int64_t v) -> int64_t { return (v + 4) / 8 * 8; };
    const Case cases[] = {
        {"rounds when its settings are applied", toStep, false, 16, true},
        {"rounds as the value is written", toStep, true, 16, true},
        {"caps it when the stream's gain is written", [](int64_t v) { return std::min<int64_t>(v, 9); },
         false, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        MakeModules();
        Module& system = Of(GenTLModuleType_System);
        system.port.put32(kOffset, 13);
        CConfigurationFile file(Path("own"));
        file.AddNodeMaps(All());
        file.Save();
        // The node, not its map: a map held by a callback of its own would never be freed.
        GenApi::INode* offsetNode = system.map._GetNode("Offset");
        GenApi::Register((c.onItsOwnWrite ? system.map : Of(GenTLModuleType_Stream).map)
                             ._GetNode(c.onItsOwnWrite ? "Offset" : "Gain"),
                         [offsetNode, form = c.form](GenApi::INode*) {
                             GenApi::CIntegerPtr offset(offsetNode);
                             // Only a change: the callback runs again for its own write.
                             if (form(offset->GetValue()) != offset->GetValue())
                                 offset->SetValue(form(offset->GetValue()));
                         },
                         GenApi::cbPostOutsideLock);
        for (auto& m : modules) {
            m->port.put32(kOffset, 7);
            m->map._InvalidateNodes();
        }
        gReports.clear();
        if (c.restored) {
            EXPECT_NO_THROW(file.Load());
            for (const CQualifiedError& report : gReports)
                ADD_FAILURE() << report.ToString();
        } else {
            EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
            ASSERT_EQ(gReports.size(), 1u);
            EXPECT_EQ(gReports[0].GetMessage(), "Feature 'Offset' of the system (sys) was not restored");
            EXPECT_EQ(gReports[0].GetDetails(), "Saved '13', now '9'");
        }
        EXPECT_EQ(system.port.get32(kOffset), static_cast<uint32_t>(c.held));
        for (GenTLModuleType type : {GenTLModuleType_Interface, GenTLModuleType_Device,
                                     GenTLModuleType_RemoteDevice, GenTLModuleType_Stream}) {
            EXPECT_EQ(Of(type).port.get32(kGain), 100u + type);
            EXPECT_EQ(Of(type).port.get32(kOffset), 10u + type);
        }
    }
}

TEST_F(ConfigurationFileTest, OnlyTheFirstNodeMapOfAModuleTypeIsKept)
{
    Module second(GenTLModuleType_Device);
    second.port.put32(kGain, 555);
    CConfigurationFile file(Path("cam"));
    file.AddNodeMaps(All());
    file.AddNodeMaps({{GenTLModuleType_Device, second.map}});
    file.Save();
    EXPECT_EQ(Entries(Path("cam.zgcf")).size(), 5);

    Of(GenTLModuleType_Device).port.put32(kGain, 1);
    Of(GenTLModuleType_Device).map._InvalidateNodes();
    file.Load();
    EXPECT_EQ(Of(GenTLModuleType_Device).port.get32(kGain), 102u);
    EXPECT_EQ(second.port.get32(kGain), 555u);

    // Removing by type drops the registered map of that type: its entry is no longer written.
    file.RemoveNodeMaps({{GenTLModuleType_Device, second.map}});
    file.Save();
    EXPECT_EQ(Entries(Path("cam.zgcf")).size(), 4);
}

TEST_F(ConfigurationFileTest, EntriesWithCarriageReturnsAndWithoutLoadAlike)
{
    const std::string magic = GenApi::FeatureBagMagicGuid;
    for (const char* lineEnd : {"\r\n", "\n", "\r\r\n"}) {
        const QString text = QString::fromStdString(magic + lineEnd + "Gain\t321" + lineEnd + "Offset\t7" +
                                                    lineEnd + "Mode\tFast" + lineEnd);
        Python({"write", Path("py.zgcf"), "py.dev.gcf", text, "py.str.gcf", text});
        Module& device = Of(GenTLModuleType_Device);
        device.port.put32(kGain, 0);
        device.map._InvalidateNodes();

        CConfigurationFile file(Path("py"));
        file.AddNodeMaps(All());
        file.Load();
        for (GenTLModuleType type : {GenTLModuleType_Device, GenTLModuleType_Stream}) {
            EXPECT_EQ(Of(type).port.get32(kGain), 321u) << type;
            EXPECT_EQ(Of(type).port.get32(kOffset), 7u) << type;
            EXPECT_EQ(Of(type).port.get32(kMode), 2u) << type;
        }
        EXPECT_EQ(Of(GenTLModuleType_System).port.get32(kGain), 100u);
    }
    // (Each load warns that the camera was left alone: the file holds no entry of it.)
    EXPECT_EQ(gReports.size(), 3u);
    for (const CQualifiedError& report : gReports)
        EXPECT_EQ(report.GetSeverity(), ErrorSeverity::Warning) << report.GetMessage();
}

TEST_F(ConfigurationFileTest, EntryTypeComesFromTheEndingFirst)
{
    const QString text = QString::fromLatin1(GenApi::FeatureBagMagicGuid) + "\nGain\t42\n";
    Python({"write", Path("my.system.zgcf"), "my.system.dev.gcf", text});
    CConfigurationFile file(Path("my.system"));
    file.AddNodeMaps(All());
    file.Load();
    EXPECT_EQ(Of(GenTLModuleType_Device).port.get32(kGain), 42u);
    EXPECT_EQ(Of(GenTLModuleType_System).port.get32(kGain), 100u);

    struct Case {
        const char* name;
        GenTLModuleType type;
    };
    for (const Case& c :
         {Case{"a.sys.gcf", GenTLModuleType_System}, Case{"a.int.gcf", GenTLModuleType_Interface},
          Case{"a.dev.gcf", GenTLModuleType_Device}, Case{"a.rdev.gcf", GenTLModuleType_RemoteDevice},
          Case{"a.str.gcf", GenTLModuleType_Stream}, Case{"my.system.dev.gcf", GenTLModuleType_Device},
          // Names of other origins: the first text contained, in the fixed order.
          Case{"x.str.sys.txt", GenTLModuleType_System}, Case{"x.rdev", GenTLModuleType_RemoteDevice}})
        EXPECT_EQ(CConfigurationFile::FilenameToModuleType(c.name), c.type) << c.name;
    EXPECT_EQ(CConfigurationFile::ModuleTypetoString(GenTLModuleType_RemoteDevice), "rdev");
    EXPECT_THROW(CConfigurationFile::ModuleTypetoString(static_cast<GenTLModuleType>(7)),
                 Varnholt::RuntimeException);
}

// A file that sets the frame grabber but not the camera, or the reverse, leaves the two apart: the
// load goes on and says so. An entry with its header line only sets nothing.
TEST_F(ConfigurationFileTest, AFileThatSetsOnlyTheGrabberOrOnlyTheCameraSaysSo)
{
    const QString magic = QString::fromLatin1(GenApi::FeatureBagMagicGuid) + "\n";
    const QString settings = magic + "Gain\t42\n";
    const char* const camera =
        "The configuration file holds no settings of the camera: only the frame grabber "
        "was loaded";
    const char* const grabber =
        "The configuration file holds no settings of the frame grabber: only the camera "
        "was loaded";
    struct Case {
        QString device, remoteDevice; // entry texts; empty: no entry
        const char* warning;          // null: none
    };
    for (const Case& c :
         {Case{settings, magic, camera}, Case{settings, QString(), camera}, Case{magic, settings, grabber},
          Case{settings, settings, nullptr}, Case{QString(), QString(), nullptr}}) {
        QStringList arguments{"write", Path("half.zgcf"), "half.sys.gcf", settings};
        if (!c.device.isEmpty())
            arguments << "half.dev.gcf" << c.device;
        if (!c.remoteDevice.isEmpty())
            arguments << "half.rdev.gcf" << c.remoteDevice;
        Python(arguments);
        gReports.clear();
        CConfigurationFile file(Path("half"));
        file.AddNodeMaps(All());
        file.Load();
        const std::string trace = (c.device + "|" + c.remoteDevice).toStdString();
        if (!c.warning) {
            EXPECT_TRUE(gReports.empty()) << trace << ": " << gReports.front().GetMessage();
            continue;
        }
        ASSERT_EQ(gReports.size(), 1u) << trace;
        EXPECT_EQ(gReports[0].GetMessage(), c.warning) << trace;
        EXPECT_EQ(gReports[0].GetSeverity(), ErrorSeverity::Warning) << trace;
    }
    // Without both modules registered nothing is compared.
    Python({"write", Path("half.zgcf"), "half.dev.gcf", settings});
    gReports.clear();
    CConfigurationFile alone(Path("half"));
    alone.AddNodeMaps({{GenTLModuleType_Device, Of(GenTLModuleType_Device).map}});
    alone.Load();
    EXPECT_TRUE(gReports.empty());
}

TEST_F(ConfigurationFileTest, RefusedValuesAreReportedAndTheRestStillLoads)
{
    const QString magic = QString::fromLatin1(GenApi::FeatureBagMagicGuid);
    Python({"write", Path("bad.zgcf"), "bad.sys.gcf", magic + "\nGain\t5000\nOffset\t9\n", "bad.int.gcf",
            magic + "\nGain\t77\n"});
    CConfigurationFile file(Path("bad"));
    file.AddNodeMaps(All());
    // All that can be loaded is; then the load does not pass for one that succeeded.
    EXPECT_THROW(file.Load(), Varnholt::RuntimeException);
    EXPECT_EQ(Of(GenTLModuleType_System).port.get32(kOffset), 9u);
    EXPECT_EQ(Of(GenTLModuleType_Interface).port.get32(kGain), 77u);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].GetSeverity(), ErrorSeverity::Error);
    EXPECT_NE(gReports[0].GetMessage().find("Gain"), std::string::npos) << gReports[0].GetMessage();
}

TEST_F(ConfigurationFileTest, LoadFailures)
{
    // A ".gcf" name is a base name like any other: the archive looked for does not exist.
    try {
        CConfigurationFile file(Path("name.gcf"));
        file.Load();
        ADD_FAILURE() << "a missing archive loaded";
    } catch (const Varnholt::IoException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed opening " + Path("name.gcf.zgcf").toStdString());
    }

    const QString magic = QString::fromLatin1(GenApi::FeatureBagMagicGuid);
    Python({"write", Path("odd.zgcf"), "odd.txt", magic + "\n"});
    try {
        CConfigurationFile file(Path("odd"));
        file.AddNodeMaps(All());
        file.Load();
        ADD_FAILURE() << "an entry without a module type loaded";
    } catch (const Varnholt::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Internal error: unable to find module type in configuration file name.");
    }
}

// A name that is a pipe or a device is refused by name, at once: the load never waits in a pipe for a
// writer. A load that waited is let go (a writer opens and closes the pipe) after a generous deadline,
// and the row fails.
TEST_F(ConfigurationFileTest, APipeOrADeviceIsRefusedWithoutWaiting)
{
    const std::string pipe = Path("pipe.zgcf").toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", Path("device.zgcf").toStdString().c_str()), 0);
    for (const char* name : {"pipe", "device"}) {
        vhtest::PipeRelease release({pipe});
        std::string what;
        try {
            CConfigurationFile file(Path(name));
            file.AddNodeMaps(All());
            file.Load();
        } catch (const Varnholt::IoException& e) {
            what = e.what();
        }
        EXPECT_FALSE(release.finish()) << name << ": the load waited";
        EXPECT_EQ(what, "Failed opening " + Path(QString(name) + ".zgcf").toStdString() +
                            ": it is not a regular file");
    }
}

TEST_F(ConfigurationFileTest, EntriesBeyondTheLimitAreRefused)
{
    const qint64 over = CConfigurationFile::MaxEntrySize + 1024;
    struct Case {
        const char* zip;
        QStringList extra; // the size fields' claim, when they lie
    };
    for (const Case& c : {Case{"recorded", {}}, Case{"inflated", {"1000"}}}) {
        const QString zip = Path(QString::fromLatin1(c.zip) + ".zgcf");
        Python(QStringList{"big", zip, "big.dev.gcf", QString::number(over)} + c.extra);
        try {
            CConfigurationFile file(zip);
            file.AddNodeMaps(All());
            file.Load();
            ADD_FAILURE() << c.zip << ": an oversized entry loaded";
        } catch (const Varnholt::IoException& e) {
            EXPECT_STREQ(e.what(), "Failed reading big.dev.gcf") << c.zip;
        }
    }
    EXPECT_EQ(Of(GenTLModuleType_Device).port.get32(kGain), 102u);
}

// A directory record that claims a 64 KiB extra field the archive does not hold: the archive is reported
// broken before any entry loads, and promptly (the extra field's records are read from memory).
TEST_F(ConfigurationFileTest, ADirectoryRecordClaimingMoreThanTheArchiveHoldsIsReported)
{
    const QString magic = QString::fromLatin1(GenApi::FeatureBagMagicGuid);
    Python({"extra", Path("extra.zgcf"), "extra.dev.gcf", magic + "\nGain\t7\n", "65535"});
    try {
        CConfigurationFile file(Path("extra"));
        file.AddNodeMaps(All());
        file.Load();
        ADD_FAILURE() << "a broken archive loaded";
    } catch (const Varnholt::IoException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed reading " + Path("extra.zgcf").toStdString());
    }
    EXPECT_EQ(Of(GenTLModuleType_Device).port.get32(kGain), 102u);
}

TEST_F(ConfigurationFileTest, ASaveOntoAFolderThrowsAndLeavesNothingBehind)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("cam.zgcf"));
    CConfigurationFile file(Path("cam"));
    file.AddNodeMaps(All());
    try {
        file.Save();
        ADD_FAILURE() << "saved onto a folder";
    } catch (const Varnholt::RuntimeException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write configuration file '" +
                                             Path("cam.zgcf").toStdString() + "': " + std::strerror(EISDIR));
    }
    EXPECT_EQ(FolderContents(), QStringList{"cam.zgcf"});
    EXPECT_TRUE(QDir(Path("cam.zgcf")).isEmpty());
}

TEST_F(ConfigurationFileTest, ASaveReplacesAnEarlierArchiveWhole)
{
    Python({"write", Path("cam.zgcf"), "old.dev.gcf", "old"});
    CConfigurationFile file(Path("cam"));
    file.AddNodeMaps(All());
    // The replaced archive was the owner's alone: the new one stays so.
    ASSERT_TRUE(QFile::setPermissions(Path("cam.zgcf"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    vhtest::SyncRecorder syncs;
    file.Save();
    // Synced before the rename and the folder after it: a power loss leaves one archive or the other.
    EXPECT_TRUE(syncs.SyncedInPlace(QFile::encodeName(Path("cam.zgcf")).toStdString())) << syncs.Describe();
    EXPECT_EQ(Entries(Path("cam.zgcf")).size(), 5);
    EXPECT_EQ(FolderContents(), QStringList{"cam.zgcf"});
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("cam.zgcf")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

} // namespace
