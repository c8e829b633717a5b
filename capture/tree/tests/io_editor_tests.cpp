// The I/O editor over the producer's device node map on the virtual board (the I/O features exist
// while the device's data stream is open): lines per kind, opening writes no output method, a
// choice writes port and method, inputs show the board's levels, Escape and reopening, a failed
// refresh reported; and a small description whose absolute lines have a gap.
#include "IoEditor/InPinView.h"
#include "IoEditor/OutPinModel.h"
#include "IoEditor/StrixonIoController.h"
#include "IoEditor/StrixonIoViewInsOutsSameTab.h"

#include "producer_fixture.h"
#include "qt_app.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "QualifiedError.h"
#include "Stream.h"
#include "VHLExceptions.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace GenTL;
using capturetest::App;
using capturetest::ReportedErrors;

namespace {

// The enumeration device's line registers: output methods and input levels.
std::map<uint32_t, uint32_t> LineRegisters()
{
    std::map<uint32_t, uint32_t> values;
    for (uint32_t a = 0x4000; a <= 0x402C; a += 4)
        vhkd::vboard::registerRead(0, vhkd::vboard::Space::Enum, 0, a, values[a]);
    // These four are read from the Dma space but share the map with the Enum registers. The keys
    // stay distinct because the two address ranges do not overlap.
    for (uint32_t a : {0x10020u, 0x11020u, 0x12020u, 0x13020u})
        vhkd::vboard::registerRead(0, vhkd::vboard::Space::Dma, 0, a, values[a]);
    return values;
}

// Each test gets its own open device and stream. Tests compare what the editor shows with two
// other views of the same state: the node map through Method() and the board's registers through
// LineRegisters().
class IoEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // A fatal failure here ends the set-up and keeps the test body from running, so front()
        // below is not called on an empty list.
        ASSERT_FALSE(producer.locations.empty());
        opened = CTLFactory::GetInstance()->OpenDevice(producer.locations.front(), DEVICE_ACCESS_CONTROL);
        // The stream is held in a member, not a local, because the I/O features have to outlast
        // the set-up and stay there for the test body.
        stream = opened->GetDevice()->OpenStream(0);
        nodeMap = opened->GetDeviceNodemap();
    }

    // The method of an output line as the device reports it.
    std::string Method(const char* line)
    {
        *GenApi::CEnumerationPtr(nodeMap._GetNode("ZNX_IO_OUT_PORT")) = line;
        // The port written above is a selector, and it stays on the given line after the return. A
        // test that checks where the selector stands has to do so before it calls this.
        return GenApi::CEnumerationPtr(nodeMap._GetNode("ZNX_IO_OUT_METHOD"))
            ->GetCurrentEntry()
            ->GetSymbolic()
            .c_str();
    }
    // The port goes first because the method node acts on the line selected at that moment. In the
    // other order the method would land on whichever line was selected before.
    void SetMethod(const char* line, const char* method)
    {
        *GenApi::CEnumerationPtr(nodeMap._GetNode("ZNX_IO_OUT_PORT")) = line;
        *GenApi::CEnumerationPtr(nodeMap._GetNode("ZNX_IO_OUT_METHOD")) = method;
    }

    // Members are destroyed in reverse order, so the stream goes before the device and the
    // producer goes last. Keep this order when adding members.
    capturetest::ProducerFixture producer;
    std::unique_ptr<CDeviceW> opened;
    std::unique_ptr<CStream> stream;
    GenApi::CNodeMapRef nodeMap;
    ReportedErrors errors;
};

// The cast is unchecked. It holds for rows of a view that the controller has filled, not for a
// bare COutPinView whose combo box still has Qt's own model.
COutPinModel* ModelOf(COutPinView* row)
{
    return static_cast<COutPinModel*>(row->GetComboBox()->model());
}

} // namespace

TEST_F(IoEditor, LinesPerKindAsThePortsList)
{
    CStrixonIoController editor(nodeMap, nullptr);
    // The caller owns the dialog that GetView() returns. Declared after the controller, it is also
    // destroyed before it.
    std::unique_ptr<CStrixonIoView> view(editor.GetView());
    // A Camera Link board: four absolute lines of every kind and direction, camera control included.
    EXPECT_EQ(view->GetTtlOutPins().size(), 4u);
    EXPECT_EQ(view->GetTtlInPins().size(), 4u);
    EXPECT_EQ(view->GetOptoOutPins().size(), 4u);
    EXPECT_EQ(view->GetOptoInPins().size(), 4u);
    EXPECT_EQ(view->GetRs422OutPins().size(), 4u);
    EXPECT_EQ(view->GetRs422InPins().size(), 4u);
    EXPECT_EQ(view->GetCcOutPins().size(), 4u);
    // The lists count from 0 and the line names from 1, so index 2 is CH3. The relative lines,
    // named CHX, are not in these lists and have getters of their own.
    EXPECT_EQ(view->GetTtlInPins()[2]->GetText(), "ZNX_IO_TTLIN_CH3");
    EXPECT_EQ(view->GetRs422OutPins()[0]->GetNameLabel()->text(), "ZNX_IO_422OUT_CH1");
    EXPECT_EQ(view->GetRelativeCcOutPin()->GetNameLabel()->text(), "ZNX_IO_CCOUT_CHX");
    EXPECT_EQ(view->GetRelativeRs422InPin()->GetText(), "ZNX_IO_422IN_CHX");
    COutPinView* ttl1 = view->GetTtlOutPins()[0];
    EXPECT_EQ(ttl1->GetNameLabel()->toolTip().toStdString(),
              nodeMap._GetNode("ZNX_IO_OUT_METHOD")->GetToolTip().c_str());
    // Every method the producer lists, in its order, each with its value as the tool tip.
    EXPECT_EQ(ttl1->GetComboBox()->count(), 38);
    COutPinModel* model = ModelOf(ttl1);
    // The tool tip is the method's number as text, so it is compared as a number and its
    // formatting does not matter.
    EXPECT_EQ(model->data(model->index(1, 0), Qt::ToolTipRole).toDouble(), double(0x02000000));
    EXPECT_FALSE(model->data(model->index(38, 0), Qt::DisplayRole).isValid());
    EXPECT_TRUE(errors.records().empty());
}

TEST_F(IoEditor, OpeningWritesNoOutputMethodAndShowsTheCurrentOne)
{
    // Two lines of different kinds get their methods before the editor exists, so a write made
    // while opening would show up as a difference in the registers or in the methods read back.
    SetMethod("ZNX_IO_TTLOUT_CH2", "ZNX_IO_METHOD_BIT_TIMERMX_POS");
    SetMethod("ZNX_IO_OPTOOUT_CH1", "ZNX_IO_METHOD_BIT_SET");
    const auto before = LineRegisters();
    vhkd::vboard::clearRequestLog();
    CStrixonIoController editor(nodeMap, nullptr);
    std::unique_ptr<CStrixonIoView> view(editor.GetView());
    EXPECT_EQ(LineRegisters(), before);
    EXPECT_EQ(Method("ZNX_IO_TTLOUT_CH2"), "ZNX_IO_METHOD_BIT_TIMERMX_POS");
    EXPECT_EQ(Method("ZNX_IO_OPTOOUT_CH1"), "ZNX_IO_METHOD_BIT_SET");
    COutPinView* ttl2 = view->GetTtlOutPins()[1];
    EXPECT_EQ(ModelOf(ttl2)->GetCurrentMethod(), "ZNX_IO_METHOD_BIT_TIMERMX_POS");
    EXPECT_EQ(ttl2->GetComboBox()->currentIndex(),
              ModelOf(ttl2)->IndexOfMethod("ZNX_IO_METHOD_BIT_TIMERMX_POS"));
    // The comparison above would also pass if both sides were -1, the answer for nothing found.
    // The fixed row 2 rules that out.
    EXPECT_EQ(ttl2->GetComboBox()->currentIndex(), 2);
}

TEST_F(IoEditor, AChoiceWritesPortThenMethodToTheBoard)
{
    CStrixonIoController editor(nodeMap, nullptr);
    std::unique_ptr<CStrixonIoView> view(editor.GetView());
    COutPinView* ttl3 = view->GetTtlOutPins()[2];
    const auto before = LineRegisters();
    // The write is set off by the change of the combo box's index, as if the operator had picked
    // the row. Setting the index that is already current would emit nothing and write nothing.
    ttl3->GetComboBox()->setCurrentIndex(ModelOf(ttl3)->IndexOfMethod("ZNX_IO_METHOD_BIT_SET"));
    EXPECT_EQ(Method("ZNX_IO_TTLOUT_CH3"), "ZNX_IO_METHOD_BIT_SET");
    auto after = LineRegisters();
    // Both snapshots hold the same sixteen addresses, so at() finds each one. Collecting the
    // addresses that differ proves that the right register changed and also that no other line was
    // touched.
    std::vector<uint32_t> changed;
    for (const auto& r : after)
        if (before.at(r.first) != r.second)
            changed.push_back(r.first);
    ASSERT_EQ(changed, std::vector<uint32_t>{0x4008}) << "the third TTL output's register";
    EXPECT_EQ(after[0x4008] & 0x10000u, 0x10000u) << "driven high";

    // The opposite choice on the same line shows that the bit follows the method and was not
    // merely set once.
    ttl3->GetComboBox()->setCurrentIndex(ModelOf(ttl3)->IndexOfMethod("ZNX_IO_METHOD_BIT_CLEAR"));
    EXPECT_EQ(LineRegisters()[0x4008] & 0x10000u, 0u);
    EXPECT_EQ(Method("ZNX_IO_TTLOUT_CH3"), "ZNX_IO_METHOD_BIT_CLEAR");
    // Out-of-range rows write nothing.
    const auto now = LineRegisters();
    // With 38 methods the valid rows are 0 to 37. The slot is called directly with -1, Qt's index
    // for no selection, and with 38, the first row past the end.
    ModelOf(ttl3)->OnItemActivated(-1);
    ModelOf(ttl3)->OnItemActivated(38);
    EXPECT_EQ(LineRegisters(), now);
    EXPECT_TRUE(errors.records().empty());
}

TEST_F(IoEditor, InputsShowTheBoardsLevelsOnRefresh)
{
    // Levels of TTL inputs 1 and 3 and of opto input 2 high.
    vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Enum, 0, 0x4000, 1);
    vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Enum, 0, 0x4008, 1);
    vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Enum, 0, 0x4024, 1);
    CStrixonIoController editor(nodeMap, nullptr);
    std::unique_ptr<CStrixonIoView> view(editor.GetView());
    auto values = [](const std::vector<CInPinView*>& rows) {
        QString text;
        for (CInPinView* row : rows)
            text += row->GetValueText();
        return text;
    };
    EXPECT_EQ(values(view->GetTtlInPins()), "1010");
    EXPECT_EQ(values(view->GetOptoInPins()), "0100");
    EXPECT_EQ(values(view->GetRs422InPins()), "0000");

    vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Enum, 0, 0x4000, 0);
    // 0x4014 is the second RS422 register, 0x4010 + 4. One input falls and another rises, so the
    // refresh has to show changes in both directions and for two kinds.
    vhkd::vboard::registerWrite(0, vhkd::vboard::Space::Enum, 0, 0x4014, 1);
    EXPECT_EQ(values(view->GetTtlInPins()), "1010") << "only a refresh reads again";
    QSignalSpy refresh(&editor, &CStrixonIoController::RefreshInputs);
    // The lookup takes the first push button it finds in the dialog and relies on that being the
    // refresh button. A button added ahead of it would break this.
    view->findChild<QPushButton*>()->click();
    // The click travels from the view's signal to the controller's. A count of 2 would mean that
    // they were connected twice.
    EXPECT_EQ(refresh.count(), 1);
    EXPECT_EQ(values(view->GetTtlInPins()), "0010");
    EXPECT_EQ(values(view->GetRs422InPins()), "0100");
}

// The line selectors are the operator's (the feature browser shows them): opening the editor,
// refreshing its inputs and choosing a method leave both where the operator put them, and the
// operator's next method write lands on the operator's line.
TEST_F(IoEditor, TheEditorLeavesTheOperatorsLineSelectorsWhereTheyAre)
{
    GenApi::CEnumerationPtr outPort = nodeMap._GetNode("ZNX_IO_OUT_PORT");
    GenApi::CEnumerationPtr inPort = nodeMap._GetNode("ZNX_IO_IN_PORT");
    *outPort = "ZNX_IO_OPTOOUT_CH2";
    *inPort = "ZNX_IO_422IN_CH3";
    CStrixonIoController editor(nodeMap, nullptr);
    std::unique_ptr<CStrixonIoView> view(editor.GetView());
    // The first star reaches the node through its smart pointer, and the second reads the
    // enumeration's current entry as text.
    EXPECT_EQ(**outPort, "ZNX_IO_OPTOOUT_CH2") << "opened";
    EXPECT_EQ(**inPort, "ZNX_IO_422IN_CH3") << "opened";
    view->findChild<QPushButton*>()->click();
    EXPECT_EQ(**inPort, "ZNX_IO_422IN_CH3") << "inputs refreshed";
    COutPinView* ttl1 = view->GetTtlOutPins()[0];
    ttl1->GetComboBox()->setCurrentIndex(ModelOf(ttl1)->IndexOfMethod("ZNX_IO_METHOD_BIT_SET"));
    EXPECT_EQ(**outPort, "ZNX_IO_OPTOOUT_CH2") << "a method chosen";
    // Reading a method also needs the port selector on that row's line, so the selector is checked
    // once more after this read.
    EXPECT_EQ(ModelOf(ttl1)->GetCurrentMethod(), "ZNX_IO_METHOD_BIT_SET");
    EXPECT_EQ(**outPort, "ZNX_IO_OPTOOUT_CH2") << "a method read";

    *GenApi::CEnumerationPtr(nodeMap._GetNode("ZNX_IO_OUT_METHOD")) = "ZNX_IO_METHOD_BIT_CLEAR";
    EXPECT_EQ(Method("ZNX_IO_OPTOOUT_CH2"), "ZNX_IO_METHOD_BIT_CLEAR");
    EXPECT_EQ(Method("ZNX_IO_TTLOUT_CH1"), "ZNX_IO_METHOD_BIT_SET") << "the editor's line untouched";
    EXPECT_TRUE(errors.records().empty());
}

TEST_F(IoEditor, EscapeClosesAndTheEditorOpensAgain)
{
    for (int round = 0; round < 2; ++round) {
        // Both objects are made with plain new because the Closed handler below disposes of them.
        // A smart pointer here would delete them a second time.
        auto* editor = new CStrixonIoController(nodeMap, nullptr);
        CStrixonIoView* view = editor->GetView();
        // As the opener does: on Closed the dialog and the editor go.
        QObject::connect(view, &CStrixonIoView::Closed, [view, editor] {
            // Closed is emitted from within the view, so deleting it on the spot would destroy an
            // object whose code is still running. deleteLater() puts that off until the event is
            // delivered.
            view->deleteLater();
            editor->deleteLater();
        });
        QPointer<CStrixonIoView> watch(view);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        QTest::keyClick(view, Qt::Key_Escape);
        // Deferred deletions normally wait for the event loop, which the test does not return to.
        // Without this call the view would still exist at the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "round " << round;
    }
    EXPECT_TRUE(errors.records().empty());
}

// A small I/O description: the TTL output lines given, the relative lines but camera control, and an input
// value whose availability the test switches through the node "InputsAvailable".
std::string IoXml(const std::vector<std::string>& ttlOutputs)
{
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Io" VendorName="Varnholt" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root" NameSpace="Standard"><pFeature>ZNX_IO_OUT_PORT</pFeature></Category>
  <Enumeration Name="ZNX_IO_OUT_PORT">
    <EnumEntry Name="ZNX_IO_TTLOUT_CHX"><Value>0</Value></EnumEntry>
    <EnumEntry Name="ZNX_IO_OPTOOUT_CHX"><Value>10</Value></EnumEntry>
    <EnumEntry Name="ZNX_IO_422OUT_CHX"><Value>20</Value></EnumEntry>
)";
    // Each string is used both as the name's suffix and as the entry's value: "3" gives
    // ZNX_IO_TTLOUT_CH3 with value 3. Pass decimal numbers other than 0, 10 and 20, which the
    // relative lines already use.
    for (const std::string& line : ttlOutputs)
        xml +=
            "    <EnumEntry Name=\"ZNX_IO_TTLOUT_CH" + line + "\"><Value>" + line + "</Value></EnumEntry>\n";
    xml += R"(    <Value>0</Value>
  </Enumeration>
  <Enumeration Name="ZNX_IO_OUT_METHOD">
    <EnumEntry Name="ZNX_IO_METHOD_BIT_SET"><Value>1</Value></EnumEntry>
    <EnumEntry Name="ZNX_IO_METHOD_BIT_CLEAR"><Value>2</Value></EnumEntry>
    <Value>2</Value>
  </Enumeration>
  <Enumeration Name="ZNX_IO_IN_PORT">
    <EnumEntry Name="ZNX_IO_TTLIN_CHX"><Value>0</Value></EnumEntry>
    <EnumEntry Name="ZNX_IO_422IN_CHX"><Value>1</Value></EnumEntry>
    <EnumEntry Name="ZNX_IO_OPTOIN_CHX"><Value>2</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Integer Name="ZNX_IO_IN_VALUE"><pIsAvailable>InputsAvailable</pIsAvailable><Value>1</Value></Integer>
  <Integer Name="InputsAvailable"><Value>1</Value></Integer>
</RegisterDescription>
)";
    return xml;
}

TEST(IoEditorDescription, AFailedRefreshIsReportedAndTheEditorStays)
{
    App();
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(IoXml({"1"}).c_str());
    ReportedErrors errors;
    CStrixonIoController editor(map, nullptr);
    std::unique_ptr<CStrixonIoView> view(editor.GetView());
    // The description has a single input value, constant 1, that does not depend on the selected
    // port, so all three relative inputs read the same.
    EXPECT_EQ(view->GetRelativeTtlInPin()->GetValueText(), "1");
    // No camera-control outputs listed: no camera-control group on either tab.
    auto* layout = static_cast<CStrixonIoViewInsOutsSameTab*>(view.get());
    EXPECT_EQ(layout->GetAbsoluteGrid()->itemAtPosition(3, 0), nullptr);
    EXPECT_TRUE(layout->GetRelativePage()->Groups().ccOut->isHidden());
    // A kind that was never added throws, while a kind added with no lines gives an empty list.
    EXPECT_THROW(view->GetCcOutPins(), Varnholt::RuntimeException);
    EXPECT_EQ(view->GetTtlOutPins().size(), 1u);
    // The input value takes its availability from this node, so at 0 each read of an input fails
    // while the port selector still works.
    GenApi::CIntegerPtr(map._GetNode("InputsAvailable"))->SetValue(0);
    view->findChild<QPushButton*>()->click();
    // Only the relative TTL, opto and RS422 inputs exist here, which makes three reports. They
    // come in the editor's order, with RS422 last, although the description lists it second. The
    // check is fatal because records 0 and 2 are indexed next.
    ASSERT_EQ(errors.records().size(), 3u) << "each input line once";
    EXPECT_EQ(errors.records()[0].GetMessage(), "Failed reading input pin 'ZNX_IO_TTLIN_CHX'");
    EXPECT_EQ(errors.records()[2].GetMessage(), "Failed reading input pin 'ZNX_IO_422IN_CHX'");
    EXPECT_EQ(errors.records()[0].GetSource(), "Device Name");
    EXPECT_EQ(view->GetRelativeTtlInPin()->GetValueText(), "1") << "the row keeps its last value";
    GenApi::CIntegerPtr(map._GetNode("InputsAvailable"))->SetValue(1);
    view->findChild<QPushButton*>()->click();
    // The count is still the earlier three, so the editor recovers once the value is available
    // again and adds no report.
    EXPECT_EQ(errors.records().size(), 3u);
}

// A port that lists TTL outputs 1 and 3: the count of 2 asks for line 2, which does not exist.
TEST(IoEditorDescription, AGapInTheAbsoluteLinesFailsOnTheMissingLine)
{
    App();
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(IoXml({"1", "3"}).c_str());
    // The widgets are counted before and after instead of expecting none, so top-level widgets
    // that were already there do not matter.
    const int before = QApplication::topLevelWidgets().size();
    try {
        // The failure has to come from the constructor itself. No controller exists afterwards to
        // clean up, so a dialog it had already made must be gone by the time the exception
        // arrives.
        CStrixonIoController editor(map, nullptr);
        FAIL() << "the editor opened";
    } catch (const CQualifiedError& e) {
        EXPECT_EQ(e.GetMessage(), "Failed creating model for pin 'ZNX_IO_TTLOUT_CH2'");
        EXPECT_EQ(e.GetSource(), "Device Name");
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Error);
        EXPECT_FALSE(e.GetDetails().empty());
    }
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before) << "no dialog is left behind";
}
