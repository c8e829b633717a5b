// Tests of the application-wide preferences: the compiled-in description, the readers, and the
// persistence text as the settings store keeps it.
#include "Preferences/PreferencesPort.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the preferences object by the routes its callers have: the GenApi node map, the free
// reader functions, and the stream operators that turn the settings into text and back. A typical
// case creates the object, sets an enumeration node by symbolic name, and then looks at the result
// through a reader or the stored text, so that a write by one route is confirmed by another. The
// cases share only constants and small helpers and build their own objects, so they do not depend
// on the order they run in.
constexpr const char* kMagicLine = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}";

// A missing name and a node that is not an enumeration both end in the exception, because
// dynamic_cast gives null for either. The reference points into the node map, so the preferences
// must outlive it. Assigning a string to it selects an entry by symbolic name.
GenApi::IEnumeration& Enumeration(const CPreferencesPortPtr& preferences, const char* name)
{
    auto* node = dynamic_cast<GenApi::IEnumeration*>(preferences->GetNodeMap()._GetNode(name));
    if (!node)
        throw std::runtime_error(std::string("no enumeration ") + name);
    return *node;
}

// Needs a non-empty pointer: streaming an empty one throws, as a later case checks.
std::string Stored(const CPreferencesPortPtr& preferences)
{
    std::ostringstream text;
    text << preferences;
    return text.str();
}

std::string BaudRate(const CPreferencesPortPtr& preferences)
{
    // The preset word exposes a reader that returns true without writing its output.
    std::string baud = "untouched";
    EXPECT_TRUE(GetDefaultSerialPortBaudRate(preferences, baud));
    return baud;
}

struct EntryCase {
    const char* feature;
    // The symbolic name, which is also the word written after the tab in the stored text.
    const char* entry;
    int64_t value;
    // May differ from the symbolic name in more than spacing: NotHardwareAccelerated is shown as
    // "Non-Hardware Accelerated".
    const char* displayName;
};

// The operator chooses entries by their display names; the device connection and the display take
// the symbolic names and values.
const EntryCase kEntries[] = {
    {"DefaultSerialPortBaudRate", "Baud9600", 9600, "Baud 9600"},
    {"DefaultSerialPortBaudRate", "Baud19200", 19200, "Baud 19200"},
    {"DefaultSerialPortBaudRate", "Baud38400", 38400, "Baud 38400"},
    {"DefaultSerialPortBaudRate", "Baud57600", 57600, "Baud 57600"},
    {"DefaultSerialPortBaudRate", "Baud115200", 115200, "Baud 115200"},
    {"DefaultSerialPortBaudRate", "Baud230400", 230400, "Baud 230400"},
    {"DefaultSerialPortBaudRate", "Baud460800", 460800, "Baud 460800"},
    {"DefaultSerialPortBaudRate", "Baud921600", 921600, "Baud 921600"},
    {"DisplayHwAcceleration", "Auto", 0, "Auto"},
    {"DisplayHwAcceleration", "HardwareAccelerated", 1, "Hardware Accelerated"},
    {"DisplayHwAcceleration", "NotHardwareAccelerated", 2, "Non-Hardware Accelerated"},
};

TEST(Preferences, DescriptionOffersTheEntriesAndTheirValues)
{
    auto preferences = CPreferencesPort::Create();
    for (const EntryCase& c : kEntries) {
        SCOPED_TRACE(c.entry);
        GenApi::IEnumEntry* entry = Enumeration(preferences, c.feature).GetEntryByName(c.entry);
        // Fatal, because the lines after it dereference the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetValue(), c.value);
        EXPECT_EQ(entry->GetNode()->GetDisplayName(), c.displayName);
        EXPECT_TRUE(GenApi::IsAvailable(entry));
    }
    GenICam::gcstring_vector baudRates;
    Enumeration(preferences, "DefaultSerialPortBaudRate").GetSymbolics(baudRates);
    // The loop proves only that the listed entries exist. The count, equal to the table's eight
    // baud rows, shows that there are no others.
    EXPECT_EQ(baudRates.size(), 8u);

    // Both features sit under Root, in this order, and both are stored.
    auto* root = dynamic_cast<GenApi::ICategory*>(preferences->GetNodeMap()._GetNode("Root"));
    ASSERT_NE(root, nullptr);
    GenApi::FeatureList_t features;
    root->GetFeatures(features);
    // Fatal, because the list is indexed below.
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "DefaultSerialPortBaudRate");
    EXPECT_EQ(features[1]->GetNode()->GetName(), "DisplayHwAcceleration");
    for (const char* name : {"DefaultSerialPortBaudRate", "DisplayHwAcceleration"}) {
        GenApi::INode* node = preferences->GetNodeMap()._GetNode(name);
        // GenApi persists only streamable features, so without this flag a setting would be
        // missing from the stored text.
        EXPECT_TRUE(node->IsStreamable()) << name;
        EXPECT_EQ(node->GetVisibility(), GenApi::Beginner) << name;
        EXPECT_TRUE(GenApi::IsWritable(node)) << name;
    }
    EXPECT_EQ(preferences->GetNodeMap()._GetNode("DefaultSerialPortBaudRate")->GetDisplayName(),
              "Default Serial Baud Rate");
    EXPECT_EQ(preferences->GetNodeMap()._GetNode("DisplayHwAcceleration")->GetDisplayName(), "Display Mode");
    EXPECT_EQ(preferences->GetNodeMap()._GetNode("DisplayHwAcceleration")->GetToolTip(),
              "This feature controls whether the display uses hardware acceleration or not.\n"
              "Non-accelerated display is supported by all machines whereas a graphics card and \n"
              "up to date drivers are required for hardware acceleration.");
}

TEST(Preferences, DefaultsAreBaud9600AndAutomaticDisplay)
{
    auto preferences = CPreferencesPort::Create();
    EXPECT_EQ(BaudRate(preferences), "Baud9600");
    // 0 is the value of the Auto entry in the table above.
    EXPECT_EQ(GetDisplayHwAcceleration(preferences), 0);
}

TEST(Preferences, NodeMapCopiesShareTheOneMap)
{
    auto preferences = CPreferencesPort::Create();
    // CNodeMapRef is a handle, so copying it does not copy the nodes. The write below goes through
    // the copy and is read back through the original preferences.
    GenApi::CNodeMapRef copy = preferences->GetNodeMap();
    auto* display = dynamic_cast<GenApi::IEnumeration*>(copy._GetNode("DisplayHwAcceleration"));
    ASSERT_NE(display, nullptr);
    *display = "HardwareAccelerated";
    EXPECT_EQ(GetDisplayHwAcceleration(preferences), 1);
}

TEST(Preferences, ReadersWithoutPreferencesGiveTheirDefaults)
{
    CPreferencesPortPtr none;
    std::string baud = "untouched";
    // The two readers signal missing preferences differently: this one returns false and leaves
    // the output string alone, while the display reader just returns 0, the same value as Auto.
    EXPECT_FALSE(GetDefaultSerialPortBaudRate(none, baud));
    EXPECT_EQ(baud, "untouched");
    EXPECT_EQ(GetDisplayHwAcceleration(none), 0);
    std::ostringstream text;
    EXPECT_THROW(text << none, GenICam::AccessException);
}

TEST(Preferences, StoredTextStartsWithTheMagicAndRestoresIntoFreshPreferences)
{
    auto preferences = CPreferencesPort::Create();
    // Both choices differ from the defaults, so the restored object further down cannot pass by
    // simply keeping what it was created with.
    Enumeration(preferences, "DisplayHwAcceleration") = "NotHardwareAccelerated";
    Enumeration(preferences, "DefaultSerialPortBaudRate") = "Baud115200";
    const std::string text = Stored(preferences);

    EXPECT_EQ(text.substr(0, text.find('\n')), kMagicLine);
    // The newline before and the newline after make this match a whole line, and the search does
    // not depend on the order in which the features are written.
    EXPECT_NE(text.find("\nDisplayHwAcceleration\tNotHardwareAccelerated\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDefaultSerialPortBaudRate\tBaud115200\n"), std::string::npos) << text;

    auto restored = CPreferencesPort::Create();
    std::istringstream in(text);
    in >> restored;
    EXPECT_EQ(GetDisplayHwAcceleration(restored), 2);
    EXPECT_EQ(BaudRate(restored), "Baud115200");
}

TEST(Preferences, TextWithoutTheMagicRaisesGenApisMessageAndKeepsTheDefaults)
{
    auto preferences = CPreferencesPort::Create();
    // Both lines are valid apart from the missing magic, so the defaults found at the end show
    // that neither was applied.
    std::istringstream in("DisplayHwAcceleration\tNotHardwareAccelerated\n"
                          "DefaultSerialPortBaudRate\tBaud57600\n");
    try {
        in >> preferences;
        // Reached only if the stream operator did not throw; without it the case would pass
        // silently.
        FAIL() << "a text without the magic was accepted";
    } catch (const GenICam::GenericException& e) {
        EXPECT_EQ(
            std::string(e.GetDescription()),
            "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line");
    }
    EXPECT_EQ(GetDisplayHwAcceleration(preferences), 0);
    EXPECT_EQ(BaudRate(preferences), "Baud9600");
}

TEST(Preferences, RefusedStoredValuesLeaveTheirFeatureAndLoadTheRest)
{
    // A text from another version may name entries or features this description lacks.
    auto preferences = CPreferencesPort::Create();
    // The refused lines come before the valid one, so the display value of 1 at the end proves
    // that loading carried on past them.
    std::istringstream in(std::string(kMagicLine) + "\n"
                                                    "# a comment line\n"
                                                    "DefaultSerialPortBaudRate\tBaud12345\n"
                                                    "NoSuchFeature\t7\n"
                                                    "DisplayHwAcceleration\tHardwareAccelerated\n");
    // Unlike a missing magic, a refused entry or feature does not reach the caller as an
    // exception.
    EXPECT_NO_THROW(in >> preferences);
    EXPECT_EQ(BaudRate(preferences), "Baud9600");
    EXPECT_EQ(GetDisplayHwAcceleration(preferences), 1);
}

TEST(Preferences, PortIsNeverAccessedAndReadsLeaveTheBufferAlone)
{
    auto preferences = CPreferencesPort::Create();
    // A non-zero fill, so that a Read that cleared the buffer would be noticed as well as one that
    // copied data into it.
    std::vector<uint8_t> buffer(8, 0xA5);
    preferences->Read(buffer.data(), 0, int64_t(buffer.size()));
    EXPECT_EQ(buffer, std::vector<uint8_t>(8, 0xA5));
    EXPECT_EQ(preferences->GetAccessMode(), GenApi::RW);
}

} // namespace
