// The feature tree over a small test description: rows and roles, value texts, writes and their
// adjustments, failures, and refresh passes (queueing, aborts, other threads).
#include "../reports.h"
#include "feature_fixture.h"
#include "model_support.h"

#include "SlowOperation.h"
#include "model/ChangedRanges.h"
#include "model/FeatureBrowserModelItemCommand.h"
#include "model/FeatureBrowserModelItemInteger.h"
#include "model/FeatureBrowserModelItemString.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace featuretest;

namespace {

// A model over the test description, connected and refreshed once.
struct Fixture {
    FeatureMap device;
    Reports reports;
    CFeatureBrowserModel model{"TestModule", device.map};
    Fixture()
    {
        device.port.Put32(0x08, 255);
        device.port.Put32(0x0C, 255);
        device.port.Put32(0x28, 1);
        const char label[4] = {'a', 'b', 'c', 'd'};
        device.port.PutBytes(0x30, label, 4);
        for (uint8_t i = 0; i < 32; ++i)
            device.port.PutBytes(0x60 + i, &i, 1);
        const uint8_t small[4] = {0xde, 0xad, 0x00, 0x0f};
        device.port.PutBytes(0x50, small, 4);
        model.ConnectItems();
        model.Refresh();
        built = reports.All();
        reports.Clear();
    }
    // What construction and the first pass reported.
    std::vector<CQualifiedError> built;
    CFeatureBrowserModelItem* Item(const std::string& name)
    {
        CFeatureBrowserModelItem* item = ItemOf(model, name);
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    QModelIndex Index(const std::string& name) { return model.indexFromItem(Item(name)); }
    QVariant Data(const std::string& name, int role) { return model.data(Index(name), role); }
    bool Set(const std::string& name, const QVariant& value, int role = Qt::EditRole)
    {
        return model.setData(Index(name), value, role);
    }
    // Reads the features again (the write changed them on the device).
    void Refresh()
    {
        model.ForceRefresh();
        model.ConnectItems();
        model.Refresh();
    }
};

double DoubleAt(const LoggingPort& port, int64_t address)
{
    double value;
    const std::vector<uint8_t> bytes = port.Bytes(address, 8);
    std::memcpy(&value, bytes.data(), 8);
    return value;
}

} // namespace

TEST(FeatureModel, RowsHeadersAndTypes)
{
    Fixture f;
    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Feature");
    EXPECT_EQ(f.model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
    EXPECT_FALSE(f.model.headerData(2, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(f.model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(f.model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());

    // One row per feature of Root, in declaration order; the port gets a row with an empty cell.
    QStringList top;
    for (int row = 0; row < f.model.rowCount(); ++row)
        top << f.model.item(row, 0)->text();
    EXPECT_EQ(top, QStringList({"Numbers", "Choices", "Texts", "Commands", "Edges", "Loop", "Port"}));
    EXPECT_EQ(f.model.item(6, 1)->type(), QStandardItem::Type);
    EXPECT_EQ(f.model.item(0, 0)->toolTip(), "Numbers of the test.");
    EXPECT_FALSE(f.model.item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(f.model.item(0, 0)->rowCount(), 6);

    const std::pair<const char*, int> types[] = {
        {"Snapped", 1006}, {"Ratio", 1005}, {"Mode", 1004}, {"Enabled", 1002},
        {"Label", 1007},   {"Small", 1008}, {"Go", 1003},   {"Numbers", 1009},
    };
    for (const auto& [name, type] : types)
        EXPECT_EQ(f.Item(name)->type(), type) << name;
    EXPECT_STREQ(FeatureTypeName(1001), "Unknown Type");
    EXPECT_STREQ(FeatureTypeName(1004), "IEnumeration");
}

TEST(FeatureModel, RolesOfAValueCell)
{
    Fixture f;
    CFeatureBrowserModelItem* snapped = f.Item("Snapped");
    struct Case {
        int role;
        QVariant expected;
    };
    const Case cases[] = {
        {Qt::DisplayRole, QString("0")},
        {Qt::EditRole, qlonglong(0)},
        {Qt::ToolTipRole, QString("A stepped value.")},
        {Qt::ForegroundRole, QColor(0, 0, 0, 255)},
        {FeatureRole_DisplayName, QString("Snapped Value")},
        {FeatureRole_Item, QVariant::fromValue(snapped)},
        {FeatureRole_ShowDebugInfo, false},
        {FeatureRole_DisplayUnit, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.Data("Snapped", c.role), c.expected) << "role " << c.role;
    EXPECT_EQ(f.Data("Counter", Qt::ForegroundRole), QVariant(QColor(160, 160, 164, 255)));

    // Editable exactly while writable.
    EXPECT_TRUE(f.model.flags(f.Index("Snapped")) & Qt::ItemIsEditable);
    EXPECT_FALSE(f.model.flags(f.Index("Counter")) & Qt::ItemIsEditable);

    // The show-debug-info flag for any index, even an invalid one; other roles need a valid one.
    f.model.SetDebugInfo(true);
    EXPECT_EQ(f.model.data(QModelIndex(), FeatureRole_ShowDebugInfo), QVariant(true));
    EXPECT_FALSE(f.model.data(QModelIndex(), Qt::DisplayRole).isValid());

    // The editor's display unit is only stored.
    EXPECT_TRUE(f.Set("Snapped", "ms", FeatureRole_DisplayUnit));
    EXPECT_EQ(f.Data("Snapped", FeatureRole_DisplayUnit), QVariant("ms"));
    EXPECT_TRUE(f.device.port.WritesTo(0x00).empty());
}

TEST(FeatureModel, InformationHtml)
{
    Fixture f;
    const QString html = f.Data("Snapped", FeatureRole_Information).toString();
    EXPECT_EQ(html, "<!DOCTYPE html>\n<html>\n<body>\n"
                    "<p style=\"font-size:xx-large;\"><b>Snapped Value</b><span style=\"font-size:medium;\">"
                    "    (Snapped)</span></h1>\n"
                    "<p><b>Steps of ten. </b><br>Between 0 and 100.</p>\n"
                    "<p></p>\n"
                    "<table>\n<tr><td>Min</td><td>0</td></tr>\n<tr><td>Max</td><td>100</td></tr>\n"
                    "<tr><td>Inc</td><td>10</td></tr>\n</table>\n"
                    "<p><b>Type: </b>IInteger</p>\n</html>\n</body>\n");
    // A description without ". " is one bold sentence; an empty one leaves the bold empty.
    EXPECT_TRUE(f.Data("Plain", FeatureRole_Information).toString().contains("<p><b></b></p>\n"));

    // Node texts are escaped: markup in a description stays text.
    const QString escaped = f.Data("Escaped", FeatureRole_Information).toString();
    EXPECT_TRUE(escaped.contains("<p><b>Counts a &lt; b &amp; c. </b><br>Then &lt;b&gt;more&lt;/b&gt;.</p>"))
        << escaped.toStdString();

    // A person reads the range in their locale (the test program's).
    const QString floatHtml = f.Data("Ratio", FeatureRole_Information).toString();
    EXPECT_TRUE(floatHtml.contains(QString("<tr><td>Inc</td><td>0") + QLocale().decimalPoint() +
                                   "25</td></tr>\n"
                                   "<tr><td>Display Precision</td><td>3</td></tr>\n"
                                   "<tr><td>Unit</td><td>V</td></tr>\n"))
        << floatHtml.toStdString();
    EXPECT_FALSE(f.Data("Level", FeatureRole_Information).toString().contains("<td>Inc</td>"));
}

TEST(FeatureModel, EnumerationTable)
{
    Fixture f;
    // Entries without descriptions: Name and Symbolic columns; with debug info, eight hex digits.
    const QString bare = f.Data("Bare", FeatureRole_Information).toString();
    EXPECT_TRUE(bare.contains(" <table style=\"width:200 % \">\n<tr><b><th align=\"left\">Name</th>"
                              "<th align=\"left\">Symbolic</th></tr>\n"))
        << bare.toStdString();
    EXPECT_FALSE(bare.contains("Hex Value"));
    f.model.SetDebugInfo(true);
    const QString debug = f.Data("Bare", FeatureRole_Information).toString();
    EXPECT_TRUE(debug.contains("<th align=\"left\">Hex Value</th>"));
    EXPECT_TRUE(debug.contains("<td style=\"padding:0 15px 0 0px;\" >0x0000001f</td></tr>\n"))
        << debug.toStdString();
    EXPECT_TRUE(debug.contains("<p><b>Type: </b>IEnumeration</p>"));

    const QString mode = f.Data("Mode", FeatureRole_Information).toString();
    EXPECT_TRUE(mode.contains("<th align=\"left\">Basic Description</th>"));
    EXPECT_TRUE(mode.contains("<tr><td style=\"padding:0 15px 0 0px;\" >Switched Off</td> "
                              "<td style=\"padding:0 15px 0 0px;\" >Nothing runs.</td>"
                              "<td style=\"padding:0 15px 0 0px;\" >Off</td>\n"));
    EXPECT_EQ(f.Data("Mode", Qt::DisplayRole), QVariant("Switched Off"));
}

TEST(FeatureModel, IntegerTexts)
{
    Fixture f;
    EXPECT_EQ(f.Data("HexValue", Qt::DisplayRole), QVariant("0xFF mm"));
    EXPECT_EQ(f.Data("Plain", Qt::DisplayRole), QVariant("255"));
    EXPECT_EQ(CFeatureBrowserModelItemInteger::ValueText(-1, GenApi::HexNumber, ""), "0xFFFFFFFFFFFFFFFF");
    // Not readable: an empty text.
    EXPECT_EQ(f.Data("Unavailable", Qt::DisplayRole), QVariant(""));
}

TEST(FeatureModel, WritesAreAdjustedToTheRange)
{
    struct Case {
        const char* feature;
        int64_t address;
        QVariant written;
        double sent;
    };
    const Case cases[] = {
        {"Snapped", 0x00, 14, 10},   {"Snapped", 0x00, 15, 20}, {"Snapped", 0x00, 97, 100},
        {"Snapped", 0x00, 250, 100}, {"Snapped", 0x00, -7, 0},  {"Snapped95", 0x04, 97, 90},
        {"Ratio", 0x10, 0.3, 0.25},  {"Ratio", 0x10, 0.9, 1.0}, {"Level", 0x18, 1.5, 1.0},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_TRUE(f.Set(c.feature, c.written)) << c.feature;
        const double sent = c.address >= 0x10 ? DoubleAt(f.device.port, c.address)
                                              : static_cast<int32_t>(f.device.port.Get32(c.address));
        EXPECT_EQ(sent, c.sent) << c.feature << " " << c.written.toString().toStdString();
        EXPECT_TRUE(f.reports.All().empty());
    }
}

// A float cell is read by a person: the run time's text of the value (a point in every locale,
// as files hold it) is shown with the user's decimal mark, its digits kept; the edit value and the
// record keep the run time's text.
TEST(FeatureModel, AFloatCellShowsTheValueInTheUsersLocale)
{
    const QLocale before;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        Fixture f;
        EXPECT_TRUE(f.Set("Ratio", 0.75));
        const QString text = f.Data("Ratio", Qt::EditRole).toString();
        EXPECT_TRUE(text.startsWith("0.75")) << text.toStdString();
        QString shown = text;
        shown.replace('.', locale.decimalPoint());
        EXPECT_EQ(f.Data("Ratio", Qt::DisplayRole), QVariant(shown + " V"));
        EXPECT_TRUE(f.Data("Ratio", FeatureRole_Information)
                        .toString()
                        .contains(QString("<td>Inc</td><td>0") + locale.decimalPoint() + "25</td>"));
    }
    QLocale::setDefault(before);
}

TEST(FeatureModel, EnumerationBooleanAndCommandWrites)
{
    Fixture f;
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    // Display names differ from the symbolic names: every write notifies, also a repeated one.
    EXPECT_TRUE(f.Set("Mode", "On"));
    EXPECT_EQ(f.device.port.Get32(0x20), 31u);
    EXPECT_EQ(f.Data("Mode", Qt::DisplayRole), QVariant("Switched On"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(f.Set("Mode", "On"));
    EXPECT_EQ(changed.count(), 2);
    // A symbolic name equal to the stored display name writes and notifies nothing.
    f.Refresh();
    changed.clear();
    f.device.port.ClearLog();
    EXPECT_TRUE(f.Set("Bare", "A"));
    EXPECT_EQ(f.device.port.WritesTo(0x28).size(), 1u);
    EXPECT_EQ(changed.count(), 0);

    // A name the enumeration lacks is refused by the device and reported.
    EXPECT_TRUE(f.Set("Mode", "Sideways"));
    EXPECT_EQ(f.reports.Count("Error setting 'Operating Mode'"), 1u);
    EXPECT_EQ(f.device.port.Get32(0x20), 31u);

    EXPECT_EQ(f.Data("Enabled", Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));
    EXPECT_TRUE(f.Set("Enabled", int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(f.device.port.Get32(0x24), 1u);
    EXPECT_EQ(f.Data("Enabled", Qt::CheckStateRole), QVariant(int(Qt::Checked)));

    // A command executes once per click and notifies; read-only is refused and said; unavailable
    // reports.
    changed.clear();
    auto* go = dynamic_cast<CFeatureBrowserModelItemCommand*>(f.Item("Go"));
    ASSERT_NE(go, nullptr);
    go->OnActionCommand();
    EXPECT_EQ(f.device.port.WritesTo(0x80).size(), 1u);
    EXPECT_EQ(f.device.port.Get32(0x80), 1u);
    EXPECT_EQ(changed.count(), 1);
    f.reports.Clear();
    dynamic_cast<CFeatureBrowserModelItemCommand*>(f.Item("GoReadOnly"))->OnActionCommand();
    EXPECT_EQ(f.device.port.WritesTo(0x80).size(), 1u);
    EXPECT_EQ(f.reports.Count("Error setting 'GoReadOnly'"), 1u);
    f.reports.Clear();
    auto* unavailable = dynamic_cast<CFeatureBrowserModelItemCommand*>(f.Item("GoUnavailable"));
    unavailable->OnActionCommand();
    unavailable->OnActionCommand();
    EXPECT_EQ(f.reports.Count("Unimplemented or unavailable m_ptrCommand in setData"), 2u);
    // A command the device refuses: one report naming it, no notification.
    changed.clear();
    dynamic_cast<CFeatureBrowserModelItemCommand*>(f.Item("GoBroken"))->OnActionCommand();
    EXPECT_EQ(f.reports.Count("Error setting 'Go Broken'"), 1u);
    EXPECT_EQ(changed.count(), 0);
}

// A text longer than the feature holds is refused whole and said, never cut to a text nobody
// typed; lengths count the bytes of UTF-8 ("aä" is 3 bytes, "aäöü" 7).
TEST(FeatureModel, StringsLongerThanTheFeatureHoldsAreRefused)
{
    Fixture f;
    EXPECT_EQ(f.Data("Label", Qt::DisplayRole), QVariant("abcd"));
    f.device.port.ClearLog();
    f.Set("Label", "uvwxyz");
    f.Set("Label", QString::fromUtf8("aäöü"));
    EXPECT_TRUE(f.device.port.WritesTo(0x30).empty());
    EXPECT_EQ(f.device.port.Bytes(0x30, 4), std::vector<uint8_t>({'a', 'b', 'c', 'd'}));
    EXPECT_EQ(f.Data("Label", Qt::DisplayRole), QVariant("abcd"));
    EXPECT_EQ(f.reports.Count("Error setting 'Label'"), 2u);
    f.reports.Clear();
    EXPECT_TRUE(f.Set("Label", "wxyz"));
    EXPECT_EQ(f.device.port.Bytes(0x30, 4), std::vector<uint8_t>({'w', 'x', 'y', 'z'}));
    EXPECT_TRUE(f.Set("Label", QString::fromUtf8("aä")));
    EXPECT_EQ(f.Data("Label", Qt::DisplayRole), QVariant(QString::fromUtf8("aä")));
    EXPECT_TRUE(f.Set("Text", QString::fromUtf8("grüße")));
    EXPECT_TRUE(f.reports.All().empty());
    f.Refresh();
    EXPECT_EQ(f.Data("Text", Qt::DisplayRole), QVariant(QString::fromUtf8("grüße")));
}

TEST(FeatureModel, Registers)
{
    Fixture f;
    EXPECT_EQ(f.Data("Small", Qt::DisplayRole), QVariant("0xdead000f"));
    EXPECT_EQ(f.Data("Big", Qt::DisplayRole), QVariant("0x000102030405060708090a0b0c0d0e0f"));
    const QByteArray big = f.Data("Big", Qt::EditRole).toByteArray();
    ASSERT_EQ(big.size(), 32);
    EXPECT_EQ(big[31], char(31));

    f.device.port.ClearLog();
    EXPECT_TRUE(f.Set("Small", QByteArray("\x01\x02\x03", 3)));
    ASSERT_EQ(f.device.port.WritesTo(0x50).size(), 1u);
    EXPECT_EQ(f.device.port.WritesTo(0x50)[0].length, 3);
    EXPECT_TRUE(f.Set("Small", QByteArray("\x09\x08\x07\x06\x05\x04", 6)));
    ASSERT_EQ(f.device.port.WritesTo(0x50).size(), 2u);
    EXPECT_EQ(f.device.port.WritesTo(0x50)[1].length, 4);
    EXPECT_EQ(f.device.port.Bytes(0x50, 4), std::vector<uint8_t>({9, 8, 7, 6}));
}

TEST(FeatureModel, UnimplementedAndUnavailableFeatures)
{
    Fixture f;
    for (const char* name : {"Unimplemented", "Unavailable"}) {
        f.reports.Clear();
        f.device.port.ClearLog();
        EXPECT_TRUE(f.Set(name, 1));
        EXPECT_TRUE(f.Set(name, 2));
        EXPECT_EQ(f.reports.Count("Unimplemented or unavailable m_ptrInteger in setData"), 2u) << name;
        EXPECT_TRUE(f.device.port.Log().empty());
    }
    // Not writable (read-only): nothing is written, and the refusal is said.
    f.reports.Clear();
    EXPECT_TRUE(f.Set("Counter", 5));
    EXPECT_EQ(f.reports.Count("Error setting 'Counter'"), 1u);
    EXPECT_TRUE(f.device.port.WritesTo(0x84).empty());
}

TEST(FeatureModel, FailuresWhileBuildingAndRefreshing)
{
    Fixture f;
    // The category containing itself: one Information report, every other row built.
    const auto all = f.built;
    size_t adding = 0;
    for (const CQualifiedError& e : all)
        if (e.GetMessage() == "Error adding 'Loop' to feature browser") {
            ++adding;
            EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Information);
            EXPECT_EQ(e.GetSource(), "TestModule");
        }
    EXPECT_EQ(adding, 1u);
    EXPECT_EQ(f.model.item(5, 0)->rowCount(), 1); // Loop keeps its Counter

    // The first pass reported the feature it cannot read, nothing else.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].GetMessage(), "Failed refreshing feature Broken");
    EXPECT_EQ(all[1].GetSeverity(), ErrorSeverity::Error);

    // An Update that throws is reported with the display name and still gets its dataChanged.
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    QSignalSpy done(&f.model, &CFeatureBrowserModel::RefreshDone);
    CFeatureBrowserModelItem* broken = f.Item("Broken");
    f.model.QueueItemForRefresh(broken);
    f.model.Refresh();
    EXPECT_EQ(f.reports.Count("Failed refreshing feature Broken"), 1u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), f.model.indexFromItem(broken));
    EXPECT_EQ(done.count(), 1);
}

// Categories nested far deeper than a call stack could follow (each level inside the one
// before), and a category reached on several paths: every level gets its row, the leaf at the
// bottom is refreshed, and the model goes without exhausting the stack.
TEST(FeatureModel, DeepCategoryTreesBuildAndGo)
{
    constexpr int kDepth = 25000;
    std::string xml = "<RegisterDescription><Category Name=\"Root\"><pFeature>C0</pFeature><pFeature>Shared"
                      "</pFeature><pFeature>Shared</pFeature></Category>\n";
    for (int i = 0; i < kDepth; ++i)
        xml += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>" +
               (i + 1 < kDepth ? "C" + std::to_string(i + 1) + "</pFeature>"
                               : std::string("Leaf</pFeature><pFeature>Shared</pFeature>")) +
               "</Category>\n";
    xml += "<Category Name=\"Shared\"><pFeature>Leaf</pFeature></Category>\n"
           "<Integer Name=\"Leaf\"><Value>42</Value></Integer></RegisterDescription>";
    GenApi::CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    Reports reports;
    {
        CFeatureBrowserModel model("Deep", map);
        ASSERT_EQ(model.rowCount(), 3);
        EXPECT_EQ(model.item(1, 0)->rowCount(), 1);
        EXPECT_EQ(model.item(2, 0)->rowCount(), 1);
        QStandardItem* cell = model.item(0, 0);
        int depth = 0;
        while (cell->rowCount() == 1) {
            cell = cell->child(0, 0);
            ++depth;
        }
        EXPECT_EQ(depth, kDepth - 1);
        ASSERT_EQ(cell->rowCount(), 2);
        EXPECT_EQ(cell->child(1, 0)->rowCount(), 1); // Shared, with its Leaf
        auto* leaf = dynamic_cast<CFeatureBrowserModelItem*>(cell->child(0, 1));
        ASSERT_NE(leaf, nullptr);
        model.ConnectItems();
        model.Refresh();
        EXPECT_EQ(leaf->data(Qt::DisplayRole).toString(), "42");
    }
    EXPECT_TRUE(reports.All().empty());
}

// An integer whose read fails shows no value (not "0"), no range in its information and no
// range to its editor; a write is not clamped to a range never read, and its failure names the
// module.
TEST(FeatureModel, AnIntegerThatCannotBeReadShowsNothing)
{
    Fixture f;
    auto& record = static_cast<CFeatureBrowserModelItemInteger*>(f.Item("Broken"))->GetFeatureData();
    EXPECT_FALSE(record.IsKnown());
    EXPECT_EQ(f.Data("Broken", Qt::DisplayRole), QVariant(""));
    EXPECT_FALSE(f.Data("Broken", Qt::EditRole).isValid());
    const QString information = f.Data("Broken", FeatureRole_Information).toString();
    EXPECT_TRUE(information.contains("<tr><td>Min</td><td></td></tr>")) << information.toStdString();
    EXPECT_TRUE(information.contains("<tr><td>Inc</td><td></td></tr>")) << information.toStdString();
    f.reports.Clear();
    EXPECT_TRUE(f.Set("Broken", 5));
    const auto reports = f.reports.All();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetMessage(), "Error setting 'Broken'");
    EXPECT_EQ(reports[0].GetSource(), "TestModule");
    // A readable integer is known: its value and range show.
    EXPECT_TRUE(static_cast<CFeatureBrowserModelItemInteger*>(f.Item("Plain"))->GetFeatureData().IsKnown());
}

TEST(FeatureModel, RefreshPassesAndAborts)
{
    Fixture f;
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    QSignalSpy done(&f.model, &CFeatureBrowserModel::RefreshDone);
    // Nothing queued: an empty pass.
    f.model.Refresh();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(done.count(), 1);

    // Queued twice, refreshed once.
    CFeatureBrowserModelItem* plain = f.Item("Plain");
    f.model.QueueItemForRefresh(plain);
    f.model.QueueItemForRefresh(plain);
    f.device.port.Put32(0x0C, 77);
    f.model.ForceRefresh();
    f.model.Refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.Data("Plain", Qt::DisplayRole), QVariant("77")); // the read queues it again

    // Abort: no RefreshDone, the flag is cleared, the dropped items are not queued again.
    changed.clear();
    done.clear();
    f.model.SetAbortRefresh(true);
    f.model.Refresh();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(done.count(), 0);
    f.model.Refresh();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(done.count(), 1);

    // The application closing: nothing refreshed, no RefreshDone, the counter back where it was.
    const std::shared_ptr<CSlowOperation> slow = CSlowOperation::GetInstance();
    const int32_t before = slow->m_operationCount;
    f.model.QueueItemForRefresh(plain);
    slow->m_abortRequested = true;
    f.model.Refresh();
    slow->m_abortRequested = false;
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(slow->m_operationCount, before);
}

TEST(FeatureModel, NodeChangesQueueTheirItems)
{
    Fixture f;
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    // A write through the run time (not the model) fires the item's callback: queued.
    *GenApi::CIntegerPtr(f.device.map._GetNode("Plain")) = 12;
    f.model.Refresh();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), f.Index("Plain"));
    EXPECT_EQ(f.Data("Plain", Qt::DisplayRole), QVariant("12"));
}

// Cells in any order, given twice or not at all, become ranges of neighbouring rows per parent
// and column.
TEST(FeatureModel, ChangedCellsMergeIntoRangesPerParentAndColumn)
{
    QStandardItemModel tree(0, 2);
    for (int row = 0; row < 6; ++row)
        tree.appendRow({new QStandardItem(), new QStandardItem()});
    QStandardItem* parent = tree.item(2, 0);
    for (int row = 0; row < 4; ++row)
        parent->appendRow({new QStandardItem(), new QStandardItem()});
    const QModelIndex under = tree.index(2, 0);
    auto cell = [&](int row, int column, const QModelIndex& of = QModelIndex()) {
        return tree.index(row, column, of);
    };
    const std::vector<QModelIndex> cells = {
        cell(4, 1), cell(1, 1, under), cell(0, 1),        cell(3, 1), QModelIndex(), cell(1, 1),
        cell(0, 1), cell(0, 1, under), cell(3, 1, under), cell(5, 1), cell(1, 0)};
    std::vector<std::pair<QModelIndex, QModelIndex>> ranges;
    for (const CChangedRange& range : MergeChangedCells(cells))
        ranges.emplace_back(range.topLeft, range.bottomRight);
    const std::vector<std::pair<QModelIndex, QModelIndex>> expected = {
        {cell(1, 0), cell(1, 0)},
        {cell(0, 1), cell(1, 1)},
        {cell(3, 1), cell(5, 1)},
        {cell(0, 1, under), cell(1, 1, under)},
        {cell(3, 1, under), cell(3, 1, under)},
    };
    EXPECT_EQ(ranges, expected);
    EXPECT_TRUE(MergeChangedCells({}).empty());
}

TEST(FeatureModel, PollingOnAnotherThreadWhileTheGuiReadsAndWrites)
{
    Fixture f;
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Every cache dropped and every item queued: the first pass on the thread reads the port.
    f.model.ForceRefresh();
    f.model.ConnectItems();
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread refresher([&] {
        while (!stop) {
            f.model.Refresh();
            ++passes;
        }
    });
    for (int i = 0; i < 200; ++i) {
        f.Set("Plain", i);
        f.Set("Mode", i % 2 ? "On" : "Off");
        f.Data("Plain", Qt::DisplayRole);
        f.Data("Ratio", Qt::DisplayRole);
        f.Data("Mode", Qt::DisplayRole);
        f.model.flags(f.Index("Plain"));
        QCoreApplication::processEvents();
    }
    while (passes < 3)
        std::this_thread::yield();
    stop = true;
    refresher.join();
    QCoreApplication::processEvents();
    // The refresh thread did the reading of its passes.
    bool refresherRead = false;
    for (const LoggingPort::Access& a : f.device.port.Log())
        refresherRead |= a.kind == 'r' && a.thread != std::this_thread::get_id();
    EXPECT_TRUE(refresherRead);
    EXPECT_EQ(f.device.port.Get32(0x0C), 199u);
    EXPECT_EQ(f.reports.All().size(), f.reports.Count("Failed refreshing feature Broken"));
}
