// Connecting the current device of the tree model over copies of the consumer's tree fixture: the
// firmware check and its question, the camera's baud rate from the preferences, the CoaXPress link,
// devices without a camera, failures, closing, and rebuilds that wait for an opening.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemInterface.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/RowIcons.h"
#include "first_rows.h"
#include "model_test_support.h"

#include "AcqEngine.h"
#include "TLFactory.h"

#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using capturetest::FirstRowDown;
using capturetest::ModelTest;
using capturetest::Shape;
using consumer_test::FixtureCopy;
using consumer_test::MakeDevice;
using consumer_test::MakeInterface;
using consumer_test::Reports;

constexpr uint64_t kFlashReg = 0x40, kLibraryReg = 0x44, kBaudReg = 0x48, kWidthReg = 0x50, kHeightReg = 0x54,
                   kLockReg = 0x58, kDeviceIdReg = 0x60;

std::string Header(const char* model)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName=")") +
           model + R"(" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
)";
}

std::string IntReg(const std::string& name, uint64_t address, const char* access = "RO")
{
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>" + access +
           "</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess>"
           "</IntReg>\n";
}

// The device module: both firmware revisions, the camera's baud rate (access RW or RO, "NA" for a
// feature that is not available, empty for none), the image size, the parameter lock an acquisition
// sets and the device's identifier.
std::string DeviceDescription(const std::string& baudAccess = "RW")
{
    std::string xml = Header("FixtureDevice") + R"(<Category Name="Root" NameSpace="Standard">
    <pFeature>ZNX_REV_FW_FLASH</pFeature><pFeature>ZNX_REV_FW_LIB</pFeature><pFeature>Width</pFeature>
  </Category>
)";
    xml += IntReg("ZNX_REV_FW_FLASH", kFlashReg) + IntReg("ZNX_REV_FW_LIB", kLibraryReg) +
           IntReg("Width", kWidthReg) + IntReg("Height", kHeightReg) + IntReg("TLParamsLocked", kLockReg, "RW");
    if (!baudAccess.empty()) {
        xml += R"(<Enumeration Name="DeviceSerialPortBaudRate">
    <EnumEntry Name="Baud9600"><Value>9600</Value></EnumEntry>
    <EnumEntry Name="Baud115200"><Value>115200</Value></EnumEntry>
    <pValue>BaudRateReg</pValue>)";
        if (baudAccess == "NA")
            xml += "<pIsAvailable>Zero</pIsAvailable>";
        xml += "</Enumeration>\n<Integer Name=\"Zero\"><Value>0</Value></Integer>\n";
        xml += IntReg("BaudRateReg", kBaudReg, baudAccess == "RO" ? "RO" : "RW");
    }
    xml += "<StringReg Name=\"DeviceID\"><Address>" + std::to_string(kDeviceIdReg) +
           "</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>\n";
    return xml + "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

// The interface module of a CoaXPress board: its devices' identifiers behind a selector, and the
// link-configuration request (when given).
constexpr uint64_t kCountReg = 0x0, kSelectorReg = 0x4, kRequestReg = 0x8, kIdsReg = 0x100;
std::string CxpInterfaceDescription(bool withRequest)
{
    std::string xml =
        Header("FixtureCxpInterface") +
        R"(<Category Name="Root" NameSpace="Standard"><pFeature>DeviceCount</pFeature></Category>
)";
    xml += IntReg("DeviceCount", kCountReg) + IntReg("DeviceSelector", kSelectorReg, "RW");
    xml += "<StringReg Name=\"DeviceID\"><Address>" + std::to_string(kIdsReg) +
           "</Address><pIndex "
           "Offset=\"16\">DeviceSelector</pIndex><Length>16</Length><AccessMode>RO</AccessMode>"
           "<pPort>Device</pPort><Cachable>NoCache</Cachable></StringReg>\n";
    if (withRequest)
        xml += "<Boolean Name=\"RequestCxpLinkConfig\"><pValue>RequestReg</pValue></Boolean>\n" +
               IntReg("RequestReg", kRequestReg, "RW");
    return xml + "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

void PutText(fixture::Module& m, uint64_t address, const std::string& text)
{
    std::memcpy(m.registers.data() + address, text.c_str(), text.size() + 1);
}

uint32_t Word(fixture::Module& m, uint64_t address)
{
    uint32_t value = 0;
    std::memcpy(&value, m.registers.data() + address, 4);
    return value;
}

// What a test wants checked of the reports: message, details, severity and source.
struct Expected {
    std::string message;
    std::string details;
    ErrorSeverity severity;
    std::string source;
};

// Without the feature browser's notes that the fixture's device lacks the features its grabber-camera
// synchronisation follows (the fixture describes only what the connection reads).
std::vector<CQualifiedError> WithoutSyncNotes(std::vector<CQualifiedError> got)
{
    got.erase(std::remove_if(got.begin(), got.end(),
                             [](const CQualifiedError& r) {
                                 return r.GetMessage().rfind("Glue logic couldn't be initialised", 0) == 0;
                             }),
              got.end());
    return got;
}

void ExpectReports(std::vector<CQualifiedError> got, const std::vector<Expected>& expected,
                   const std::string& where)
{
    got = WithoutSyncNotes(std::move(got));
    ASSERT_EQ(got.size(), expected.size()) << where << (got.empty() ? "" : ": first " + got[0].ToString());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].GetMessage(), expected[i].message) << where << " #" << i;
        EXPECT_EQ(got[i].GetDetails(), expected[i].details) << where << " #" << i;
        EXPECT_EQ(got[i].GetSeverity(), expected[i].severity) << where << " #" << i;
        EXPECT_EQ(got[i].GetSource(), expected[i].source) << where << " #" << i;
    }
}

class ConnectionTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        preferences = CPreferencesPort::Create();
        QObject::connect(model.get(), &CGenTLModel::FirmwareWarning, model.get(),
                         [this](QString title, QString message, int& result) {
                             questions.push_back({title.toStdString(), message.toStdString()});
                             if (duringQuestion)
                                 duringQuestion();
                             result = answer;
                         });
    }

    // One board "IF0" with the devices given, each with the device description unless it has one,
    // starting with the register values given.
    FixtureCopy& Board(std::vector<fixture::TreeDevice> devices, std::map<uint64_t, uint32_t> values = {})
    {
        FixtureCopy& p = AddProducer("p");
        for (fixture::TreeDevice& d : devices) {
            d.name = "Device " + d.id;
            if (d.description.empty())
                d.description = DeviceDescription();
        }
        Script(p, {MakeInterface("IF0", std::move(devices))});
        p.Script([&](fixture::Tree& t) { t.deviceValues = std::move(values); });
        Rebuild();
        Reports::Instance().Take();
        return p;
    }
    CGenTLItemInterface* Interface()
    {
        return dynamic_cast<CGenTLItemInterface*>(FirstRowDown(Root(), {"producer", "interface"}));
    }
    CGenTLItemDevice* Select(int row)
    {
        CGenTLItemDevice* device = Device(Interface(), row);
        model->SelectItem(device);
        return device;
    }
    void SetBaudPreference(const char* entry)
    {
        GenApi::CEnumerationPtr baud = preferences->GetNodeMap()._GetNode("DefaultSerialPortBaudRate");
        baud->FromString(entry);
    }
    // The device module's register of the device opened last.
    uint32_t DeviceRegister(FixtureCopy& p, uint64_t address)
    {
        uint32_t value = 0;
        std::lock_guard<std::mutex> lock(p.tree->mutex);
        for (const auto& [handle, node] : p.tree->live)
            if (node.kind == fixture::kTreeDevice)
                p.modules->Edit(static_cast<fixture::Module*>(handle),
                                [&](fixture::Module& m) { value = Word(m, address); });
        return value;
    }

    struct Question {
        std::string title;
        std::string message;
    };
    std::vector<Question> questions;
    int answer = QMessageBox::No;
    std::function<void()> duringQuestion;
};

const std::string kFirmwareText = "Board contains firmware [1.1A.5] - DLL contains firmware [2.B.0].";
const std::map<uint64_t, uint32_t> kMismatch = {{kFlashReg, 0x11A05}, {kLibraryReg, 0x20B00}};

// Differing revisions are reported at every opening; the operator is asked once per board, whose row
// then shows the warning.
TEST_F(ConnectionTest, FirmwareMismatchAsksOncePerBoard)
{
    FixtureCopy& p = Board({MakeDevice("D0"), MakeDevice("D1")}, kMismatch);
    QSignalSpy opened(model.get(), &CGenTLModel::GenTLDeviceOpened);
    QSignalSpy flash(model.get(), &CGenTLModel::LaunchFlashProgramming);
    CGenTLItemDevice* d0 = Select(0);
    model->OpenDevice();
    EXPECT_TRUE(d0->IsOpen());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].value<CGenTLItemDevice*>(), d0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Board IF0");
    EXPECT_EQ(questions[0].message, "Warning: board firmware mismatch!\n" + kFirmwareText +
                                        "\n\nWould you like to update the firmware now?");
    ExpectReports(Reports::Instance().Take(),
                  {{"Connecting to Device D0", "", ErrorSeverity::Information, ""},
                   {"Board firmware does not match library version", kFirmwareText, ErrorSeverity::Warning,
                    "FG|Device D0"},
                   {"Baud rate set to Baud9600. See Preferences to change default Baud rate.", "",
                    ErrorSeverity::Information, ""}},
                  "first device");
    EXPECT_TRUE(Interface()->HasFirmwareMismatch());
    EXPECT_EQ(Interface()->data(Qt::ToolTipRole).toString().toStdString(),
              p.Path().string() + " | Board IF0\nWarning: board firmware mismatch!\n" + kFirmwareText);
    EXPECT_EQ(Interface()->data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              RowIcon("kc_FG-Warning").pixmap(16).toImage());

    CGenTLItemDevice* d1 = Select(1);
    model->OpenDevice();
    EXPECT_TRUE(d1->IsOpen());
    EXPECT_EQ(questions.size(), 1u) << "asked once per board";
    EXPECT_EQ(Reports::Instance().Count("Board firmware does not match library version"), 1u);
    EXPECT_EQ(flash.count(), 0);
}

TEST_F(ConnectionTest, EqualFirmwareIsSilent)
{
    Board({MakeDevice("D0")}, {{kFlashReg, 0x20B00}, {kLibraryReg, 0x20B00}});
    Select(0);
    model->OpenDevice();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(Reports::Instance().Count("Board firmware does not match library version"), 0u);
    EXPECT_FALSE(Interface()->HasFirmwareMismatch());
}

// Yes to the question: the device closes again, the flash tool is asked for, and the opening ends
// with "Device open aborted by user".
TEST_F(ConnectionTest, YesToTheFirmwareQuestionAbortsTheOpening)
{
    FixtureCopy& p = Board({MakeDevice("D0", {}), MakeDevice("D1", {})}, kMismatch);
    answer = QMessageBox::Yes;
    QSignalSpy flash(model.get(), &CGenTLModel::LaunchFlashProgramming);
    QSignalSpy uncheck(model.get(), &CGenTLModel::UncheckConnectButton);
    QSignalSpy opened(model.get(), &CGenTLModel::GenTLDeviceOpened);
    QSignalSpy aboutToClose(model.get(), &CGenTLModel::GenTLItemAboutToClose);
    QSignalSpy closed(model.get(), &CGenTLModel::GenTLItemClosed);
    CGenTLItemDevice* d0 = Select(0);
    try {
        model->OpenDevice();
        ADD_FAILURE() << "the opening went on";
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Device open aborted by user");
        EXPECT_EQ(e.GetDetails(), "Launching Flash Programming Tool");
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Warning);
        EXPECT_EQ(e.GetSource(), "FG|Device D0");
    }
    EXPECT_FALSE(d0->IsOpen());
    EXPECT_EQ(flash.count(), 1);
    EXPECT_EQ(uncheck.count(), 1);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(aboutToClose.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(p.tree->Live(fixture::kTreeDevice), 0) << "the device module was closed";

    // The board was asked about: its next device opens with the mismatch reported only.
    Select(1);
    model->OpenDevice();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(flash.count(), 1);
    EXPECT_EQ(opened.count(), 1);
}

// The camera's serial line takes the preferences' baud rate; problems are warnings and the device
// still opens.
TEST_F(ConnectionTest, DefaultBaudRateFromThePreferences)
{
    const std::string failed =
        "Error attempting to configure serial link between frame grabber and camera to ";
    const std::string rest =
        " Baud rate as selected in Preferences.\n"
        "The application will continue at the current Baud rate.\n"
        "You may try setting 'DeviceSerialPortBaudRate' manually in the Feature Browser.";
    struct Case {
        const char* name;
        std::string baudAccess;
        bool withPreferences;
        uint32_t written;
        std::vector<Expected> reports; // after "Connecting to"
    };
    const std::vector<Case> cases = {
        {"D0",
         "RW",
         true,
         115200,
         {{"Baud rate set to Baud115200. See Preferences to change default Baud rate.", "",
           ErrorSeverity::Information, ""}}},
        {"D1", "RO", true, 0, {{failed + "Baud115200" + rest, "", ErrorSeverity::Warning, ""}}},
        {"D2",
         "NA",
         true,
         0,
         {{failed + "Unknown" + rest,
           "Internal error: unimplemented or unavailable DeviceSerialPortBaudRate.", ErrorSeverity::Warning,
           ""}}},
        {"D3", "", true, 0, {}},
        {"D4", "RW", false, 0, {}},
    };
    std::vector<fixture::TreeDevice> devices;
    for (const Case& c : cases) {
        devices.push_back(MakeDevice(c.name));
        devices.back().description = DeviceDescription(c.baudAccess);
    }
    FixtureCopy& p = Board(devices);
    SetBaudPreference("Baud115200");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.baudAccess + (c.withPreferences ? "" : ", no preferences"));
        if (!c.withPreferences)
            preferences.reset();
        CGenTLItemDevice* device = Select(static_cast<int>(i));
        model->OpenDevice();
        EXPECT_TRUE(device->IsOpen());
        EXPECT_EQ(DeviceRegister(p, kBaudReg), c.written);
        // One device module open at a time, for DeviceRegister.
        model->CloseSelectedItem();
        std::vector<CQualifiedError> got = WithoutSyncNotes(Reports::Instance().Take());
        ASSERT_FALSE(got.empty());
        got.erase(got.begin());
        if (c.baudAccess == "RO" && got.size() == 1) {
            // GenApi's own access error, whatever its wording.
            EXPECT_FALSE(got[0].GetDetails().empty());
            got[0] = CQualifiedError(got[0].GetMessage(), "", got[0].GetSeverity(), got[0].GetSource());
        }
        ExpectReports(got, c.reports, c.name);
    }
}

// A device whose camera cannot be reached still opens; no baud rate is set.
TEST_F(ConnectionTest, NoCameraStillOpens)
{
    FixtureCopy& p = Board({MakeDevice("D0")});
    SetBaudPreference("Baud115200");
    p.control->SetStatus("DevGetPort", GenTL::GC_ERR_NOT_AVAILABLE);
    CGenTLItemDevice* device = Select(0);
    QSignalSpy opened(model.get(), &CGenTLModel::GenTLDeviceOpened);
    model->OpenDevice();
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(opened.count(), 1);
    ExpectReports(Reports::Instance().Take(),
                  {{"Connecting to Device D0", "", ErrorSeverity::Information, ""},
                   {"No available Remote Device.", "", ErrorSeverity::Information, "FG|Device D0"}},
                  "no camera");
    EXPECT_EQ(DeviceRegister(p, kBaudReg), 0u);
}

// A CoaXPress device: its interface's link-configuration request for it is cleared, and the
// interface's DeviceSelector (the operator's, shown in the feature browser) is put back where it
// was; an interface without the request opens the device all the same.
TEST_F(ConnectionTest, CoaXPressLinkRequestIsCleared)
{
    // Two producers, one whose boards have the request and one whose boards do not.
    std::vector<FixtureCopy*> producers;
    for (const bool withRequest : {true, false}) {
        FixtureCopy& p = AddProducer(withRequest ? "with" : "without");
        fixture::TreeDevice camera = MakeDevice("D0");
        camera.tlType = "CXP";
        camera.description = DeviceDescription();
        p.Script([&](fixture::Tree& t) {
            t.interfaces = {MakeInterface("IF0", {camera})};
            t.description = CxpInterfaceDescription(withRequest);
            t.deviceValues = {{kDeviceIdReg, 0x426D6143}}; // "CamB"
            t.interfacesChanged = t.devicesChanged = true;
            // The board's three devices, on the interface module the opening goes through.
            t.onOpenDevice = [&t, modules = p.modules] {
                for (const auto& [handle, node] : t.live)
                    if (node.kind == fixture::kTreeInterface)
                        modules->Edit(static_cast<fixture::Module*>(handle), [](fixture::Module& m) {
                            m.registers[kCountReg] = 3;
                            m.registers[kRequestReg] = 1;
                            PutText(m, kIdsReg, "CamA");
                            PutText(m, kIdsReg + 16, "CamB");
                            PutText(m, kIdsReg + 32, "CamC");
                        });
            };
        });
        producers.push_back(&p);
    }
    Rebuild();
    Reports::Instance().Take();
    ASSERT_EQ(Root()->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const bool withRequest = i == 0;
        SCOPED_TRACE(withRequest ? "with request" : "without request");
        auto* device = Device(Root()->child(i)->child(0), 0);
        model->SelectItem(device);
        model->OpenDevice();
        EXPECT_TRUE(device->IsOpen());
        uint32_t selector = 0, request = 0;
        FixtureCopy& p = *producers[static_cast<size_t>(i)];
        std::lock_guard<std::mutex> lock(p.tree->mutex);
        for (const auto& [handle, node] : p.tree->live)
            if (node.kind == fixture::kTreeInterface)
                p.modules->Edit(static_cast<fixture::Module*>(handle), [&](fixture::Module& m) {
                    selector = Word(m, kSelectorReg);
                    request = Word(m, kRequestReg);
                });
        EXPECT_EQ(selector, 0u) << "the selector put back";
        EXPECT_EQ(request, withRequest ? 0u : 1u);
    }
    EXPECT_EQ(
        Reports::Instance().Count("Baud rate set to Baud9600. See Preferences to change default Baud rate."),
        0u)
        << "no serial line on a CoaXPress link";
}

// Only a closed device or stream row opens (streams: the stream tests); a failing opening closes the
// row again and is thrown as the model's own error, unless an enumeration runs meanwhile.
TEST_F(ConnectionTest, WhatOpensAndWhatFails)
{
    fixture::TreeDevice refusing = MakeDevice("D1");
    refusing.refuseControl = true;
    FixtureCopy& p = Board({MakeDevice("D0"), refusing});
    QSignalSpy opened(model.get(), &CGenTLModel::GenTLDeviceOpened);
    QSignalSpy uncheck(model.get(), &CGenTLModel::UncheckConnectButton);
    for (QStandardItem* row : {Root()->child(0), static_cast<QStandardItem*>(Interface())}) {
        model->SelectItem(row);
        model->OpenDevice();
    }
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(Reports::Instance().Take().empty()) << "producer and board rows stay as they are";

    CGenTLItemDevice* d0 = Select(0);
    model->OpenDevice();
    std::shared_ptr<CDeviceW> first = d0->GetDevice();
    model->OpenDevice();
    EXPECT_EQ(d0->GetDevice(), first) << "an open device is left alone";
    EXPECT_EQ(opened.count(), 1);

    CGenTLItemDevice* d1 = Select(1);
    Reports::Instance().Take();
    try {
        model->OpenDevice();
        ADD_FAILURE() << "a refused device opened";
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Error attempting to open image source.");
        EXPECT_FALSE(e.GetDetails().empty());
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Error);
        EXPECT_EQ(e.GetSource(), "") << "no stream is current";
    }
    EXPECT_FALSE(d1->IsOpen());
    EXPECT_EQ(uncheck.count(), 1);

    // The same failure while an enumeration runs only resets the connect button.
    QSignalSpy done(model.get(), &CGenTLModel::RefreshModelDone);
    model->Refresh();
    EXPECT_NO_THROW(model->OpenDevice());
    EXPECT_EQ(uncheck.count(), 2);
    EXPECT_FALSE(d1->IsOpen());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    (void)p;
}

// Rebuilds wait while the opening lets events run: the device that vanishes meanwhile keeps its row
// until the opening ends, then the held rebuild removes it and the held RefreshModelDone follows.
TEST_F(ConnectionTest, RebuildsWaitForTheOpening)
{
    FixtureCopy& p = Board({MakeDevice("D0"), MakeDevice("D1")}, kMismatch);
    QSignalSpy done(model.get(), &CGenTLModel::RefreshModelDone);
    QSignalSpy changed(model.get(), &CGenTLModel::ModelChanged);
    CGenTLItemDevice* d0 = Select(0);
    QPointer<CGenTLItemDevice> row = d0;
    duringQuestion = [&] {
        p.Script([&](fixture::Tree& t) {
            t.interfaces[0].devices.erase(t.interfaces[0].devices.begin());
            t.devicesChanged = true;
        });
        model->Refresh();
        // The worker's Done arrives while the question is open: the rebuild waits.
        QTest::qWait(200);
        QTRY_VERIFY_WITH_TIMEOUT(CSlowOperation::GetInstance()->m_operationCount.load() == 0, 10000);
        QTest::qWait(50);
        model->UpdateQtModel();
        EXPECT_TRUE(row) << "the row being opened was deleted";
        EXPECT_EQ(done.count(), 0);
        EXPECT_EQ(changed.count(), 0);
    };
    model->OpenDevice();
    EXPECT_FALSE(row) << "the held rebuild removed the vanished device";
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(model->GetSelectedItem(), nullptr);
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[Device D1[Stream0]]]");
}

// A refresh's end that arrives while Live's start makes its ring waits for Live: the stream row of the
// vanished device is still there when the start has run, and the rebuild closes and removes it after.
TEST_F(ConnectionTest, RebuildsWaitForTheStart)
{
    FixtureCopy& p = Board({MakeDevice("D0", {"S0"}), MakeDevice("D1", {"S0"})});
    auto* stream = dynamic_cast<CGenTLItemStream*>(Select(0)->child(0));
    ASSERT_NE(stream, nullptr);
    model->SelectItem(stream);
    model->OpenDevice();
    ASSERT_TRUE(stream->IsOpen());
    QPointer<CGenTLItemStream> row = stream;
    std::vector<std::string> order;
    QObject::connect(model.get(), &CGenTLModel::GenTLStreamStartedLive, model.get(),
                     [&] { order.push_back("started"); });
    QObject::connect(model.get(), &CGenTLModel::ModelChanged, model.get(), [&] { order.push_back("changed"); });
    QObject::connect(model.get(), &CGenTLModel::RefreshModelDone, model.get(), [&] { order.push_back("done"); });
    p.Script([&](fixture::Tree& t) {
        t.interfaces[0].devices.erase(t.interfaces[0].devices.begin());
        t.devicesChanged = true;
    });
    // On the ring's thread: the enumeration, then its end posted to the model as the worker posts it;
    // the ring waits until the window thread has handled that end.
    std::atomic<bool> handled{false};
    stream->GetEngine()->SetRingMakingSeam([&](int32_t index, int32_t) {
        if (index != 0)
            return;
        CTLFactory::GetInstance()->UpdateDeviceList();
        QMetaObject::invokeMethod(model.get(), "OnEnumerationDone", Qt::QueuedConnection);
        QMetaObject::invokeMethod(model.get(), [&] { handled = true; }, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!handled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    try {
        model->Live();
    } catch (const CQualifiedError& e) {
        ADD_FAILURE() << e.ToString();
    }
    EXPECT_TRUE(handled) << "the refresh's end was not handled during the start";
    EXPECT_EQ(order, (std::vector<std::string>{"started", "changed", "done"}));
    EXPECT_FALSE(row) << "the held rebuild removed the vanished device";
    EXPECT_EQ(model->GetSelectedItem(), nullptr);
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[Device D1[S0]]]");
}

TEST_F(ConnectionTest, CloseSelectedItem)
{
    Board({MakeDevice("D0", {"S0"}), MakeDevice("D1", {})});
    CGenTLItemDevice* d0 = Select(0);
    model->OpenDevice();
    ASSERT_TRUE(d0->IsOpen());
    // A stream row that is not open is left alone, and so is its open device.
    auto* stream = dynamic_cast<CGenTLItemStream*>(d0->child(0));
    model->SelectItem(stream);
    model->CloseSelectedItem();
    EXPECT_TRUE(d0->IsOpen());

    QSignalSpy aboutToClose(model.get(), &CGenTLModel::GenTLItemAboutToClose);
    QSignalSpy closed(model.get(), &CGenTLModel::GenTLItemClosed);
    model->SelectItem(d0);
    model->CloseSelectedItem();
    EXPECT_FALSE(d0->IsOpen());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(aboutToClose.count(), 0) << "a device with streams is announced through its streams";
    model->CloseSelectedItem();
    EXPECT_EQ(closed.count(), 1);

    CGenTLItemDevice* d1 = Select(1);
    model->OpenDevice();
    model->CloseSelectedItem();
    EXPECT_FALSE(d1->IsOpen());
    EXPECT_EQ(aboutToClose.count(), 1);
    // It opens again.
    model->OpenDevice();
    EXPECT_TRUE(d1->IsOpen());
}

TEST_F(ConnectionTest, ImageResolutionOfRows)
{
    Board({MakeDevice("D0", {"S0"})}, {{kWidthReg, 1024}, {kHeightReg, 768}});
    CGenTLItemDevice* d0 = Device(Interface(), 0);
    QStandardItem* stream = d0->child(0);
    int width = 1, height = 2;
    model->GetImageResolution(nullptr, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1, 2));
    model->GetImageResolution(stream, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480)) << "device not open";
    model->SelectItem(d0);
    model->OpenDevice();
    model->GetImageResolution(stream, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480)) << "device open, stream not open";
    model->GetImageResolution(Interface(), &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480));

    QSignalSpy first(model.get(), &CGenTLModel::FirstImageSet);
    auto* streamRow = dynamic_cast<CGenTLItemStream*>(stream);
    model->OnFirstImageSet(streamRow);
    ASSERT_EQ(first.count(), 1);
    EXPECT_EQ(first[0][0].value<CGenTLItemStream*>(), streamRow);
}

} // namespace
