// Editors leaving by focus, driven as the user drives them: Tab and a click on a field outside the
// tree. The window must be the active one, so the program has a display of its own.
#include "editor_cases.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace featuretest;

namespace {

// An editor commits when focus leaves it for another widget (Tab, Shift+Tab, a click outside the
// tree or on another row, the window closed), as Qt's own delegates do; Escape drops the edit;
// focus moving inside the editor (to its unit selector) commits nothing yet.
TEST(FeatureEditorFocus, AnEditCommitsWhenFocusLeavesTheEditor)
{
    const Case cases[] = {
        {"Gain", 0x00, Double(0.5), Action::TypeThenTab, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenClickAway, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenEscape, "0.75", {}},
        {"Wide", 0x18, Int64(0), Action::TypeThenTab, "42", Int64(42)},
        {"Wide", 0x18, Int64(0), Action::TypeThenClickAway, "42", Int64(42)},
        {"Wide", 0x18, Int64(0), Action::TypeThenEscape, "42", {}},
        {"Address", 0x20, Int32(0xBEEF), Action::TypeThenClickAway, "0x1B", Int32(0x1B)},
        {"ExposureUs", 0x10, Int64(1500), Action::TypeThenClickAway, "2000", Int64(2000)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenBacktab, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenClickRow, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenCloseWindow, "0.75", Double(0.75)},
        {"Gain", 0x00, Double(0.5), Action::TypeThenCloseWindow, "1e", {}},
        {"Wide", 0x18, Int64(0), Action::TypeThenBacktab, "42", Int64(42)},
        {"Wide", 0x18, Int64(0), Action::TypeThenClickRow, "42", Int64(42)},
        {"Wide", 0x18, Int64(0), Action::TypeThenCloseWindow, "42", Int64(42)},
        {"ExposureUs", 0x10, Int64(1500), Action::TypeThenClickRow, "-", {}},
        {"Name", 0x30, Text16("camera"), Action::TypeThenCloseWindow, "lens", Text16("lens")},
        // An emptied field left by focus writes nothing either.
        {"Gain", 0x00, Double(1000), Action::ClearThenTab, nullptr, {}},
        {"Wide", 0x18, Int64(-123), Action::ClearThenTab, nullptr, {}},
        {"Address", 0x20, Int32(0xBEEF), Action::ClearThenTab, nullptr, {}},
        {"ExposureUs", 0x10, Int64(1500), Action::ClearThenTab, nullptr, {}},
    };
    for (const Case& c : cases)
        RunCase(c);
    // Typed in the user's locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    RunCase({"Gain", 0x00, Double(0.5), Action::TypeThenClickAway, "2,5", Double(2.5), true});
    RunCase({"Wide", 0x18, Int64(0), Action::TypeThenTab, "1.000", Int64(1000), true});
    RunCase({"Wide", 0x18, Int64(0), Action::TypeThenTab, "-42", Int64(-42), true});
    RunCase({"Gain", 0x00, Double(0.5), Action::TypeThenTab, "-1.234,5e1", Double(-12345), true});
    RunCase({"Wide", 0x18, Int64(0), Action::TypeThenClickAway, "99999999999999999999", Int64(INT64_MAX), true});
    RunCase({"Address", 0x20, Int32(0), Action::TypeThenTab, "2A", Int32(0x2A), true});
    QLocale::setDefault(before);
}

} // namespace
