// Module type texts and the "invalid_value" marking as the application style sheet paints it.
#include "common/GenTLModuleType.h"
#include "common/InvalidValueMarking.h"

#include "VHLExceptions.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

// Checks the text for each module type and the exception for numbers outside them, then checks
// that marking a line edit as invalid changes what is painted, not just the property. The painting
// test grabs the widget and compares the pixel at its centre, so it needs a running QApplication.
TEST(GenTLModuleTypeTest, TextsAndInvalidValues)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "System"}, {1, "Interface"}, {2, "Device"}, {3, "Stream"}, {4, "Remote Device"}};
    for (const auto& [value, text] : cases)
        EXPECT_STREQ(ToString(static_cast<GenTLModuleType>(value)), text) << value;

    // The values just below and just above the valid range, and the largest 32-bit one.
    for (int32_t value : {-1, 5, 0x7fffffff}) {
        try {
            ToString(static_cast<GenTLModuleType>(value));
            ADD_FAILURE() << value << " gave a text";
        } catch (const Varnholt::RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find("Internal error: invalid GenTL module type."), std::string::npos)
                << e.what();
        }
    }
}

namespace {

QRgb CentreColour(QLineEdit& edit)
{
    // Grabbing renders the widget with its current style, so a stale colour would show up here.
    const QImage picture = edit.grab().toImage();
    return picture.pixel(picture.width() / 2, picture.height() / 2);
}

} // namespace

TEST(InvalidValueMarkingTest, StyleSheetRepaintsAtOnce)
{
    QLineEdit edit;
    // The style sheet's selectors name this object, so neither rule would match without it.
    edit.setObjectName("Width");
    edit.setStyleSheet("QLineEdit#Width[invalid_value=true] { background-color: #F7A0A0; }"
                       "QLineEdit#Width[invalid_value=false] { background-color: white; }");
    edit.resize(120, 30);
    SetValueValid(&edit, true);
    EXPECT_EQ(CentreColour(edit), qRgb(255, 255, 255));
    EXPECT_FALSE(edit.property("invalid_value").toBool());

    // Without the unpolish/polish pair the property would change but the colour would not.
    SetValueValid(&edit, false);
    EXPECT_TRUE(edit.property("invalid_value").toBool());
    EXPECT_EQ(CentreColour(edit), qRgb(0xF7, 0xA0, 0xA0));

    // Clearing the mark must repaint as well, not only setting it.
    SetValueValid(&edit, true);
    EXPECT_EQ(CentreColour(edit), qRgb(255, 255, 255));

    // A null widget must be accepted; the test passes if the call returns.
    SetValueValid(nullptr, false);
}
