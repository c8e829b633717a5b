// Image files in the device tree: BMP and TIFF files made by ImageMagick and RAW files open as rows
// under the "Image Files" branch after the hardware; the displayed image saved equals its source as
// ImageMagick compares them; closing, selection, image sizes and the image-file filters.
#include "CDisplay.h"
#include "CoreApp/Model/DisplayableItem.h"
#include "CoreApp/Model/FileItem.h"
#include "CoreApp/Model/GenTLModel.h"
#include "CoreApp/Model/ModelItemType.h"
#include "files/ImagePersistence.h"
#include "image_files_test_support.h"
#include "reported_errors.h"
#include "system_producer_test.h"

#include <KivoApi/CImage.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using filestest::BytesOf;
using filestest::DifferingPixels;
using Varnholt::KivoApi::CImage;

// A grey ramp of w x h bytes.
std::string Ramp(uint32_t width, uint32_t height)
{
    // Byte i is (5i + i / width) mod 256. At width 64, byte 1 is 5, byte 52 wraps from 260 to 4,
    // and the second row starts at 320 + 1 = 321, stored as 65. Neighbouring pixels thus differ
    // both across and down, and a shifted or flipped picture shows in a comparison. The cast to
    // size_t keeps the product from overflowing 32 bits.
    std::string bytes(size_t(width) * height, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 5 + i / width) & 0xFF);
    return bytes;
}

// Starts each test with a tree holding just the producer's system row, and a scratch directory
// with the same ramp as PGM, BMP and TIFF. Files opened later go into a branch below that row.
class FileRows : public consumer_test::SystemProducerTest {
protected:
    void SetUp() override
    {
        SystemProducerTest::SetUp();
        // The hardware row must exist before any file is opened, because the tests rely on the
        // branch coming second.
        model_.UpdateQtModel();
        ASSERT_EQ(Root()->rowCount(), 1) << "the producer's system row";
        filestest::WritePnm(File("ramp.pgm"), 64, 48, 1, Ramp(64, 48));
        // Made by ImageMagick, read by the tree.
        ASSERT_EQ(std::system(("convert '" + File("ramp.pgm").string() + "' '" + File("ramp.bmp").string() +
                               "' && convert '" + File("ramp.pgm").string() + "' '" +
                               File("ramp.tif").string() + "'")
                                  .c_str()),
                  0);
    }

    std::filesystem::path File(const std::string& name) const { return dir_.path() / name; }
    // The same path as File, in the string type that the model's methods take.
    QString Name(const std::string& name) const { return QString::fromStdString(File(name).string()); }
    QStandardItem* Root() { return model_.invisibleRootItem(); }
    // Finds the file opened last: the branch is the last top-level row and new files are appended
    // to it. With no file open the last row is the system row, whose children are no file items,
    // so the cast gives null.
    CFileItem* LastFile()
    {
        QStandardItem* branch = Root()->child(Root()->rowCount() - 1);
        return branch ? dynamic_cast<CFileItem*>(branch->child(branch->rowCount() - 1)) : nullptr;
    }
    // Shows the row's display and waits until it has drawn the file's image.
    bool Drawn(CFileItem* file)
    {
        CDisplay* display = file->GetDisplayableItem()->GetDisplay();
        display->resize(200, 150);
        display->show();
        // qWaitFor keeps running events while it waits, which lets the display draw. It gives up
        // after 5 seconds and returns false.
        return QTest::qWaitFor([&] { return display->GetCurrentImage().IsValid(); }, 5000);
    }

    // Members are destroyed in reverse order: the tester goes before the model it watches, and the
    // model before the error collector and the directory.
    vhtest::ScopedTempDir dir_{"filerows"};
    capturetest::ReportedErrors reports_;
    CGenTLModel model_;
    // Checks the model's signals and indexes on every change and ends the program at the first
    // breach, so each test here also judges how rows are inserted and removed.
    QAbstractItemModelTester tester_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(FileRows, ImageMagickFilesAndRawFilesOpenUnderTheBranchAfterTheHardware)
{
    QSignalSpy opened(&model_, &CGenTLModel::FileOpened);
    const std::string raw = Ramp(64, 48);
    // The name carries the size and pixel format, so OpenFile can read headerless bytes without
    // asking the caller.
    filestest::WriteFile(File("frame-w_64-h_48-f_Mono8.raw"), raw);
    filestest::WriteFile(File("plain.raw"), raw);

    model_.OpenFile(Name("ramp.bmp"));
    model_.OpenFile(Name("ramp.tif"));
    model_.OpenFile(Name("frame-w_64-h_48-f_Mono8.raw"));
    // The same 3072 bytes read in another shape: 32 x 96 equals 64 x 48. The sizes checked below
    // can therefore only come from the arguments.
    model_.OpenRawFile(Name("plain.raw"), 32, 96, static_cast<int>(Varnholt::KivoApi::Mono8));
    ASSERT_EQ(opened.count(), 4);

    ASSERT_EQ(Root()->rowCount(), 2);
    EXPECT_EQ(Root()->child(0)->type(), ModelItemTypeSystem);
    QStandardItem* branch = Root()->child(1);
    EXPECT_EQ(branch->text(), "Image Files");
    EXPECT_FALSE(branch->isSelectable());
    ASSERT_EQ(branch->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        auto* file = dynamic_cast<CFileItem*>(branch->child(row));
        ASSERT_NE(file, nullptr);
        // Rows stand in the order of opening, and each signal carries the very row that was added.
        EXPECT_EQ(file, opened.at(row).at(0).value<CFileItem*>());
        EXPECT_EQ(file->type(), ModelItemTypeFile);
        EXPECT_FALSE(file->icon().isNull());
        // Holds for all four files, since the differently shaped RAW file has the same number of
        // pixels.
        EXPECT_EQ(file->GetImage()->GetWidth() * file->GetImage()->GetHeight(), 64u * 48u);
        EXPECT_NE(file->GetDisplayableItem(), nullptr);
    }
    // The RAW pixels as the files hold them (the pictures' pixels are judged by ImageMagick below).
    for (int row = 2; row < 4; ++row)
        EXPECT_TRUE(BytesOf(*dynamic_cast<CFileItem*>(branch->child(row))->GetImage()) == raw)
            << "row " << row;
    // The caller's geometry for the RAW file without one in its name.
    auto* plain = dynamic_cast<CFileItem*>(branch->child(3));
    EXPECT_EQ(plain->GetImage()->GetWidth(), 32u);
    EXPECT_EQ(plain->GetImage()->GetHeight(), 96u);
    int width = 0, height = 0;
    model_.GetImageResolution(plain, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(32, 96));

    // A rebuild keeps the files after the hardware.
    model_.UpdateQtModel();
    // The rebuild must neither drop the branch nor add a second one.
    ASSERT_EQ(Root()->rowCount(), 2);
    EXPECT_EQ(Root()->child(1)->rowCount(), 4);
}

TEST_F(FileRows, AFileThatCannotBeReadAddsNothing)
{
    // Begins with the letters of a bitmap signature, but ordinary text stands where the header
    // fields should be.
    filestest::WriteFile(File("broken.bmp"), "BM not really a bitmap");
    QSignalSpy opened(&model_, &CGenTLModel::FileOpened);
    // The exception has to reach the caller before a row, the branch or a signal comes about, for
    // a damaged file and a missing one alike.
    EXPECT_ANY_THROW(model_.OpenFile(Name("broken.bmp")));
    EXPECT_ANY_THROW(model_.OpenFile(Name("missing.tif")));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(Root()->rowCount(), 1) << "no branch without files";
}

TEST_F(FileRows, TheSavedImageEqualsItsSource)
{
    for (const char* source : {"ramp.bmp", "ramp.tif"}) {
        model_.OpenFile(Name(source));
        // On the second pass the branch already holds the first source; the newest row is the one
        // under test.
        CFileItem* file = LastFile();
        ASSERT_NE(file, nullptr);
        // Saving takes the image from the display, so the file must have been drawn first.
        ASSERT_TRUE(Drawn(file));
        model_.SelectItem(file);
        // The second source writes to the same two names again, so saving has to replace an
        // existing file.
        for (const char* target : {"saved.tif", "saved.bmp"}) {
            // Each save must report exactly once, which can be counted only from an empty list.
            reports_.clear();
            model_.SaveImage(Name(target));
            EXPECT_EQ(DifferingPixels(File(source), File(target)), 0) << source << " -> " << target;
            ASSERT_EQ(reports_.records().size(), 1u);
            const CQualifiedError& report = reports_.records().front();
            EXPECT_EQ(report.GetMessage(), "Image saved to disk.");
            EXPECT_EQ(report.GetDetails(), File(target).string());
            EXPECT_EQ(report.GetSeverity(), ErrorSeverity::Information);
            EXPECT_EQ(report.GetSource(), "") << "a file row is no stream";
        }
    }
}

// The message names the file as written: a RAW file's name carries the image's attributes, and a
// suffix that is not the format's own becomes the format's extension.
TEST_F(FileRows, TheSaveMessageNamesTheFileWritten)
{
    model_.OpenFile(Name("ramp.bmp"));
    CFileItem* file = LastFile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Drawn(file));
    model_.SelectItem(file);
    // The RAW name from the image as displayed (the bitmap is shown in colour).
    const Varnholt::KivoApi::CImagePtr shown = file->GetDisplayableItem()->GetDisplay()->GetCurrentImage();
    const std::string raw = "shot" + ImagePersistence::MakeRawFileNameSuffix(shown).toStdString() + ".raw";
    // Only the start of the name is fixed here, because the pixel format after "f_" depends on how
    // the display converted the bitmap. A result of 0 from rfind with position 0 means that the
    // text starts with this prefix.
    ASSERT_EQ(raw.rfind("shot-w_64-h_48-f_", 0), 0u) << raw;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"shot.raw", raw}, {"shot.jpeg", "shot.jpg"}, {"plain.bmp", "plain.bmp"}};
    for (const auto& [typed, written] : cases) {
        reports_.clear();
        // Typed and written names may differ: "shot.jpeg" ends up as "shot.jpg" on disk, and the
        // message must give the latter.
        model_.SaveImage(Name(typed));
        EXPECT_TRUE(std::filesystem::exists(File(written))) << written;
        ASSERT_EQ(reports_.records().size(), 1u) << typed;
        EXPECT_EQ(reports_.records().front().GetMessage(), "Image saved to disk.");
        EXPECT_EQ(reports_.records().front().GetDetails(), File(written).string()) << typed;
    }
}

TEST_F(FileRows, SavingWithoutAnImageDoesNothing)
{
    // First with nothing selected, then with the system row, which has no display. Both calls
    // return without a file or a message.
    model_.SaveImage(Name("nothing.tif"));
    model_.SelectItem(Root()->child(0));
    model_.SaveImage(Name("nothing.tif"));
    EXPECT_FALSE(std::filesystem::exists(File("nothing.tif")));
    EXPECT_TRUE(reports_.records().empty());
}

TEST_F(FileRows, SelectingAFileRowGivesItsWindows)
{
    model_.OpenFile(Name("ramp.bmp"));
    CFileItem* file = LastFile();
    QSignalSpy selected(&model_, &CGenTLModel::FileSelected);
    model_.SelectItem(file);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<CFileItem*>(), file);
    EXPECT_EQ(model_.GetSelectedFile(), file);
    EXPECT_EQ(model_.GetSelectedStream(), nullptr);
    // Holding the shared pointer keeps the windows alive while the model's answers are compared
    // with them.
    const std::shared_ptr<CDisplayableItem> windows = file->GetDisplayableItem();
    EXPECT_EQ(model_.GetSelectedDisplay(), windows->GetDisplay());
    EXPECT_EQ(model_.GetSelectedHistogramController(), windows->GetHistogramController());
    EXPECT_EQ(model_.GetSelectedLineProfileController(), windows->GetLineProfileController());
    // The display points back to its row through this property. The row is both a QObject and a
    // QStandardItem, so the cast picks the QObject part, which is what the property holds.
    EXPECT_EQ(windows->GetDisplay()->property("GUIItem").value<QObject*>(), static_cast<QObject*>(file));
    // Selecting the branch heading selects its first file.
    model_.SelectItem(Root()->child(0));
    // The selection was moved to the system row just before, so the file found below cannot be
    // left over from the first selection.
    model_.SelectIndex(model_.indexFromItem(Root()->child(1)));
    EXPECT_EQ(model_.GetSelectedFile(), file);
    // Hardware rows have no windows.
    model_.SelectItem(Root()->child(0));
    EXPECT_EQ(model_.GetSelectedFile(), nullptr);
    EXPECT_EQ(model_.GetSelectedDisplay(), nullptr);
}

TEST_F(FileRows, ClosingTwiceThrowsAndTheLastCloseTakesTheBranch)
{
    model_.OpenFile(Name("ramp.bmp"));
    model_.OpenFile(Name("ramp.tif"));
    CFileItem* first = dynamic_cast<CFileItem*>(Root()->child(1)->child(0));
    CFileItem* second = dynamic_cast<CFileItem*>(Root()->child(1)->child(1));
    // Makes the file to be closed the current row, so that the close must also clear the
    // selection.
    model_.SelectItem(second);

    // The rows go after the signal: their pointers are kept as they came.
    std::vector<CFileItem*> aboutToClose;
    QObject::connect(&model_, &CGenTLModel::FileAboutToClose, [&](CFileItem* file) {
        // Both bases of the file item have a parent(); the qualified call asks for the tree's
        // parent. Null here means that the row was already taken out when listeners hear of the
        // close.
        EXPECT_EQ(file->QStandardItem::parent(), nullptr) << "out of the tree first";
        aboutToClose.push_back(file);
    });
    QSignalSpy changed(&model_, &CGenTLModel::ModelChanged);
    model_.CloseFile(second);
    // From here on the test uses this pointer only as an address to compare or pass, never to
    // reach the row.
    EXPECT_EQ(aboutToClose, std::vector<CFileItem*>{second});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model_.GetSelectedItem(), nullptr) << "the current file row went";
    EXPECT_EQ(Root()->child(1)->rowCount(), 1);

    // Caught by hand instead of with EXPECT_THROW, so that the message and the function name can
    // be compared.
    try {
        model_.CloseFile(second);
        ADD_FAILURE() << "closing a closed file threw nothing";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Failed closing file, file is not open");
        EXPECT_STREQ(e.GetFunction(), "CGenTLModel::CloseFile");
    }
    EXPECT_THROW(model_.CloseFile(nullptr), Varnholt::InvalidParameterException);
    // Neither failed close may have raised the signal: the count still stands at the one
    // successful close.
    EXPECT_EQ(aboutToClose.size(), 1u);
    EXPECT_EQ(Root()->child(1)->rowCount(), 1) << "nothing changed";

    // With the current row outside the branch, removing the last file must leave the selection
    // alone, unlike the close of the selected file above.
    model_.SelectItem(Root()->child(0));
    model_.CloseFile(first);
    EXPECT_EQ(Root()->rowCount(), 1) << "the empty branch left the tree";
    EXPECT_NE(model_.GetSelectedItem(), nullptr) << "another current row stays";

    // A new file brings the branch back after the hardware.
    model_.OpenFile(Name("ramp.tif"));
    ASSERT_EQ(Root()->rowCount(), 2);
    EXPECT_EQ(Root()->child(1)->text(), "Image Files");
    EXPECT_EQ(Root()->child(1)->rowCount(), 1);
}

// The filters of the image-file dialogs: the preferred extension's format first.
TEST(ImageFileFilter, Table)
{
    // The preferred text is searched for the extensions and need not equal one: "tiff" contains
    // "tif" and "*.raw" contains "raw".
    struct Case {
        bool opening;
        const char* preferred;
        const char* filter;
    };
    // Opening lists every suffix of a format and frames the list with "All files" and "Any file";
    // saving offers one suffix per format and neither frame. The preferred format moves to the
    // front and the others keep their order, in the "All files" patterns too: with "jpg" they
    // begin *.jpg *.jpeg *.bmp.
    const Case cases[] = {
        {true, "bmp",
         "All files (*.bmp *.jpg *.jpeg *.raw *.tif *.tiff);;Bitmap (*.bmp);;JPEG (*.jpg *.jpeg);;RAW "
         "(*.raw);;"
         "TIFF (*.tif *.tiff);;Any file (*.*)"},
        {false, "bmp", "Bitmap (*.bmp);;JPEG (*.jpg);;RAW (*.raw);;TIFF (*.tif)"},
        {false, "tif", "TIFF (*.tif);;Bitmap (*.bmp);;JPEG (*.jpg);;RAW (*.raw)"},
        {true, "jpg",
         "All files (*.jpg *.jpeg *.bmp *.raw *.tif *.tiff);;JPEG (*.jpg *.jpeg);;Bitmap (*.bmp);;RAW "
         "(*.raw);;"
         "TIFF (*.tif *.tiff);;Any file (*.*)"},
        {false, "tiff", "TIFF (*.tif);;Bitmap (*.bmp);;JPEG (*.jpg);;RAW (*.raw)"},
        {false, "*.raw", "RAW (*.raw);;Bitmap (*.bmp);;JPEG (*.jpg);;TIFF (*.tif)"},
        // Case-sensitive, and nothing found keeps the order.
        {false, "TIF", "Bitmap (*.bmp);;JPEG (*.jpg);;RAW (*.raw);;TIFF (*.tif)"},
        {false, "", "Bitmap (*.bmp);;JPEG (*.jpg);;RAW (*.raw);;TIFF (*.tif)"},
        // The first listed format found anywhere in the text wins.
        {false, "tif or jpg", "JPEG (*.jpg);;Bitmap (*.bmp);;RAW (*.raw);;TIFF (*.tif)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGenTLModel::GetImageFileFilter(c.opening, c.preferred).toStdString(), c.filter)
            << (c.opening ? "open " : "save ") << c.preferred;
}
