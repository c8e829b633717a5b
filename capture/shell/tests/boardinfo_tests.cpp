// The board information dialog for virtual boards configured with known serial numbers and
// firmware revisions (the judge is that configuration): rows, "Unknown" for what cannot be read,
// one row per board, the clipboard text with its indentation, the presentation and the keys.
#include "BoardInfo/BoardInfoController.h"
#include "BoardInfo/BoardInfoModel.h"
#include "BoardInfo/BoardInfoView.h"

#include "producer_fixture.h"
#include "qt_app.h"
#include "vh_own_process.h"

#include "Device.h"
#include "DeviceW.h"

#include "GenTLPort.h"
#include "StringUtility.h"
#include <GenTL.h>

#include "vh_kdriver_wire.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QTest>

using capturetest::App;
using capturetest::ProducerFixture;
using capturetest::ReportedErrors;
using capturetest::VirtualBoard;

namespace {

// One line of the model as the tests read it: the display text of column 0 and of column 1.
struct Row {
    QString label;
    QString value;
};

// Reads the direct children of one index in row order, without descending further. A parent
// without children gives an empty vector, so callers check the size before they index into the
// result.
std::vector<Row> Children(const QStandardItemModel& model, const QModelIndex& parent)
{
    std::vector<Row> rows;
    for (int r = 0; r < model.rowCount(parent); ++r)
        rows.push_back(
            {model.index(r, 0, parent).data().toString(), model.index(r, 1, parent).data().toString()});
    return rows;
}

// Finds a board's row by its label rather than its position; the first match wins. An absent row
// gives "<missing>" instead of an empty string, so a failed comparison tells a row that is gone
// from one whose value is blank.
QString Value(const QStandardItemModel& model, const QModelIndex& board, const QString& label)
{
    for (const Row& row : Children(model, board))
        if (row.label == label)
            return row.value;
    return "<missing>";
}

// Serial number and revision differ between the two boards, so a model that swapped boards or read
// one of them twice would fail the comparisons.
const std::vector<VirtualBoard> kBoards = {{0, "SXB-1001", 0x00030501u}, {1, "SXB-2002", 0x00021400u}};

} // namespace

// Compares what the model shows with the configuration the producer was given, board by board, and
// expects a fully readable system to report no error.
TEST(BoardInfo, OneRowPerBoardWithItsConfiguredSerialNumberAndRevision)
{
    App();
    ProducerFixture producer(kBoards);
    ASSERT_EQ(producer.locations.size(), 2u);
    ReportedErrors errors;
    CBoardInfoModel model(producer.locations);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 2);
    // The iterator advances together with the board number. This pairing holds because the
    // producer lists one location per board here, as the size check above requires.
    auto it = producer.locations.begin();
    for (int b = 0; b < 2; ++b, ++it) {
        SCOPED_TRACE(b);
        const QModelIndex board = model.index(b, 0);
        EXPECT_EQ(board.data().toString().toStdString(), it->intInfo.GetDisplayName());
        EXPECT_EQ(model.index(b, 1).data().toString(), "");
        const std::vector<Row> rows = Children(model, board);
        QStringList labels;
        for (const Row& row : rows)
            labels << row.label;
        // Compares the labels in order, not just as a set. The order matters to this file too:
        // other tests reach the PCI row as row 6 and the feature rows as 0 to 5.
        EXPECT_EQ(labels, (QStringList{"ZNX Library Version", "Firmware Design", "Firmware Version in FPGA",
                                       "Firmware Version in ZNX Library", "Board Properties", "Serial Number",
                                       "PCI Bus Information"}));
        EXPECT_EQ(Value(model, board, "Serial Number"),
                  QString::fromStdString(kBoards[size_t(b)].serialNumber));
        const uint32_t revision = kBoards[size_t(b)].firmwareRevision;
        // The configured revision is moved up one byte before formatting: 0x00030501 becomes
        // 0x03050100 and 0x00021400 becomes 0x02140000. The top byte is zero in both, so the shift
        // loses nothing.
        EXPECT_EQ(Value(model, board, "Firmware Version in FPGA"),
                  QString::fromStdString(VersionToString(revision << 8, true)));
        const QModelIndex pci = model.index(6, 0, board);
        const std::vector<Row> link = Children(model, pci);
        // Stops the test here if the count is wrong, since the next lines index both entries.
        ASSERT_EQ(link.size(), 2u);
        EXPECT_EQ(link[0].label, "Operating");
        EXPECT_EQ(link[1].label, "Board Capabilities");
        EXPECT_TRUE(link[0].value.startsWith("x")) << link[0].value.toStdString();
        EXPECT_TRUE(link[1].value.contains(" / Gen")) << link[1].value.toStdString();
    }
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(errors.records().empty()) << errors.records().front().ToString();
}

// Rebuilds the expected text by walking the model: boards at the margin, their rows indented by
// three spaces, and both the lines of a long value and the nested rows by six.
TEST(BoardInfo, ClipboardTextIndentsRowsAndMultiLineValues)
{
    App();
    ProducerFixture producer(kBoards);
    CBoardInfoModel model(producer.locations);
    QString expected;
    for (int b = 0; b < model.rowCount(); ++b) {
        const QModelIndex board = model.index(b, 0);
        expected += board.data().toString() + "\n";
        for (int r = 0; r < model.rowCount(board); ++r) {
            const QModelIndex label = model.index(r, 0, board);
            const QString value = model.index(r, 1, board).data().toString();
            if (value.contains('\n')) {
                expected += "   " + label.data().toString() + ": \n";
                // A value "a\nb\n" splits into "a", "b" and an empty string. Dropping that last
                // piece keeps a line of nothing but six spaces out of the expected text.
                QStringList lines = value.split('\n');
                if (lines.back().isEmpty())
                    lines.removeLast();
                for (const QString& line : lines)
                    expected += "      " + line + "\n";
            } else {
                expected += "   " + label.data().toString() + ": " + value + "\n";
            }
            // Nested rows hang under the label cell in column 0, so that index is the parent here.
            // For a row without children the loop adds nothing.
            for (int c = 0; c < model.rowCount(label); ++c)
                expected += "      " + model.index(c, 0, label).data().toString() + ": " +
                            model.index(c, 1, label).data().toString() + "\n";
        }
        expected += "\n";
    }
    EXPECT_EQ(model.ToString(), expected);
    // The expected text comes from the same model, so the comparison above cannot notice wrong
    // contents. These fixed strings tie the result to a configured serial number and to the
    // layout.
    EXPECT_TRUE(model.ToString().contains("   Serial Number: SXB-2002\n"));
    EXPECT_TRUE(model.ToString().contains("   Board Properties: \n      ")) << "several lines";
    EXPECT_TRUE(model.ToString().endsWith("\n\n"));
    EXPECT_FALSE(model.ToString().startsWith(" "));
}

TEST(BoardInfo, NoBoardsGiveNoRowsAndAnEmptyText)
{
    App();
    CBoardInfoModel model({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.ToString(), "");
}

// The first channel of the first board cannot be claimed: the board's row comes from its second
// channel, after one report.
TEST(BoardInfo, ABoardWhoseFirstDeviceCannotOpenIsBuiltFromTheNext)
{
    // Its boards differ from the other tests' ones, which a process's board library keeps.
    vhtest::inOwnProcess([&] {
        App();
        std::vector<VirtualBoard> boards = kBoards;
        // Two cameras give the first board two locations; with the second board's one that makes
        // three, while the model must still show two rows.
        boards[0].cameras = {"CameraLink", "CameraLink"};
        ProducerFixture producer(boards);
        ASSERT_EQ(producer.locations.size(), 3u);
        // Set after the fixture has listed the devices and before the model is built, so the
        // listing is complete and the failure falls into the model's own opening of the device.
        vhkd::vboard::injectFault({"vhldma0_0", vhkd::ioctl::Claim, vhkd::status::Unsuccessful, -1, 1});
        ReportedErrors errors;
        CBoardInfoModel model(producer.locations);
        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_EQ(Value(model, model.index(0, 0), "Serial Number"), "SXB-1001");
        EXPECT_EQ(Value(model, model.index(1, 0), "Serial Number"), "SXB-2002");
        ASSERT_EQ(errors.records().size(), 1u);
        EXPECT_EQ(errors.records()[0].GetMessage(), "Error retrieving board information");
    });
}

// The first board's device is held read-only elsewhere: the control open is refused and the board is
// read through the read-only device, whose features cannot be read: each shows "Unknown" and is
// reported once; the PCI rows show it without a report.
TEST(BoardInfo, UnreadableFeaturesShowUnknown)
{
    App();
    ProducerFixture producer(kBoards);
    // The handle must stay alive while the model is built, because it is what keeps the control
    // open from succeeding. It is released at the end of the test.
    std::unique_ptr<CDeviceW> held =
        CTLFactory::GetInstance()->OpenDevice(producer.locations.front(), GenTL::DEVICE_ACCESS_READONLY);
    ReportedErrors errors;
    CBoardInfoModel model(producer.locations);
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex first = model.index(0, 0);
    // In the order of the board's first six rows. The same order is used below to match each error
    // record with its feature.
    const char* features[] = {"ZNX_REV_SW",     "ZNX_STR_DESIGN_FLASH", "ZNX_REV_HW",
                              "ZNX_REV_FW_LIB", "ZNX_BOARD_PROPERTIES", "ZNX_SERIAL_NUMBER"};
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(model.index(r, 1, first).data().toString(), "Unknown") << r;
    const QModelIndex pci = model.index(6, 0, first);
    EXPECT_EQ(model.index(0, 1, pci).data().toString(), "Unknown");
    EXPECT_EQ(model.index(1, 1, pci).data().toString(), "Unknown");
    EXPECT_EQ(Value(model, model.index(1, 0), "Serial Number"), "SXB-2002") << "the other board reads";
    // Six records for six feature rows: neither the two PCI values nor the second board adds one.
    // The check also guards the indexing in the loop.
    ASSERT_EQ(errors.records().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const CQualifiedError& e = errors.records()[size_t(i)];
        EXPECT_EQ(e.GetMessage(), std::string("Failed reading '") + features[i] + "'feature");
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Error);
        // The source is the device's display name, whereas the board's row is titled with the
        // interface's.
        EXPECT_EQ(e.GetSource(), producer.locations.front().devInfo.GetDisplayName());
        EXPECT_FALSE(e.GetDetails().empty());
    }
    EXPECT_TRUE(model.ToString().contains("   Serial Number: Unknown\n"));
    EXPECT_TRUE(model.ToString().contains("      Operating: Unknown\n"));
}

TEST(BoardInfo, PresentationBoldBoardsGrayValuesTopAligned)
{
    App();
    ProducerFixture producer(kBoards);
    CBoardInfoModel model(producer.locations);
    const QModelIndex board = model.index(0, 0);
    // 75 is QFont::Bold on Qt's 0 to 99 weight scale. Both cells of the board's row carry it,
    // while the rows below supply no font and leave the choice to the view.
    EXPECT_EQ(board.data(Qt::FontRole).value<QFont>().weight(), 75);
    EXPECT_EQ(model.index(0, 1).data(Qt::FontRole).value<QFont>().weight(), 75);
    EXPECT_FALSE(model.index(0, 0, board).data(Qt::FontRole).isValid());
    EXPECT_EQ(model.index(0, 1, board).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGray));
    EXPECT_EQ(model.index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGray));
    EXPECT_FALSE(model.index(0, 0, board).data(Qt::ForegroundRole).isValid());
    // 32 is Qt::AlignTop, which keeps a label level with the first line of a value that spans
    // several.
    EXPECT_EQ(model.index(0, 0, board).data(Qt::TextAlignmentRole).toInt(), 32);
}

// Checks the dialog's fixed properties first, then shows it, because the key presses are sent to a
// visible window.
TEST(BoardInfo, DialogKeepsOpenOnEscapeAndCopiesOnTheCopyKey)
{
    App();
    ProducerFixture producer(kBoards);
    CBoardInfoView view;
    CBoardInfoController controller(producer.locations, &view);
    EXPECT_EQ(view.size(), QSize(512, 320));
    EXPECT_FALSE(view.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(view.GetTreeView()->objectName(), "treeViewBoardInfo");
    EXPECT_TRUE(view.GetTreeView()->isHeaderHidden());
    EXPECT_EQ(view.findChild<QLabel*>()->text(), "Board(s) found in the system:");
    EXPECT_EQ(view.contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(view.GetTreeView()->isExpanded(view.GetTreeView()->model()->index(0, 0)));
    EXPECT_EQ(controller.GetCopyAction()->text(), "&Copy to Clipboard");
    EXPECT_EQ(controller.GetCopyAction()->statusTip(), "Copy to Clipboard");
    EXPECT_EQ(controller.GetCopyAction()->shortcut(), QKeySequence(QKeySequence::Copy));

    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A plain QDialog rejects and hides on Escape, so the view has to handle this key itself to
    // stay open.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(view.isVisible()) << "Escape leaves the dialog open";

    // Cleared before each of the two ways to copy, so that neither comparison can pass on text
    // left over from earlier.
    QApplication::clipboard()->clear();
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), controller.GetModel()->ToString());
    QApplication::clipboard()->clear();
    controller.GetCopyAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), controller.GetModel()->ToString());
    // Rules out that the comparisons above matched only because both texts were empty.
    EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
}
