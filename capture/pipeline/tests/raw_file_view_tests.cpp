// The RAW-file dialog driven as the operator does (QTest): its form, the fields the shell pre-fills from
// a file's name, OK and Cancel, and the spin boxes' limit.
#include "ImagePersistence.h"
#include "RawFileView.h"

#include "PixelFormat.h"
#include "VHLExceptions.h"

#include <KivoApi/KivoPixelFormat.h>

#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace Varnholt::KivoApi;

namespace {

// As the shell's open command does: from 0, 0 and Mono8, what the name gives.
void PreFill(CRawFileView& view, const QString& name)
{
    uint32_t width = 0, height = 0;
    PixelFormat format = Mono8;
    QString base;
    // The return value is ignored because a partial parse still counts: with w_640-h_4x0-f_Mono12
    // the width 640 is kept, while height and format stay at their starting values 0 and Mono8.
    ImagePersistence::TryParseRawFileName(name, width, height, format, base);
    view.SetWidth(static_cast<int>(width));
    view.SetHeight(static_cast<int>(height));
    view.SetPixelFormat(format);
}

// Shows the dialog, presses the button and gives the result.
int Press(CRawFileView& view, QDialogButtonBox::StandardButton which)
{
    // open() returns at once, where exec() would block before the click could be sent. The click
    // is delivered before mouseClick returns, so the result can be read straight after it.
    view.open();
    QTest::mouseClick(view.buttonBox->button(which), Qt::LeftButton);
    return view.result();
}

} // namespace

// Holds the form to fixed texts, sizes and layout positions. Equal minimum and maximum sizes mean
// the operator cannot resize the dialog.
TEST(RawFileView, TheForm)
{
    CRawFileView view;
    EXPECT_EQ(view.objectName(), "RawFileForm");
    EXPECT_EQ(view.windowTitle(), "Opening RAW File");
    EXPECT_EQ(view.minimumSize(), QSize(206, 184));
    EXPECT_EQ(view.maximumSize(), QSize(206, 184));
    EXPECT_FALSE(view.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(view.label->text(), "Enter image attributes:");
    EXPECT_EQ(view.label_4->text(), "Width");
    EXPECT_EQ(view.label_3->text(), "Height");
    EXPECT_EQ(view.label_2->text(), "Pixel Format");
    int row = 0, column = 0, rows = 0, columns = 0;
    // The position comes back through the four pointers: the button box must sit in row 5, column
    // 0, one row high and two columns wide.
    view.gridLayout->getItemPosition(view.gridLayout->indexOf(view.buttonBox), &row, &column, &rows,
                                     &columns);
    EXPECT_EQ(std::make_tuple(row, column, rows, columns), std::make_tuple(5, 0, 1, 2));
    // spacerItem() gives null for a layout item that is not a spacer, so the pointer is asserted
    // before its size is read.
    QSpacerItem* spacer = view.gridLayout->itemAtPosition(1, 0)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(20, 10));
    for (QSpinBox* box : {view.Width, view.Height}) {
        EXPECT_EQ(box->minimum(), 0);
        EXPECT_EQ(box->maximum(), 999999999);
        EXPECT_EQ(box->value(), 0);
    }
    const std::vector<uint32_t> codes = Varnholt::CPixelFormat::GetSupportedFormats();
    // The counts must match before the loop, which uses the combo box's index on the list of
    // codes.
    ASSERT_EQ(view.Format->count(), static_cast<int>(codes.size()));
    for (int i = 0; i < view.Format->count(); ++i) {
        EXPECT_EQ(view.Format->itemText(i), Varnholt::CPixelFormat::GetDesc(codes[size_t(i)]));
        // The numeric code travels as the item's user data, next to the description shown, so both
        // must follow the order of GetSupportedFormats.
        EXPECT_EQ(view.Format->itemData(i, Qt::UserRole).toUInt(), codes[size_t(i)]);
        EXPECT_TRUE(view.Format->itemIcon(i).isNull());
    }
    EXPECT_EQ(view.Format->itemText(0), "Mono8");
    EXPECT_EQ(view.Format->itemText(view.Format->count() - 1), "xRGB8");
    EXPECT_EQ(view.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // A code the dialog cannot select is reported by an exception.
    EXPECT_THROW(view.SetPixelFormat(0x01100099), Varnholt::InvalidParameterException);
}

TEST(RawFileView, FieldsPreFilledFromTheName)
{
    const std::tuple<const char*, int, int, PixelFormat> cases[] = {
        {"/d/frame-w_640-h_480-f_Mono12.raw", 640, 480, Mono12},  {"/d/frame.raw", 0, 0, Mono8},
        {"/d/frame-w_640-h_4x0-f_Mono12.raw", 640, 0, Mono8},     {"/d/frame.dat", 0, 0, Mono8},
        {"/d/cam1-w_2048-h_1024-f_xRGB8.raw", 2048, 1024, xRGB8},
    };
    for (const auto& [name, width, height, format] : cases) {
        // The shell asks only for RAW files and names of no known format.
        const ImagePersistence::FileFormat fileFormat = ImagePersistence::GetFileFormat(name);
        EXPECT_TRUE(fileFormat == ImagePersistence::Raw || fileFormat == ImagePersistence::Unknown) << name;
        // A new dialog for each row keeps the fields of one name from reaching the next.
        CRawFileView view;
        PreFill(view, name);
        EXPECT_EQ(Press(view, QDialogButtonBox::Ok), QDialog::Accepted) << name;
        // The fields are read after the dialog has closed, so the getters must still give the
        // accepted values then.
        EXPECT_EQ(view.GetWidth(), width) << name;
        EXPECT_EQ(view.GetHeight(), height) << name;
        EXPECT_EQ(view.GetPixelFormat(), format) << name;
        EXPECT_EQ(view.Format->currentText(), Varnholt::CPixelFormat::GetDesc(format)) << name;
    }
}

// The dialog accepts zeros without complaint; it is the RAW load that turns them down. A caller
// must therefore be ready for this exception even after OK.
TEST(RawFileView, OkWithZerosIsRefusedByTheRawLoad)
{
    CRawFileView view;
    PreFill(view, "/d/frame.raw");
    ASSERT_EQ(Press(view, QDialogButtonBox::Ok), QDialog::Accepted);
    CImage image;
    try {
        ImagePersistence::Load("/d/frame.raw", static_cast<uint32_t>(view.GetWidth()),
                               static_cast<uint32_t>(view.GetHeight()), view.GetPixelFormat(), &image);
        ADD_FAILURE() << "a RAW file of width 0 was opened";
    } catch (const Varnholt::InvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "Image width and height cannot be null.");
    }
}

TEST(RawFileView, TypedValuesChoicesAndCancel)
{
    CRawFileView view;
    view.show();
    // Selecting the text first makes the typed digits replace the initial 0.
    view.Width->selectAll();
    QTest::keyClicks(view.Width, "1234567890");
    // The tenth digit would pass the limit and is not taken.
    EXPECT_EQ(view.GetWidth(), 123456789);
    view.Height->selectAll();
    QTest::keyClicks(view.Height, "999999999");
    // At the maximum, a step up must leave the value alone: it neither passes the limit nor wraps
    // round to 0.
    QTest::keyClick(view.Height, Qt::Key_Up);
    EXPECT_EQ(view.GetHeight(), 999999999);
    // A value set from code is clamped where a typed digit is refused: 2000000000 fits an int but
    // ends as 999999999.
    view.SetWidth(2000000000);
    EXPECT_EQ(view.GetWidth(), 999999999);
    view.Format->setCurrentIndex(view.Format->findText("BayerGB12p"));
    EXPECT_EQ(view.GetPixelFormat(), BayerGB12p);
    EXPECT_EQ(Press(view, QDialogButtonBox::Cancel), QDialog::Rejected);
}
