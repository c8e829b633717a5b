// The about dialog with QTest: the module table against /proc/self/maps (versions judged by
// readelf), refilling without duplicates, the 1024-module limit, the notice and the dialog's form.
#include "About/AboutDialogController.h"
#include "About/AboutDialogModel.h"
#include "About/AboutDialogView.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Row = std::vector<QString>; // module, version, path

// Copies the cells out as text, so that two fillings of the model can be compared with ==. The
// items are used unchecked: a row lacking one of its three cells would crash here.
std::vector<Row> Rows(const CAboutDialogModel& model)
{
    std::vector<Row> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back({model.item(r, 0)->text(), model.item(r, 1)->text(), model.item(r, 2)->text()});
    return rows;
}

// The files mapped into this process, each once, in the order of the map.
std::vector<QString> MappedFiles()
{
    std::vector<QString> files;
    std::set<QString> seen;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // Five fields (addresses, permissions, offset, device, inode) come before the path. Requiring
    // a slash leaves out anonymous memory and entries such as [heap].
    static const QRegularExpression fields(QStringLiteral("^\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+(/.*)$"));
    while (std::getline(maps, line)) {
        const QRegularExpressionMatch match = fields.match(QString::fromStdString(line));
        // A library is usually mapped in several pieces, one line each; the set lets only the
        // first through, while the vector keeps the map's order.
        if (match.hasMatch() && seen.insert(match.captured(1)).second)
            files.push_back(match.captured(1));
    }
    return files;
}

// What the table must show for the current map: the two fixed rows' folders, then the set of
// further modules (name, folder).
struct Expected {
    QString genicamFolder;
    QString qtFolder;
    QString qtFile;
    std::set<std::pair<QString, QString>> further;
};

// Sorts the mapped files by the rules the model is held to. The order of the tests matters: a
// libGenApi.so below a folder named znx also fits the last test, but belongs to the GenICam row
// and must not be counted among the further modules.
Expected FromMaps()
{
    Expected expected;
    for (const QString& file : MappedFiles()) {
        const QFileInfo info(file);
        if (file.contains("libGenApi.so", Qt::CaseInsensitive))
            expected.genicamFolder = info.absolutePath();
        else if (file.contains("libQt5Widgets.so", Qt::CaseInsensitive)) {
            expected.qtFolder = info.absolutePath();
            expected.qtFile = info.fileName();
        } else if (file.contains("znx", Qt::CaseInsensitive) || file.contains(".cti", Qt::CaseInsensitive))
            expected.further.insert({info.fileName(), info.absolutePath()});
    }
    return expected;
}

// Reads the map at the moment of the call, so the model must have been filled after the last
// dlopen. The fixed rows are compared by position, the further ones as a set, so their order is
// not checked here.
void ExpectRowsMatchMaps(const CAboutDialogModel& model)
{
    const Expected expected = FromMaps();
    const std::vector<Row> rows = Rows(model);
    // Ends only this helper, not the calling test, but keeps the indexing of rows 0 and 1 within
    // bounds.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "GenICam");
    EXPECT_EQ(rows[0][2], expected.genicamFolder);
    EXPECT_EQ(rows[1][0], "Qt");
    EXPECT_EQ(rows[1][2], expected.qtFolder);
    // Qt's version comes from its file name.
    EXPECT_TRUE(expected.qtFile.endsWith(".so." + rows[1][1])) << rows[1][1].toStdString();
    std::set<std::pair<QString, QString>> further;
    // A set alone would hide a module listed twice, so each insertion has to be a new one.
    for (size_t r = 2; r < rows.size(); ++r)
        EXPECT_TRUE(further.insert({rows[r][0], rows[r][2]}).second) << "twice: " << rows[r][0].toStdString();
    EXPECT_EQ(further, expected.further);
}

// The version note as readelf shows it: four 16-bit numbers in the file's (little-endian) order.
QString ReadelfVersion(const QString& file)
{
    QProcess readelf;
    readelf.start("readelf", {"--notes", file});
    if (!readelf.waitForFinished(30000))
        return "readelf failed";
    const QString out = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    // The search for the data starts at the owner's name, so that notes printed before it, such as
    // a build id, are not taken for the version.
    const int owner = out.indexOf("Varnholt");
    const QRegularExpression data(QStringLiteral("description data: ((?:[0-9a-f]{2} ){8})"));
    const QRegularExpressionMatch match = data.match(out, owner);
    // A file without the note gives an empty string, which differs from the text returned when
    // readelf itself fails.
    if (owner < 0 || !match.hasMatch())
        return QString();
    const QStringList bytes = match.captured(1).split(' ', Qt::SkipEmptyParts);
    QStringList parts;
    // Each number is two bytes, the low one first: "01 00 06 00 01 00 00 00" becomes 1.6.1.0. The
    // shift binds tighter than the |, so only the second byte is moved up.
    for (int i = 0; i < 8; i += 2)
        parts << QString::number(bytes[i].toUInt(nullptr, 16) | bytes[i + 1].toUInt(nullptr, 16) << 8);
    return parts.join('.');
}

// The iterator points into the vector passed in, so that vector must outlive it; compare it with
// the same vector's end() before use.
const std::vector<Row>::const_iterator FindRow(const std::vector<Row>& rows, const QString& name)
{
    return std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row[0] == name; });
}

} // namespace

// Loads a real producer library, named by the ABOUT_PRODUCER environment variable, and checks the
// table against two independent sources: the process map for names and folders, readelf for
// versions.
TEST(AboutDialogModelTest, RowsMatchTheLoadedModules)
{
    const QString producer = QString::fromLocal8Bit(qgetenv("ABOUT_PRODUCER"));
    // Must come before UpdateModules, since the table shows what is mapped at that time. RTLD_NOW
    // resolves the functions at once, so an unresolved symbol fails here with dlerror's text.
    void* handle = dlopen(QFile::encodeName(producer).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    CAboutDialogModel model;
    model.UpdateModules();
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Module");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Version");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Path");
    ExpectRowsMatchMaps(model);

    // The producer carries our version note; readelf reads the same four numbers.
    const std::vector<Row> rows = Rows(model);
    const auto row = FindRow(rows, QFileInfo(producer).fileName());
    ASSERT_NE(row, rows.end());
    EXPECT_EQ((*row)[1], ReadelfVersion(producer));
    EXPECT_EQ((*row)[1].split('.').size(), 4);
    // The map shows paths with symbolic links resolved, so the expected folder has to be the
    // canonical one.
    EXPECT_EQ((*row)[2], QFileInfo(producer).canonicalPath());
    // The GenICam run time comes with the producer: ours too.
    const QString genapi = rows[0][2] + "/libGenApi.so";
    // The folder is empty when no GenICam library is loaded; there is then no file to compare
    // with.
    if (!rows[0][2].isEmpty()) {
        EXPECT_EQ(rows[0][1], ReadelfVersion(genapi));
    }
    // Left loaded: what the producer's start-up allocated goes with the process.
}

// Fills one model three times: twice with nothing loaded in between, which must give equal rows,
// and once after a further library has been loaded, which must add exactly one.
TEST(AboutDialogModelTest, ReopeningRebuildsAndListsModulesLoadedSince)
{
    CAboutDialogModel model;
    model.UpdateModules();
    const std::vector<Row> first = Rows(model);
    model.UpdateModules();
    EXPECT_EQ(Rows(model), first);

    // A module in a folder named "ZNX" is listed though its name lacks it; without a note its
    // version is the numbers after ".so.".
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("ZNX_modules"));
    // The loader takes the copy for a module of its own, and the chosen name supplies the version
    // 4.5.6 that the row must show.
    const QString copy = dir.path() + "/ZNX_modules/libprobe.so.4.5.6";
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("ABOUT_PROBE")), copy));
    void* handle = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    model.UpdateModules();
    const std::vector<Row> second = Rows(model);
    // Exactly one more: the probe holds a single function and brings no other listed module with
    // it.
    EXPECT_EQ(second.size(), first.size() + 1);
    const auto row = FindRow(second, "libprobe.so.4.5.6");
    ASSERT_NE(row, second.end());
    EXPECT_EQ((*row)[1], "4.5.6");
    EXPECT_EQ((*row)[2], QFileInfo(copy).canonicalPath());
    ExpectRowsMatchMaps(model);
}

// Feeds path lists straight to CollectModules, so the selection is tested without loading
// anything.
TEST(AboutDialogModelTest, CollectingModulesFromPaths)
{
    using Rows = std::vector<CAboutDialogModel::ModuleRow>;
    // Joins name and path into one text per row, so a single comparison covers content and order,
    // and a failure prints readable rows.
    auto names = [](const Rows& rows) {
        QStringList list;
        for (const auto& row : rows)
            list << row.name + "=" + row.path;
        return list;
    };
    // In the second case libc fits no rule and is left out. Of the three GenApi paths the last one
    // fills the GenICam row. TL.CTI is taken for its ending and libplain.so for its folder Znx,
    // both regardless of case, and these two keep their order of input. The paths here are whole
    // file paths, not folders as in the table.
    struct Case {
        std::vector<QString> paths;
        QStringList rows;
    } const cases[] = {
        // Nothing loaded: the two fixed rows with empty paths.
        {{}, {"GenICam=", "Qt="}},
        {{"/usr/lib/libc.so.6", "/opt/a/LIBGENAPI.so", "/opt/b/libGenApi.so", "/opt/x/TL.CTI",
          "/opt/Znx/libplain.so", "/usr/lib/libQt5Widgets.so.5.15.8", "/opt/znx/libGenApi.so.2"},
         {"GenICam=/opt/znx/libGenApi.so.2", "Qt=/usr/lib/libQt5Widgets.so.5.15.8", "TL.CTI=/opt/x/TL.CTI",
          "libplain.so=/opt/Znx/libplain.so"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(CAboutDialogModel::CollectModules(c.paths)), c.rows);

    // At most 1024 modules are looked at.
    std::vector<QString> many;
    // The paths run from libm0 to libm1029. The first 1024 are kept, so the last is libm1023, and
    // with the two fixed rows the result has 1026.
    for (int i = 0; i < 1030; ++i)
        many.push_back(QStringLiteral("/opt/znx/libm%1.so").arg(i));
    const Rows rows = CAboutDialogModel::CollectModules(many);
    ASSERT_EQ(rows.size(), 2u + 1024u);
    EXPECT_EQ(rows.back().name, "libm1023.so");
}

// Covers the fallback to the file name when no version note can be read, then a file that has one.
TEST(AboutDialogModelTest, FileVersions)
{
    QTemporaryDir dir;
    const QString plain = dir.path() + "/libplain.so.7.1";
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but has no ELF header, so the version can only come from the digits after
    // ".so.".
    file.write("not an ELF file");
    file.close();
    EXPECT_EQ(GetFileVersion(plain), "7.1");
    // The name is enough even when the file cannot be opened.
    EXPECT_EQ(GetFileVersion(dir.path() + "/missing.so.3"), "3");
    EXPECT_EQ(GetFileVersion(dir.path() + "/libnone.so"), "");
    // One part that is no number rejects the whole version; it is not cut down to "1".
    EXPECT_EQ(GetFileVersion(dir.path() + "/libodd.so.1.x"), "");
    EXPECT_EQ(GetFileVersion(QString()), "");
    const QString producer = QString::fromLocal8Bit(qgetenv("ABOUT_PRODUCER"));
    EXPECT_EQ(GetFileVersion(producer), ReadelfVersion(producer));
}

// Pins the notice's wording and the settings of the dialog's form. The parent is declared before
// the controller and is therefore destroyed after it, the reverse of the order tried in the last
// test.
TEST(AboutDialogTest, NoticeAndForm)
{
    const QString text = CAboutDialogModel::AboutText();
    EXPECT_TRUE(text.startsWith("<!DOCTYPE html>\n<html>\n<head>\n<style>\np{color: rgb(255,255,255)}\n"));
    EXPECT_TRUE(text.contains("<p>KivoCapture v1.6.1.0\n<br>"));
    EXPECT_TRUE(text.contains("style=\"font-size:8pt; font-weight:600; color:#ccc;\""));
    EXPECT_TRUE(text.contains("href=\"https://www.varnholt.example\">www.varnholt.example</a>"));
    EXPECT_TRUE(text.endsWith("</body>\n</html>\n"));

    QWidget parent;
    CAboutDialogController controller(&parent);
    CAboutDialogView& view = *controller.GetView();
    EXPECT_EQ(view.windowTitle(), "About KivoCapture");
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    EXPECT_EQ(view.minimumSize(), QSize(763, 533));
    EXPECT_EQ(view.maximumSize(), QSize(763, 533));
    EXPECT_FALSE(view.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(view.parentWidget(), &parent);
    EXPECT_TRUE(view.GetDescriptionText()->openExternalLinks());
    EXPECT_TRUE(view.GetDescriptionText()->toPlainText().contains("KivoCapture v1.6.1.0"));
    EXPECT_EQ(view.GetTableView()->model(), controller.GetModel());
    // Found by object name, so renaming the label in the form breaks this test; the same holds for
    // "buttonBox" below.
    auto* splash = view.findChild<QLabel*>("label");
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->pixmap(Qt::ReturnByValue).isNull());
}

// Shows the same dialog twice and expects equal rows, so a refill that appended to the old rows
// would fail.
TEST(AboutDialogTest, EachShowingRefillsTheTable)
{
    QWidget parent;
    CAboutDialogController controller(&parent);
    auto closeSoon = [&] {
        // A zero timer fires only when an event loop runs, so it is armed before ShowDialog and
        // the click arrives while the dialog is open. It fires once, which is why each showing
        // needs its own call.
        QTimer::singleShot(0, [&] {
            auto* box = controller.GetView()->findChild<QDialogButtonBox*>("buttonBox");
            box->button(QDialogButtonBox::Ok)->click();
        });
    };
    closeSoon();
    controller.ShowDialog();
    const std::vector<Row> first = Rows(*controller.GetModel());
    ASSERT_GE(first.size(), 2u);
    EXPECT_FALSE(controller.GetView()->isVisible());
    closeSoon();
    controller.ShowDialog();
    EXPECT_EQ(Rows(*controller.GetModel()), first);
}

// Deleting the parent also deletes its child, the view, while the controller lives on. The
// controller must then report no view instead of a dangling pointer, and its own destructor, run
// at the end of the test, must not delete the view again.
TEST(AboutDialogTest, ParentWidgetMayTakeTheDialogFirst)
{
    auto parent = std::make_unique<QWidget>();
    CAboutDialogController controller(parent.get());
    parent.reset();
    EXPECT_EQ(controller.GetView(), nullptr);
    controller.ShowDialog(); // nothing to show, no crash
}
