// The message console with QTest: records from several threads, the row cells and icons, the
// severity filters, the sort orders, the copy text, clearing, and a widget destroyed by others.
#include "Console/ConsoleController.h"
#include "Console/ConsoleFilterModel.h"
#include "Console/ConsoleIcons.h"
#include "Console/ConsoleView.h"
#include "CoreApp/Model/RowIcons.h"
#include "ModuleNameTable.h"
#include "TLFactory.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Item data role under which the Severity and module cells hold the severity number. Both cells
// have empty text, so the tests read the number here.
constexpr int kSeverityRole = Qt::UserRole + 1;

// Declared after the console in a test, so it is destroyed first: the error target is cleared
// while the console still exists, even when a failed ASSERT returns early.
struct TargetReset {
    ~TargetReset() { SetErrorTarget(nullptr); }
};

// The shown rows' texts of one column, top to bottom.
QStringList Column(const CConsoleController& console, int column)
{
    QStringList texts;
    // The table's own model is the sorted and filtered one, so the result follows what the user
    // sees. GetModel() instead holds the stored records, hidden ones included, in order of
    // arrival.
    const QAbstractItemModel* shown = console.GetTableView()->model();
    for (int row = 0; row < shown->rowCount(); ++row)
        texts << shown->index(row, column).data().toString();
    return texts;
}

QImage Picture(const QIcon& icon)
{
    // QIcon has no equality operator, so icons are compared as rendered 16x16 images. A null icon
    // gives a null image, which makes two missing icons compare equal.
    return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
}

// The argument order differs from the CQualifiedError constructor: severity comes second here, and
// details move to the end so that they can be left out.
CQualifiedError Record(const char* message, ErrorSeverity severity, const char* source = "",
                       const char* details = "details")
{
    return CQualifiedError(message, details, severity, source);
}

} // namespace

TEST(MessageConsoleTest, RecordsFromFourThreadsAllArrive)
{
    CConsoleController console;
    TargetReset reset;
    SetErrorTarget(&console);

    constexpr int kThreads = 4;
    constexpr int kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Each text is distinct, from "t0-0" to "t3-249", so a lost or doubled record can be
            // told from the others.
            for (int i = 0; i < kEach; ++i)
                ReportError(CQualifiedError("t" + std::to_string(t) + "-" + std::to_string(i), "",
                                            ErrorSeverity::Information, "worker"));
        });
    // A report on the console's own thread is appended at once.
    ReportError(Record("gui", ErrorSeverity::Warning));
    // The workers may already be reporting, but their records wait in this thread's event queue.
    // Nothing has run the event loop yet, so the only row is the one reported here.
    EXPECT_EQ(console.GetModel()->rowCount(), 1);
    // Join before the ASSERT below: it returns on failure, and destroying a thread that is still
    // joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();

    // qWaitFor runs the event loop, which delivers the queued records. It ends as soon as 4 * 250
    // + 1 = 1001 rows are there, or fails after ten seconds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return console.GetModel()->rowCount() == kThreads * kEach + 1; }, 10000));
    // A set drops duplicates: 1001 rows with 1001 different messages means that no record was
    // stored twice in place of another.
    std::set<QString> messages;
    for (int row = 0; row < console.GetModel()->rowCount(); ++row)
        messages.insert(console.GetModel()->item(row, 4)->text());
    EXPECT_EQ(messages.size(), size_t(kThreads * kEach + 1));
    EXPECT_EQ(messages.count(QStringLiteral("t3-249")), 1u);
}

TEST(MessageConsoleTest, RecordsQueuedBeforeTheConsoleGoesAreDropped)
{
    // Held by pointer so that the console can be destroyed in the middle of the test, with the
    // worker's records still queued.
    auto console = std::make_unique<CConsoleController>();
    SetErrorTarget(console.get());
    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            ReportError(Record("queued", ErrorSeverity::Error));
    });
    worker.join();
    // The target must go before the console does, or the last report of this test would be sent to
    // a deleted object.
    SetErrorTarget(nullptr);
    console.reset();
    // The queued calls went with the console: nothing is delivered to the deleted object.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // There is nothing to compare here: the test passes by getting through the event processing
    // and this report, which has no target, without a crash.
    ReportError(Record("after the console", ErrorSeverity::Information));
}

TEST(MessageConsoleTest, OneRowOfSixCellsPerRecord)
{
    CConsoleController console;
    // Kept in a variable so that the Time cell can be compared with the stamp of this very record.
    const CQualifiedError record("Message text", "Details text", ErrorSeverity::Warning, "Some source");
    console.AppendError(record);

    const QStandardItemModel& model = *console.GetModel();
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 6);
    const QStringList headers{"Severity", "Time", "", "Source", "Message", "Details"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column]) << column;
    EXPECT_EQ(model.item(0, 0)->text(), QString());
    // The cell carries the severity as a number, and Warning is 1. The same number is expected in
    // the module cell, column 2.
    EXPECT_EQ(model.item(0, 0)->data(kSeverityRole).toInt(), 1);
    EXPECT_EQ(Picture(model.item(0, 0)->icon()), Picture(GetErrorTypeIcon(1)));
    EXPECT_EQ(model.item(0, 1)->text(), QString::fromStdString(record.GetTimestamp()));
    EXPECT_EQ(model.item(0, 2)->text(), QString());
    EXPECT_EQ(model.item(0, 2)->data(kSeverityRole).toInt(), 1);
    EXPECT_TRUE(model.item(0, 2)->icon().isNull()); // no module-name table
    EXPECT_EQ(model.item(0, 3)->text(), "Some source");
    EXPECT_EQ(model.item(0, 4)->text(), "Message text");
    EXPECT_EQ(model.item(0, 5)->text(), "Details text");

    // Texts are UTF-8.
    console.AppendError(CQualifiedError("Temperatur 40 \xC2\xB0"
                                        "C",
                                        "", ErrorSeverity::Information, ""));
    // The literal is split before the C because a hex escape takes in every hex digit that
    // follows, and C is one: unsplit, it would read as a single escape, \xB0C.
    EXPECT_EQ(model.item(1, 4)->text(), QString::fromUtf8("Temperatur 40 \xC2\xB0"
                                                          "C"));
}

TEST(MessageConsoleTest, SeverityAndModuleIcons)
{
    EXPECT_FALSE(GetErrorTypeIcon(0).isNull());
    EXPECT_NE(Picture(GetErrorTypeIcon(0)), Picture(GetErrorTypeIcon(2)));
    EXPECT_EQ(&GetErrorTypeIcon(2), &GetErrorTypeIcon(2)); // kept, not rebuilt
    // A number outside the known severities, here 7, gets the style's question mark instead of no
    // icon.
    EXPECT_EQ(Picture(GetErrorTypeIcon(7)),
              Picture(QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion)));

    ModuleNameTable table;
    table.Add(ModuleNameTable::Producer, "TLVarnholt_SXN02.cti");
    table.Add(ModuleNameTable::Interface, "SXN05 #1");
    table.Add(ModuleNameTable::Device, "FG|Channel0");
    table.Add(ModuleNameTable::Device, "CameraA");
    table.Add(ModuleNameTable::Stream, "Stream0");
    // The global points at a local table, so it must be set back to null before this test returns.
    // The checks in between are EXPECTs, which do not return early.
    g_moduleNameTable = &table;
    // A producer is found by its bare name, the other modules after a prefix such as "Interface "
    // or "Device ". "Sequence: Stream0" contains a listed name but no module prefix, so it gets no
    // icon.
    struct Case {
        const char* source;
        const char* icon; // null: none
    } const cases[] = {
        {"TLVarnholt_SXN02.cti", "kc_File-cti"}, {"Interface SXN05 #1", "kc_FG-Green"},
        {"Device FG|Channel0", "kc_FG-Green"},   {"Device CameraA", "kc_Camera"},
        {"Data stream Stream0", nullptr},        {"somewhere else", nullptr},
        {"Sequence: Stream0", nullptr},          {"", nullptr},
    };
    for (const Case& c : cases) {
        const QImage expected = c.icon ? Picture(RowIcon(c.icon)) : QImage();
        // The stream row has no icon name in the table but does have an icon; only its presence is
        // checked.
        if (std::string(c.source) == "Data stream Stream0")
            EXPECT_FALSE(GetModuleIcon(c.source).isNull());
        else
            EXPECT_EQ(Picture(GetModuleIcon(c.source)), expected) << c.source;
    }
    g_moduleNameTable = nullptr;
    // The same source had an icon a moment ago: without the table no name can be looked up.
    EXPECT_TRUE(GetModuleIcon("TLVarnholt_SXN02.cti").isNull());
}

TEST(MessageConsoleTest, SeverityButtonsHideAndRestoreRows)
{
    CConsoleController console;
    // GetView() returns the view as a plain widget; the cast gives access to the three filter
    // buttons.
    auto& view = static_cast<CConsoleView&>(*console.GetView());
    EXPECT_TRUE(view.infoButton->isChecked());
    EXPECT_TRUE(view.warnButton->isChecked());
    EXPECT_TRUE(view.errorButton->isChecked());

    // One information, two warnings, one error and one unknown severity. Hiding one kind therefore
    // leaves 4, 3 or 4 of the 5 rows, the counts expected below.
    const ErrorSeverity order[] = {ErrorSeverity::Information, ErrorSeverity::Warning, ErrorSeverity::Error,
                                   ErrorSeverity::Warning, static_cast<ErrorSeverity>(7)};
    for (ErrorSeverity severity : order)
        console.AppendError(Record("m", severity));
    // The messages are all "m", so the Time column serves as the reference for the row order.
    const QStringList allTimes = Column(console, 1);
    ASSERT_EQ(allTimes.size(), 5);

    struct Case {
        QToolButton* button;
        int shownAfterHiding;
    } const cases[] = {{view.infoButton, 4}, {view.warnButton, 3}, {view.errorButton, 4}};
    for (const Case& c : cases) {
        // The first click unchecks the button and hides its rows, the second brings them back.
        // Each case thus starts again with all rows shown.
        c.button->click();
        EXPECT_FALSE(c.button->isChecked());
        EXPECT_EQ(console.GetTableView()->model()->rowCount(), c.shownAfterHiding);
        c.button->click();
        EXPECT_TRUE(c.button->isChecked());
        EXPECT_EQ(Column(console, 1), allTimes); // back in sorted position
    }

    // With every known severity off, the record of an unknown severity stays.
    view.infoButton->click();
    view.warnButton->click();
    view.errorButton->click();
    ASSERT_EQ(console.GetTableView()->model()->rowCount(), 1);
    EXPECT_EQ(console.GetTableView()->model()->index(0, 0).data(kSeverityRole).toInt(), 7);
    // A hidden record arriving is stored but not shown.
    console.AppendError(Record("hidden", ErrorSeverity::Error));
    // The error button is still off, so the stored rows grow from 5 to 6 while the shown ones stay
    // at 1.
    EXPECT_EQ(console.GetModel()->rowCount(), 6);
    EXPECT_EQ(console.GetTableView()->model()->rowCount(), 1);
}

TEST(MessageConsoleTest, SortOrders)
{
    CConsoleController console;
    QStandardItemModel& model = *console.GetModel();
    // Time stamps as the records write them: milliseconds without leading zeros.
    const char* times[] = {"2026/12/14 06:00:01:40", "2026/12/14 06:00:01:5", "2026/12/14 06:00:00:999",
                           "2026/12/14 06:00:01:123"};
    const char* sources[] = {"b", "c", "a", "d"};
    for (int i = 0; i < 4; ++i) {
        console.AppendError(
            Record(QByteArray::number(i).constData(), ErrorSeverity::Information, sources[i]));
        // A record brings its own time stamp, so the cell is overwritten afterwards. Row i is the
        // record just added, since the stored model keeps the order of arrival.
        model.item(i, 1)->setText(QString::fromLatin1(times[i]));
    }
    QTableView& table = *console.GetTableView();

    table.sortByColumn(1, Qt::AscendingOrder);
    // Second 00 comes first (record 2), then 5, 40 and 123 milliseconds (records 1, 0, 3).
    // Compared as plain text, "123" would come before "40" and "5", giving 2, 3, 0, 1.
    EXPECT_EQ(Column(console, 4), (QStringList{"2", "1", "0", "3"}));
    table.sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(Column(console, 4), (QStringList{"3", "0", "1", "2"}));
    table.sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(Column(console, 3), (QStringList{"a", "b", "c", "d"}));
    table.sortByColumn(2, Qt::DescendingOrder); // the module column sorts by source
    EXPECT_EQ(Column(console, 3), (QStringList{"d", "c", "b", "a"}));
    for (int column : {0, 4, 5}) {
        // Each round starts from the known order by source. If column 4 did sort, descending
        // messages 3, 2, 1, 0 would show the sources as d, a, c, b.
        table.sortByColumn(3, Qt::AscendingOrder);
        table.sortByColumn(column, Qt::DescendingOrder); // no reordering
        EXPECT_EQ(Column(console, 3), (QStringList{"a", "b", "c", "d"})) << column;
    }
}

TEST(MessageConsoleTest, CopyTextOfTheSelectedRows)
{
    CConsoleController console;
    console.AppendError(CQualifiedError("First", "", ErrorSeverity::Information, "Source A"));
    console.AppendError(CQualifiedError("Second", "More", ErrorSeverity::Error, "Source B"));
    console.AppendError(CQualifiedError("Third", "x", static_cast<ErrorSeverity>(9), ""));
    QTableView& table = *console.GetTableView();
    table.sortByColumn(4, Qt::AscendingOrder);
    // Oldest first: rows 0, 1 and 2 are First, Second and Third, which the selections and expected
    // texts below rely on.
    table.sortByColumn(1, Qt::AscendingOrder);
    const QStringList times = Column(console, 1);

    // Put there so that the empty text afterwards shows that copying without a selection replaces
    // the old content.
    QApplication::clipboard()->setText("before");
    console.CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), QString()); // nothing selected

    table.selectRow(0);
    // Select without Clear adds the second row to the selection; another selectRow call could
    // replace the first.
    table.selectionModel()->select(table.model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    console.CopyToClipboard();
    // The severity is padded to 11 characters, the length of "Information", so the columns line
    // up. The first record's empty details are left out together with their separator, and no line
    // break follows the last row.
    EXPECT_EQ(QApplication::clipboard()->text(), "Information | " + times[0] + " | Source A | First\n" +
                                                     "Error       | " + times[1] +
                                                     " | Source B | Second | More");

    // The copy key on the table copies the whole selection too, not its current cell.
    table.clearSelection();
    // This record has an unknown severity, 9, and an empty source, which is left out of the line
    // like empty details.
    table.selectRow(2);
    QApplication::clipboard()->clear();
    table.setFocus();
    QTest::keySequence(&table, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "Invalid severity | " + times[2] + " | Third | x");
}

TEST(MessageConsoleTest, ClearingRemovesRowsAndWidensDetails)
{
    CConsoleController console;
    QWidget& view = *console.GetView();
    QTableView& table = *console.GetTableView();
    view.resize(1400, 300);
    view.show();
    // The layout has its real sizes only once the window is shown, and the widths below are
    // measured from them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 3; ++i)
        console.AppendError(Record("m", ErrorSeverity::Warning));

    console.ClearContent();
    EXPECT_EQ(console.GetModel()->rowCount(), 0);
    ASSERT_EQ(console.GetModel()->columnCount(), 6);
    EXPECT_EQ(console.GetModel()->headerData(5, Qt::Horizontal).toString(), "Details");
    // The width expected for Details is what is left inside the table's frame after 740 pixels.
    // The check against 250 keeps this case apart from the narrow one below, where that minimum
    // applies.
    const int remaining = table.width() - 2 * table.frameWidth() - 740;
    ASSERT_GT(remaining, 250);
    EXPECT_EQ(table.horizontalHeader()->sectionSize(5), remaining);
    EXPECT_EQ(table.columnWidth(3), 175);

    // A narrow table leaves nothing to the Details column: it keeps 250.
    table.horizontalHeader()->setStretchLastSection(false);
    // With stretching off, the header no longer sizes the last column itself, so the width read
    // below is the one ClearContent sets. At 600 pixels, nothing is left after taking off 740.
    view.resize(600, 300);
    // Lets the pending layout work reach the table before ClearContent measures it.
    QCoreApplication::processEvents();
    console.ClearContent();
    EXPECT_EQ(table.columnWidth(5), 250);

    // Rows arrive again after clearing.
    console.AppendError(Record("again", ErrorSeverity::Error));
    EXPECT_EQ(table.model()->rowCount(), 1);
}

TEST(MessageConsoleTest, NewRowsScrollIntoViewAndFitTheirHeight)
{
    CConsoleController console;
    QWidget& view = *console.GetView();
    QTableView& table = *console.GetTableView();
    view.resize(900, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    table.sortByColumn(4, Qt::AscendingOrder); // newest last, away from the top
    for (int i = 0; i < 60; ++i)
        console.AppendError(Record(QByteArray::number(1000 + i).constData(), ErrorSeverity::Information));
    // Makes 61 rows in a view 200 pixels high, so the last can be visible only if the table has
    // scrolled.
    console.AppendError(CQualifiedError("1999", "line one\nline two\nline three", ErrorSeverity::Error, ""));
    const int last = table.model()->rowCount() - 1;
    ASSERT_EQ(table.model()->index(last, 4).data().toString(), "1999");
    // Intersecting is enough: the row may be partly cut off by the edge of the viewport.
    EXPECT_TRUE(table.viewport()->rect().intersects(table.visualRect(table.model()->index(last, 4))));
    EXPECT_GT(table.rowHeight(last), table.rowHeight(0)); // three lines of details
}

TEST(MessageConsoleTest, ContextMenuRequestNamesTheController)
{
    CConsoleController console;
    CConsoleController* named = nullptr;
    QPoint at;
    QObject::connect(&console, &CConsoleController::ShowConsoleContextMenu,
                     [&](CConsoleController* controller, QPoint pos) {
                         named = controller;
                         at = pos;
                     });
    // The signal is emitted by hand, so the test needs neither a shown window nor a mouse event.
    // The position must come through unchanged.
    emit console.GetTableView()->customContextMenuRequested(QPoint(12, 34));
    EXPECT_EQ(named, &console);
    EXPECT_EQ(at, QPoint(12, 34));
    EXPECT_EQ(console.GetView()->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(console.GetTableView()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST(MessageConsoleTest, KeepsWorkingAfterOthersDestroyTheWidget)
{
    CConsoleController console;
    {
        QWidget dock;
        // A parent deletes its child widgets, so the view is destroyed with the dock at the end of
        // this block, while the controller lives on.
        console.GetView()->setParent(&dock); // the dock owns it now
    }
    // The controller must notice the deletion and return null rather than a dangling pointer.
    EXPECT_EQ(console.GetView(), nullptr);
    EXPECT_EQ(console.GetTableView(), nullptr);
    console.AppendError(Record("no view", ErrorSeverity::Warning));
    // Records are kept in the model, which outlives the view, so appending still stores a row.
    EXPECT_EQ(console.GetModel()->rowCount(), 1);
    console.CopyToClipboard();
    // Without a table there is no selection, and the copy leaves an empty clipboard as it does
    // when nothing is selected.
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    console.ClearContent();
    EXPECT_EQ(console.GetModel()->rowCount(), 0);
}
