// The device tree model over copies of the consumer's tree fixture, whose scripted trees change
// between refreshes, with Qt's model tester attached throughout; the closed data-stream row.
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/GenTLModel.h"
#include "CoreApp/Model/ModelItemType.h"
#include "CoreApp/Model/RowIcons.h"
#include "DeviceW.h"
#include "VHLExceptions.h"
#include "model_test_support.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using capturetest::ModelTest;
using capturetest::Shape;
using capturetest::Text;
using consumer_test::FixtureCopy;
using consumer_test::MakeDevice;
using consumer_test::MakeInterface;
using consumer_test::Reports;

// Devices that stay keep their rows (and an open device stays open); vanished ones are closed and
// deleted; a device whose stream count changed is made anew; a vanished current row clears the
// current item without a selection signal.
TEST_F(ModelTest, RowsAreKeptMadeAndRemovedAcrossRefreshes)
{
    FixtureCopy& p = AddProducer("p");
    Script(p, {MakeInterface("IF0", {MakeDevice("D0", {"S0", "S1"}), MakeDevice("D1", {})})});
    Rebuild();
    ASSERT_EQ(Root()->rowCount(), 1);
    QStandardItem* system = Root()->child(0);
    EXPECT_EQ(system->type(), ModelItemTypeSystem);
    QStandardItem* interface = system->child(0);
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[FG|D0[S0,S1],FG|D1]]");
    CGenTLItemDevice* d0 = Device(interface, 0);
    CGenTLItemDevice* d1 = Device(interface, 1);
    ASSERT_TRUE(d0 && d1);
    d0->SetDevice(CTLFactory::GetInstance()->OpenDevice(d0->GetLocation(), GenTL::DEVICE_ACCESS_CONTROL));
    d1->SetDevice(CTLFactory::GetInstance()->OpenDevice(d1->GetLocation(), GenTL::DEVICE_ACCESS_CONTROL));
    model->SelectItem(d1);
    ASSERT_EQ(model->GetSelectedDevice(), d1);

    QSignalSpy streamSelected(model.get(), &CGenTLModel::GenTLStreamSelected);
    QSignalSpy deviceSelected(model.get(), &CGenTLModel::GenTLDeviceSelected);
    QSignalSpy otherSelected(model.get(), &CGenTLModel::GenTLOtherSelected);
    QSignalSpy itemOther(model.get(), &CGenTLModel::ItemOtherSelected);
    QSignalSpy aboutToClose(model.get(), &CGenTLModel::GenTLItemAboutToClose);
    QSignalSpy closed(model.get(), &CGenTLModel::GenTLItemClosed);
    QSignalSpy changed(model.get(), &CGenTLModel::ModelChanged);
    Script(p, {MakeInterface("IF0", {MakeDevice("D0", {"S0", "S1"}), MakeDevice("D2", {"S0"})})});
    Rebuild();
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[FG|D0[S0,S1],FG|D2[S0]]]");
    EXPECT_EQ(Device(Root()->child(0)->child(0), 0), d0);
    EXPECT_TRUE(d0->IsOpen());
    EXPECT_EQ(model->GetSelectedItem(), nullptr);
    EXPECT_EQ(streamSelected.count() + deviceSelected.count() + otherSelected.count() + itemOther.count(), 0);
    // The open D1 is closed; it had no stream, so its own closing is announced.
    EXPECT_EQ(aboutToClose.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(changed.count(), 1);

    // Watched, not compared by address: the new row may be allocated where the deleted one was.
    const QPointer<CGenTLItemDevice> keptD0 = d0;
    Script(p, {MakeInterface("IF0", {MakeDevice("D0", {"S0"}), MakeDevice("D2", {"S0"})})});
    Rebuild();
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[FG|D0[S0],FG|D2[S0]]]");
    EXPECT_TRUE(keptD0.isNull()) << "D0's stream count changed: its old row is gone";
    EXPECT_FALSE(Device(Root()->child(0)->child(0), 0)->IsOpen());

    Script(p, {});
    Rebuild();
    EXPECT_EQ(Root()->rowCount(), 0);
    EXPECT_EQ(model->GetFirstSelectableItem(), nullptr);
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

// A producer found later goes after the existing ones; a new device follows the previous
// location's device on the same interface.
TEST_F(ModelTest, NewRowsGoWhereTheListPutsThem)
{
    FixtureCopy& p = AddProducer("p");
    Script(p, {MakeInterface("IF0", {MakeDevice("D0")})});
    Rebuild();
    FixtureCopy& q = AddProducer("q");
    Script(q, {MakeInterface("IFQ", {MakeDevice("Q0")})});
    Script(p, {MakeInterface("IF1", {MakeDevice("E0")}),
               MakeInterface("IF0", {MakeDevice("D0"), MakeDevice("D1")})});
    Rebuild();
    EXPECT_EQ(Shape(Root()), p.Path().string() +
                                 "[Board IF1[FG|E0[Stream0]],Board IF0[FG|D0[Stream0],FG|D1[Stream0]]]," +
                                 q.Path().string() + "[Board IFQ[FG|Q0[Stream0]]]");
}

// Two producers reporting the same interface identifier: each interface stays under its own
// producer, every device is shown, on the first enumeration and on later ones.
TEST_F(ModelTest, SameInterfaceIdentifierUnderTwoProducers)
{
    FixtureCopy& p = AddProducer("p");
    FixtureCopy& q = AddProducer("q");
    Script(p, {MakeInterface("IF0", {MakeDevice("P0")})});
    Script(q, {MakeInterface("IF0", {MakeDevice("Q0")})});
    Rebuild();
    Script(q, {MakeInterface("IF0", {MakeDevice("Q0"), MakeDevice("Q1")})});
    Script(p, {MakeInterface("IF0", {MakeDevice("P0"), MakeDevice("P1")})});
    Rebuild();
    Rebuild();
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[FG|P0[Stream0],FG|P1[Stream0]]]," +
                                 q.Path().string() + "[Board IF0[FG|Q0[Stream0],FG|Q1[Stream0]]]");
    // Q's interface vanishes: P's interface of the same identifier is not kept for it.
    Script(q, {});
    Rebuild();
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[FG|P0[Stream0],FG|P1[Stream0]]]");
    EXPECT_TRUE(Reports::Instance().Take().empty());
}

TEST_F(ModelTest, SimpleLayoutShowsStreamsUnderTheirInterface)
{
    FixtureCopy& p = AddProducer("p");
    fixture::TreeDevice camera = MakeDevice("D0", {"S0"});
    camera.name = "Camera Channel #1";
    Script(p, {MakeInterface("IF0", {camera, MakeDevice("D1", {})})});
    Rebuild();
    QStandardItem* stream = Root()->child(0)->child(0)->child(0)->child(0);
    const QVariant fullTip = stream->data(Qt::ToolTipRole);
    EXPECT_EQ(fullTip.toString().toStdString(), p.Path().string() + " | Board IF0 | Camera Channel #1 | S0");
    EXPECT_EQ(stream->data(Qt::DisplayRole).toString(), "S0");
    EXPECT_EQ(stream->data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              RowIcon("kc_Stream").pixmap(16).toImage());

    QSignalSpy changed(model.get(), &CGenTLModel::ModelChanged);
    model->ShowRefreshItem();
    model->SetShowFullHardwareModel(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(model->IsSimpleHardwareModel());
    // The refresh row first, then the interface with its streams; the device without streams is gone.
    EXPECT_EQ(Shape(Root()), "Enumerating...,Board IF0[Camera]");
    EXPECT_EQ(Root()->child(1)->child(0), stream);
    EXPECT_EQ(stream->data(Qt::ToolTipRole), fullTip);
    EXPECT_EQ(stream->data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              RowIcon("kc_Camera").pixmap(16).toImage());
    // A rebuild keeps the layout and drops the refresh row.
    Rebuild();
    EXPECT_EQ(Shape(Root()), "Board IF0[Camera]");
    model->SetShowFullHardwareModel(true);
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[Camera Channel #1[S0],FG|D1]]");
    EXPECT_EQ(stream->data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              RowIcon("kc_Stream").pixmap(16).toImage());
}

TEST_F(ModelTest, SelectionSignalsByRowKind)
{
    FixtureCopy& p = AddProducer("p");
    Script(p, {MakeInterface("IF0", {MakeDevice("D0", {"S0"}), MakeDevice("D1", {})})});
    // An empty tree: any row clears the current item; null changes nothing.
    QSignalSpy itemOther(model.get(), &CGenTLModel::ItemOtherSelected);
    model->SelectItem(nullptr);
    EXPECT_EQ(itemOther.count(), 0);
    QStandardItem loose("loose");
    model->SelectItem(&loose);
    EXPECT_EQ(itemOther.count(), 1);

    Rebuild();
    QStandardItem* system = Root()->child(0);
    QStandardItem* interface = system->child(0);
    QStandardItem* d0 = interface->child(0);
    QStandardItem* d1 = interface->child(1);
    QStandardItem* s0 = d0->child(0);
    struct Case {
        QStandardItem* item;
        const char* signal;
        bool becomesCurrent;
    };
    for (const Case& c : {Case{system, "GenTLOtherSelected", true},
                          Case{interface, "GenTLOtherSelected", true}, Case{d1, "GenTLDeviceSelected", true},
                          Case{s0, "GenTLStreamSelected", true}, Case{&loose, "ItemOtherSelected", false}}) {
        QSignalSpy stream(model.get(), &CGenTLModel::GenTLStreamSelected);
        QSignalSpy device(model.get(), &CGenTLModel::GenTLDeviceSelected);
        QSignalSpy other(model.get(), &CGenTLModel::GenTLOtherSelected);
        QSignalSpy none(model.get(), &CGenTLModel::ItemOtherSelected);
        QStandardItem* before = model->GetSelectedItem();
        model->SelectItem(c.item);
        const std::string signal = c.signal;
        EXPECT_EQ(stream.count(), signal == "GenTLStreamSelected" ? 1 : 0) << Text(c.item);
        EXPECT_EQ(device.count(), signal == "GenTLDeviceSelected" ? 1 : 0) << Text(c.item);
        EXPECT_EQ(other.count(), signal == "GenTLOtherSelected" ? 1 : 0) << Text(c.item);
        EXPECT_EQ(none.count(), signal == "ItemOtherSelected" ? 1 : 0) << Text(c.item);
        EXPECT_EQ(model->GetSelectedItem(), c.becomesCurrent ? c.item : before) << Text(c.item);
    }
    EXPECT_EQ(model->GetSelectedStream(), s0);
    EXPECT_EQ(model->GetCurrentDeviceName(), "FG|D0");

    // Pointing at a device that has streams selects its first stream.
    model->SelectIndex(d1->index());
    EXPECT_EQ(model->GetSelectedItem(), d1);
    model->SelectIndex(d0->index());
    EXPECT_EQ(model->GetSelectedItem(), s0);
    EXPECT_EQ(model->GetFirstSelectableItem(), s0);

    EXPECT_EQ(model->GetItemName(s0), "FG|D0");
    EXPECT_EQ(model->GetWindowTitle(dynamic_cast<CGenTLItem*>(s0)), "FG|D0 | S0");
    EXPECT_EQ(model->GetParentDevice(s0), d0);
    EXPECT_EQ(model->GetParentDevice(d0), interface);
    EXPECT_EQ(model->GetItemNameFromIndex(interface->index()), "Board IF0");
    EXPECT_EQ(model->GetItemName(nullptr), "");
}

// The worker's enumeration reaches the model on the GUI thread, headless.
TEST_F(ModelTest, RefreshThroughTheWorker)
{
    FixtureCopy& p = AddProducer("p");
    Script(p, {MakeInterface("IF0", {MakeDevice("D0")})});
    QSignalSpy refreshing(model.get(), &CGenTLModel::RefreshingModel);
    QSignalSpy done(model.get(), &CGenTLModel::RefreshModelDone);
    model->Refresh();
    model->ShowRefreshItem();
    EXPECT_EQ(Text(Root()->child(0)), "Enumerating...");
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    EXPECT_EQ(refreshing.count(), 1);
    EXPECT_EQ(Shape(Root()), p.Path().string() + "[Board IF0[FG|D0[Stream0]]]");
}

// What a closed stream row answers.
TEST_F(ModelTest, ClosedStreamRow)
{
    FixtureCopy& p = AddProducer("p");
    Script(p, {MakeInterface("IF0", {MakeDevice("D0", {"S0", "S1"})})});
    Rebuild();
    auto* device = Device(Root()->child(0)->child(0), 0);
    auto* s1 = dynamic_cast<CGenTLItemStream*>(device->child(1));
    ASSERT_TRUE(s1);
    EXPECT_EQ(s1->GetIdentifier(), "1");
    EXPECT_EQ(s1->text(), "S1");
    EXPECT_EQ(s1->type(), ModelItemTypeStream);

    CGenTLItemStream unknown(2, device);
    EXPECT_EQ(unknown.text(), "Unknown Stream");
    EXPECT_EQ(unknown.GetToolTip().toStdString(),
              p.Path().string() + " | Board IF0 | FG|D0 | Unknown Stream");
    // Outside any model the row answers as in the full layout.
    EXPECT_EQ(unknown.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              RowIcon("kc_Stream").pixmap(16).toImage());

    QSignalSpy aboutToClose(s1, &CGenTLItem::ItemAboutToBeClosed);
    EXPECT_FALSE(s1->IsOpen());
    s1->Close();
    s1->Close();
    EXPECT_EQ(aboutToClose.count(), 0);
    s1->Stop();
    EXPECT_FALSE(s1->IsLive());
    s1->SetBufferCount(10);
    EXPECT_EQ(s1->GetBufferCount(), 0);
    EXPECT_FALSE(s1->IsRecording());
    EXPECT_FALSE(s1->IsFirstImageSet());
    EXPECT_EQ(s1->GetStream(), nullptr);
    EXPECT_EQ(s1->GetSequenceRecorderController(), nullptr);

    auto* first = reinterpret_cast<CStreamImageSequenceItem*>(s1);
    auto* second = reinterpret_cast<CStreamImageSequenceItem*>(device);
    s1->ConnectToSequenceItem(first);
    EXPECT_THROW(s1->ConnectToSequenceItem(second), Varnholt::RuntimeException);
    EXPECT_EQ(s1->GetRelatedSequence(), first);
    s1->ClearRelatedSequence();
    EXPECT_EQ(s1->GetRelatedSequence(), nullptr);
}

} // namespace
