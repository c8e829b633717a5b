// The event table: its text helpers, the model's cells, headers and failures, the refresh that
// bounds change notices, the delegate's documentation text and the view's actions.
#include "impl/Events/EventController.h"
#include "impl/Events/EventModel.h"
#include "impl/Events/EventModelDelegate.h"
#include "impl/Events/EventTableView.h"
#include "impl/Events/EventText.h"

#include "event_description.h"
#include "qt_app.h"
#include "reported_errors.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>
#include <string>

using capturetest::App;
using capturetest::EventDescription;
using capturetest::EventXml;
using capturetest::ReportedErrors;

// A warning runs from the word "Warning" through the next full stop, or to the end of the text if
// none follows. One that opens the text has nothing before it, so what follows it comes back as
// rest and the tail stays empty. Without a full stop such a text counts as plain, with no warning
// at all.
TEST(EventText, SplitWarningCases)
{
    // The fields stand in the order rest, warning, tail, while SplitWarning takes warning, rest,
    // tail; keep the two apart when adding cases.
    struct Case {
        const char* text;
        const char* rest;
        const char* warning;
        const char* tail;
    } cases[] = {
        {"No warning here.", "No warning here.", "", ""},
        {"One Line. Warning: many events may occur. Mind it.", "One Line. ",
         "Warning: many events may occur.", " Mind it."},
        {"Lines. Warning without end", "Lines. ", "Warning without end", ""},
        {"Warning: first. Then the rest.", " Then the rest.", "Warning: first.", ""},
        {"Warning first without end", "Warning first without end", "", ""},
        {"warning is case-sensitive.", "warning is case-sensitive.", "", ""},
    };
    for (const Case& c : cases) {
        // QStringRef points into the string it was taken from, so the text needs a named variable
        // that outlives the three references.
        const QString text(c.text);
        QStringRef warning, rest, tail;
        SplitWarning(text, warning, rest, tail);
        EXPECT_EQ(rest.toString(), c.rest) << c.text;
        EXPECT_EQ(warning.toString(), c.warning) << c.text;
        EXPECT_EQ(tail.toString(), c.tail) << c.text;
    }
}

// The largest unit that is not zero comes first, and every smaller unit is then written even at
// zero: 60000 gives "1 min, 0 sec, 0 msec". Days and hours take a plural s; min, sec and msec stay
// as they are. Zero and negative times give empty text.
TEST(EventText, FormatElapsedTimeCases)
{
    // The first value splits as 3723004 = 1 x 3600000 + 2 x 60000 + 3 x 1000 + 4 milliseconds.
    const std::pair<qint64, const char*> cases[] = {
        {3723004, "1 hour, 2 min, 3 sec, 4 msec"},
        {500, "500 msec"},
        {90061001, "1 day, 1 hour, 1 min, 1 sec, 1 msec"},
        {0, ""},
        {-5000, ""},
        {2 * 86400000LL + 2 * 3600000LL, "2 days, 2 hours, 0 min, 0 sec, 0 msec"},
        {60000, "1 min, 0 sec, 0 msec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatElapsedTime(c.first), c.second) << c.first;
}

namespace {

// Gives each test a model over a node map built from XML, so events can be raised and features
// written without a camera. Row 0 is FrameLost and row 1 is Test, and the tests address the rows
// by these numbers.
class EventTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        Load({});
    }
    // May be called again within a test to start over with another description. Pointers to nodes
    // and indexes taken before the call belong to the old map and model and must be fetched anew.
    // Reported errors are kept.
    void Load(const EventDescription& d)
    {
        // Replacing the model first destroys the old one, with the managers made from the old
        // map's nodes, while that map is still held.
        model = std::make_unique<CEventModel>();
        map = GenApi::CNodeMapRef();
        map._LoadXMLFromString(EventXml(d).c_str());
        // The order of the names here sets the row order.
        model->AddEventManagers(CreateEventManagers(map._Ptr, {"FrameLost", "Test"}));
    }
    QVariant Cell(int row, int column, int role = Qt::DisplayRole)
    {
        return model->index(row, column).data(role);
    }
    // An arrival is imitated by invalidating the event's node, which makes GenApi run the
    // callbacks registered on it. The count rises by one for each call, on whichever thread makes
    // it.
    void Event(const char* node, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            map._GetNode(node)->InvalidateNode();
    }
    // EventNotification shows the entry of the event currently selected, so the selector is
    // written first. It stays on that event afterwards, and a later direct write to
    // EventNotification lands there too.
    GenICam::gcstring Notification(const char* event)
    {
        GenApi::CEnumerationPtr selector = map._GetNode("EventSelector");
        *selector = event;
        return **GenApi::CEnumerationPtr(map._GetNode("EventNotification"));
    }

    GenApi::CNodeMapRef map;
    // Declared after the map so that it is destroyed before it.
    std::unique_ptr<CEventModel> model;
    ReportedErrors errors;
};

} // namespace

TEST_F(EventTable, HeadersAndFlags)
{
    // A null text marks the check-box column, whose header must give an invalid QVariant instead
    // of an empty string.
    const char* texts[] = {nullptr, "Name", "Timestamp", "Total Count", "Reset", "Documentation"};
    const char* tips[] = {"Enable or disable the event",
                          "Name of the event",
                          "Time when the event was received",
                          "Number of times the event was received",
                          "Reset Total Count",
                          "Documentation of the event"};
    EXPECT_EQ(model->columnCount(), 6);
    EXPECT_EQ(model->rowCount(), 2);
    // The table is flat: a valid cell as parent has no rows below it.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 0);
    for (int s = 0; s < 6; ++s) {
        const QVariant text = model->headerData(s, Qt::Horizontal, Qt::DisplayRole);
        if (texts[s])
            EXPECT_EQ(text.toString(), texts[s]);
        else
            EXPECT_FALSE(text.isValid());
        EXPECT_EQ(model->headerData(s, Qt::Horizontal, Qt::ToolTipRole).toString(), tips[s]);
        // 0x84 is Qt::AlignHCenter (0x04) with Qt::AlignVCenter (0x80).
        EXPECT_EQ(model->headerData(s, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x84);
        EXPECT_FALSE(model->headerData(s, Qt::Vertical, Qt::DisplayRole).isValid());
    }
    EXPECT_EQ(model->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model->flags(model->index(0, 4)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 1)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
}

TEST_F(EventTable, CellsOfAnEventBeforeAndAfterItArrives)
{
    EXPECT_EQ(Cell(0, 1).toString(), "Frame Lost");
    EXPECT_EQ(Cell(0, 3).toULongLong(), 0u);
    EXPECT_EQ(Cell(0, 2).toString(), "") << "never arrived";
    EXPECT_EQ(Cell(0, 2, Qt::ToolTipRole).toString(), "");
    // The check-box and reset columns carry no display text; the state of the check box comes
    // through Qt::CheckStateRole alone.
    EXPECT_FALSE(Cell(0, 0).isValid());
    EXPECT_FALSE(Cell(0, 4).isValid());
    // The documentation arrives raw, with its markup characters and %1 intact; escaping is left to
    // the delegate.
    EXPECT_EQ(Cell(0, 5).toString(), "A frame was lost. Warning: check the <buffers> & \"%1\". Then retry.");
    // 0x81 is Qt::AlignLeft (0x01) with Qt::AlignVCenter (0x80).
    EXPECT_EQ(Cell(1, 0, Qt::TextAlignmentRole).toInt(), 0x81);
    EXPECT_EQ(Cell(0, 0, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(Cell(0, 1, Qt::CheckStateRole).isValid());
    EXPECT_EQ(Cell(0, 0, Qt::ToolTipRole).toString(), "Disabled");
    EXPECT_FALSE(Cell(2, 1).isValid()) << "no such row";

    // An event that never arrived has no age either, so the relative view must stay empty too.
    model->SetTimestampRelative(true);
    EXPECT_EQ(Cell(0, 2).toString(), "");
    model->SetTimestampRelative(false);

    Event("EventFrameLost", 3);
    EXPECT_EQ(Cell(0, 3).toULongLong(), 3u);
    EXPECT_EQ(Cell(0, 3, Qt::ToolTipRole).toULongLong(), 3u);
    const QString stamp = Cell(0, 2).toString();
    EXPECT_TRUE(QTime::fromString(stamp, "HH:mm:ss.zzz").isValid()) << stamp.toStdString();
    EXPECT_TRUE(
        QDateTime::fromString(Cell(0, 2, Qt::ToolTipRole).toString(), "dd-MMM-yyyy\nHH:mm:ss.zzz").isValid());
    model->SetTimestampRelative(true);
    EXPECT_TRUE(model->IsTimestampRelative());
    // FormatElapsedTime gives empty text for 0, so some milliseconds have to pass before the cell
    // can end in " msec".
    QThread::msleep(20);
    EXPECT_TRUE(Cell(0, 2).toString().endsWith(" msec")) << Cell(0, 2).toString().toStdString();
}

TEST_F(EventTable, CheckBoxesResetAndAllEvents)
{
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    // Besides checking the value, this leaves the selector on Test, which is why the direct write
    // of "Once" below changes Test and not FrameLost.
    EXPECT_EQ(Notification("Test"), "On");
    EXPECT_EQ(Cell(1, 0, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Cell(1, 0, Qt::ToolTipRole).toString(), "Enabled");
    *GenApi::CEnumerationPtr(map._GetNode("EventNotification")) = "Once";
    EXPECT_EQ(Cell(1, 0, Qt::CheckStateRole).toInt(), Qt::Unchecked) << "Once shows unchecked";
    EXPECT_EQ(Cell(1, 0, Qt::ToolTipRole).toString(), "Once");
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(Notification("Test"), "On") << "checking a Once event writes On";
    ASSERT_TRUE(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(Notification("Test"), "Off");

    model->SetEnableAll(true);
    EXPECT_EQ(Notification("FrameLost"), "On");
    EXPECT_EQ(Notification("Test"), "On");
    model->SetEnableAll(false);
    EXPECT_EQ(Notification("FrameLost"), "Off");
    EXPECT_EQ(Notification("Test"), "Off");

    // Different counts for the two rows show which of them a reset touched.
    Event("EventFrameLost", 2);
    Event("EventTest", 5);
    // The row of the index decides which event is cleared: Test drops from 5 to 0 and FrameLost
    // keeps its 2.
    model->Reset(model->index(1, 4));
    EXPECT_EQ(Cell(0, 3).toULongLong(), 2u);
    EXPECT_EQ(Cell(1, 3).toULongLong(), 0u);
    // An invalid index names no row; the call has to return without reporting an error.
    model->Reset(QModelIndex());
    model->ResetAll();
    EXPECT_EQ(Cell(0, 3).toULongLong(), 0u);
    EXPECT_EQ(Cell(0, 2).toString(), "");
    EXPECT_TRUE(errors.records().empty());
}

TEST_F(EventTable, FailuresReachTheConsoleAndTheCellShowsNothing)
{
    Load({false, true, true}); // no EventSelector
    // Without a selector the event cannot be addressed. The write must return false and report
    // once, not let the exception out to the view.
    EXPECT_FALSE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(errors.records().size(), 1u);
    EXPECT_EQ(errors.records()[0].GetMessage(), "Error updating Event Controller.");
    EXPECT_EQ(errors.records()[0].GetSeverity(), ErrorSeverity::Error);
    // Reading the state fails as well and adds a second record with its own message. The records
    // pile up, so index 0 is the write and index 1 the read.
    EXPECT_FALSE(Cell(0, 0, Qt::CheckStateRole).isValid());
    ASSERT_EQ(errors.records().size(), 2u);
    EXPECT_EQ(errors.records()[1].GetMessage(), "Error refreshing Event Controller.");

    Load({});
    // The two records of the first half would otherwise spoil the count of one below.
    errors.clear();
    *GenApi::CEnumerationPtr(map._GetNode("EventSelector")) = "FrameLost";
    *GenApi::CEnumerationPtr(map._GetNode("EventNotification")) = "Maybe";
    // The feature accepts "Maybe", but the model knows no such state. It reports the feature and
    // the value and leaves the tip empty.
    EXPECT_FALSE(Cell(0, 0, Qt::ToolTipRole).isValid());
    ASSERT_EQ(errors.records().size(), 1u);
    EXPECT_EQ(errors.records()[0].GetDetails(), "Unknown state for feature 'EventFrameLost': Maybe");
}

// The EventSelector is the operator's (set in the feature browser): whatever the table does (paint
// the check boxes and their tips, a check box clicked, all events switched), the selector stays on
// the operator's entry and the operator's next notification write lands on that event.
TEST_F(EventTable, TheTableLeavesTheOperatorsEventSelectorWhereItIs)
{
    using Operation = std::pair<const char*, std::function<void(CEventModel&)>>;
    // Each entry pairs a name for the failure message with the action to run on a freshly loaded
    // model.
    const Operation operations[] = {
        {"paint",
         [](CEventModel& m) {
             for (int row = 0; row < m.rowCount(); ++row) {
                 (void)m.index(row, 0).data(Qt::CheckStateRole);
                 (void)m.index(row, 0).data(Qt::ToolTipRole);
             }
         }},
        {"check FrameLost",
         [](CEventModel& m) { m.setData(m.index(0, 0), Qt::Checked, Qt::CheckStateRole); }},
        {"uncheck Test", [](CEventModel& m) { m.setData(m.index(1, 0), Qt::Unchecked, Qt::CheckStateRole); }},
        {"enable all", [](CEventModel& m) { m.SetEnableAll(true); }},
    };
    for (const char* chosen : {"FrameLost", "Test"}) {
        for (const Operation& operation : operations) {
            // Loading anew for each of the 2 x 4 combinations keeps one operation's writes out of
            // the next. The node pointers below must come after it, since it replaces the map.
            Load({});
            GenApi::CEnumerationPtr selector = map._GetNode("EventSelector");
            GenApi::CEnumerationPtr notification = map._GetNode("EventNotification");
            const int chosenRow = std::string(chosen) == "FrameLost" ? 0 : 1;
            *selector = chosen;
            operation.second(*model);
            // Checked before anything else in the loop writes the selector, so a moved selector
            // can only come from the operation.
            EXPECT_EQ(**selector, chosen) << operation.first;

            // The other row as the table shows it, then the operator switches the chosen event to
            // Once: only that event shows Once.
            const QString otherShown = Cell(1 - chosenRow, 0, Qt::ToolTipRole).toString();
            *notification = "Once";
            EXPECT_EQ(Cell(chosenRow, 0, Qt::ToolTipRole).toString(), "Once")
                << operation.first << " " << chosen;
            EXPECT_EQ(Cell(1 - chosenRow, 0, Qt::ToolTipRole).toString(), otherShown)
                << operation.first << " " << chosen;
            // Comes last because Notification writes the selector itself; earlier it would hide a
            // selector that the table had moved.
            EXPECT_EQ(Notification(chosen), "Once") << operation.first << " " << chosen;
        }
    }
    EXPECT_TRUE(errors.records().empty());
}

// However many events arrive, a refresh announces one whole-table change, and none without events.
TEST_F(EventTable, OneChangeNoticePerRefreshWithEvents)
{
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    model->Refresh(); // the flag set by construction and AddEventManagers
    ASSERT_EQ(changes.count(), 1);
    // The notice spans the whole table, from cell (0, 0) to (1, 5), the last of two rows and six
    // columns.
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>(), model->index(0, 0));
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>(), model->index(1, 5));
    model->Refresh();
    EXPECT_EQ(changes.count(), 1) << "nothing arrived";

    // Events on another thread reach the model queued.
    std::thread([&] { Event("EventFrameLost", 500); }).join();
    // The join above ensures that all 500 arrivals are already posted; this call delivers them on
    // the test's thread. Without it the refresh would find nothing new.
    QCoreApplication::processEvents();
    model->Refresh();
    model->Refresh();
    // One notice from before plus one for the 500 arrivals; the second refresh finds the flag
    // cleared and stays silent.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(Cell(0, 3).toULongLong(), 500u);
}

TEST_F(EventTable, AStreamWithoutEventsHasAnEmptyTable)
{
    CEventModel empty;
    QSignalSpy changes(&empty, &QAbstractItemModel::dataChanged);
    empty.Refresh();
    EXPECT_EQ(empty.rowCount(), 0);
    // A new model starts with its change flag set, so one notice is allowed even though there are
    // no rows.
    EXPECT_LE(changes.count(), 1);
}

TEST_F(EventTable, DelegateDrawsTheEscapedDocumentationWithTheWarningInRed)
{
    CEventTableView view;
    CEventModelDelegate delegate(&view);
    view.setModel(model.get());
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 2000, 40);
    delegate.PrepareDocument(option, model->index(0, 5));
    QTextDocument* document = delegate.GetDocument();
    ASSERT_NE(document, nullptr);
    // Plain text equal to the source shows that < and & were escaped and not read as markup, and
    // that %1 was not taken for a placeholder.
    EXPECT_EQ(document->toPlainText(),
              "A frame was lost. Warning: check the <buffers> & \"%1\". Then retry.");
    QString red, normal;
    // A fragment is a run of text in a single format, so sorting the fragments by text colour
    // separates the warning from the rest.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            (f.charFormat().foreground().color() == Qt::red ? red : normal) += f.text();
        }
    EXPECT_EQ(red, "Warning: check the <buffers> & \"%1\".");
    // Two spaces remain where the warning was taken out: one ended the text before it, the other
    // began the tail.
    EXPECT_EQ(normal, "A frame was lost.  Then retry.");

    // The width hint is kept to multiples of 16.
    EXPECT_EQ(delegate.sizeHint(option, model->index(0, 1)).width() % 16, 0);
    CEventModelDelegate plain(nullptr);
    EXPECT_EQ(plain.GetDocument(), nullptr) << "only a table's delegate draws documents";
}

TEST_F(EventTable, ViewAndControllerWiring)
{
    CEventController controller;
    auto* view = qobject_cast<CEventTableView*>(controller.GetView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->objectName(), "EventTableView");
    EXPECT_EQ(view->parent(), nullptr);
    auto* eventModel = static_cast<CEventModel*>(controller.GetModel());
    EXPECT_EQ(view->model(), eventModel);
    // The timer that drives the refresh is found as a child of the controller and must already run
    // after construction, every 250 ms.
    auto* timer = controller.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 250);
    EXPECT_TRUE(timer->isActive());

    QAction* timestamp = nullptr;
    QStringList texts;
    // Direct children only, so that actions belonging to widgets inside the view do not enter the
    // list. The comparison below also fixes their order.
    for (QAction* a : view->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        texts << a->text();
        if (a->isCheckable())
            timestamp = a;
    }
    EXPECT_EQ(texts, (QStringList{"Timestamps relative to time now", "Reset all events", "Disable all events",
                                  "Enable all events"}));
    ASSERT_NE(timestamp, nullptr);
    timestamp->trigger();
    EXPECT_TRUE(eventModel->IsTimestampRelative());
    // The text names what the next click will do, not the current state, so it flips with every
    // trigger.
    EXPECT_EQ(timestamp->text(), "Timestamps as absolute date / time");
    timestamp->trigger();
    EXPECT_FALSE(eventModel->IsTimestampRelative());
    EXPECT_EQ(timestamp->text(), "Timestamps relative to time now");
}
