// The device tree's GenTL rows: names, icons, tool tips, lookup, opening and closing, the register
// console a device gets, and the texts its register commands report, judged by the fixture's
// register spaces.
#include "CoreApp/Model/GenTLItemInterface.h"
#include "CoreApp/Model/GenTLItemSystem.h"
#include "CoreApp/Model/ModelItemType.h"
#include "TL.h"
#include "rows_test_support.h"

#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QStandardItemModel>

using namespace rows_test;
using namespace std::string_literals;

namespace {

// Builds a location in memory for rows that are checked without being opened. The identifier is
// fixed at "DEV0", so a test can vary the display name and still look the row up by the same key.
// Passing `{}` for the streams gives a device without a stream, which has its own icon.
DeviceLocation Location(const std::string& deviceName, std::vector<std::string> streams = {"Stream0"})
{
    return DeviceLocation(TLInfo(L"/opt/gentl/producer.cti"), IntInfo("IF0", "Board IF0", 0),
                          DevInfo("DEV0", deviceName, 0), streams);
}

// The icon drawn as the picture at the resource path: the row shows our own picture.
bool ShowsPicture(const QVariant& decoration, const char* resource)
{
    // Both images are converted to one pixel format because QImage's comparison takes images of
    // different formats as unequal, even when they look the same.
    const QImage expected =
        QImage(QString(":/kivocapture/") + resource).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The icon is asked for at 32 x 32 while the resource keeps its own size, so a match also
    // needs the picture to be 32 x 32. A resource of another size fails the comparison whatever it
    // shows.
    const QImage shown = decoration.value<QIcon>().pixmap(32, 32).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    // QImage gives a null image for a resource that can't be loaded, and two null images compare
    // equal. Without the null check, a picture missing from the resources would count as shown.
    return !expected.isNull() && expected == shown;
}

} // namespace

// The short text ends before the first " Channel #", so "A Channel #1 B Channel #2" becomes "A"
// and not "A Channel #1 B". A name without that part stays whole, and so does "Unknown Device
// Channel #2", although it has one.
TEST(DeviceRows, DeviceNamesAreCutForTheSimpleTree)
{
    const struct {
        const char* name;
        const char* shortName;
    } rows[] = {
        {"Camera X Channel #2", "Camera X"},
        {"Unknown Device Channel #2", "Unknown Device Channel #2"},
        {"Camera X", "Camera X"},
        {"A Channel #1 B Channel #2", "A"},
        {"Kamera \xC3\x9C Channel #1", "Kamera \xC3\x9C"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CGenTLItemDevice device(Location(r.name));
        // Names go in as UTF-8 bytes, so the expected texts are decoded with fromUtf8 as well. The
        // last table row checks that a character of more than one byte survives both the
        // conversion and the cut.
        EXPECT_EQ(device.text(), QString::fromUtf8(r.name));
        device.SetShortText(true);
        EXPECT_EQ(device.text(), QString::fromUtf8(r.shortName));
        // Switching back must bring the whole name back, so the row may shorten only what it shows
        // and has to keep the full name.
        device.SetShortText(false);
        EXPECT_EQ(device.text(), QString::fromUtf8(r.name));
    }
    // Only device rows are cut.
    CGenTLItemInterface iface(TLInfo(L"/p.cti"), IntInfo("IF0", "Board Channel #1", 0));
    // The interface name contains " Channel #1" on purpose: the device rule would turn it into
    // "Board" if it were applied here.
    iface.SetShortText(true);
    EXPECT_EQ(iface.text(), "Board Channel #1");
}

TEST(DeviceRows, TypesIconsAndToolTips)
{
    CGenTLItemSystem system(TLInfo(L"/opt/gentl/producer.cti"));
    CGenTLItemInterface iface(TLInfo(L"/opt/gentl/producer.cti"), IntInfo("IF0", "Board IF0", 0));
    CGenTLItemDevice device(Location("Camera Channel #1"));
    // Differs from the row above in having no streams, which is what selects the other camera icon
    // further down.
    CGenTLItemDevice streamless(Location("Camera Channel #2", {}));

    EXPECT_EQ(system.type(), 1001);
    EXPECT_EQ(iface.type(), 1002);
    EXPECT_EQ(device.type(), ModelItemTypeDevice);
    // The number is checked beside the constant, so renumbering the item types fails here even if
    // the constant and the row change together.
    EXPECT_EQ(device.type(), 1003);
    EXPECT_EQ(system.GetIdentifier(), "/opt/gentl/producer.cti");
    EXPECT_EQ(iface.GetIdentifier(), "IF0");
    EXPECT_EQ(device.GetIdentifier(), "DEV0");
    EXPECT_EQ(system.data(Qt::ToolTipRole).toString(), "/opt/gentl/producer.cti");
    EXPECT_EQ(iface.data(Qt::ToolTipRole).toString(), "/opt/gentl/producer.cti | Board IF0");
    // Each level's tool tip extends its parent's: the producer path, then the interface's display
    // name, then the device's, joined by " | ". Identifiers such as "IF0" and "DEV0" don't appear
    // in it.
    EXPECT_EQ(device.data(Qt::ToolTipRole).toString(),
              "/opt/gentl/producer.cti | Board IF0 | Camera Channel #1");
    EXPECT_EQ(system.GetDisplayableItem(), nullptr);

    EXPECT_TRUE(ShowsPicture(system.data(Qt::DecorationRole), "kc_File-cti"));
    EXPECT_TRUE(ShowsPicture(iface.data(Qt::DecorationRole), "kc_FG-Green"));
    EXPECT_TRUE(ShowsPicture(device.data(Qt::DecorationRole), "kc_Camera"));
    EXPECT_TRUE(ShowsPicture(streamless.data(Qt::DecorationRole), "kc_CameraWithoutStream"));
    // The counterpart of the checks above: it shows that the two camera pictures differ and that
    // the comparison can tell them apart.
    EXPECT_FALSE(ShowsPicture(device.data(Qt::DecorationRole), "kc_CameraWithoutStream"));

    // The firmware check's warning: new icon, one more tool-tip line, and views are told.
    QStandardItemModel model;
    // Allocated with new because the model takes ownership in appendRow and deletes the row
    // itself. The row has to be in a model at all, since a QStandardItem outside one has no model
    // to emit dataChanged.
    auto* owned = new CGenTLItemInterface(TLInfo(L"/p.cti"), IntInfo("IF1", "Board IF1", 0));
    model.appendRow(owned);
    // Created after appendRow, so it counts just what AddWarning causes. The icon and the tool tip
    // both change, yet views are to be told once.
    QSignalSpy changed(&model, &QStandardItemModel::dataChanged);
    owned->AddWarning(QIcon(":/kivocapture/kc_FG-Warning"), "Firmware mismatch");
    EXPECT_TRUE(ShowsPicture(owned->data(Qt::DecorationRole), "kc_FG-Warning"));
    EXPECT_EQ(owned->data(Qt::ToolTipRole).toString(), "/p.cti | Board IF1\nFirmware mismatch");
    EXPECT_EQ(changed.count(), 1);
    // The warning and the mismatch flag are independent: AddWarning leaves the flag alone, and a
    // caller that wants both has to set both.
    EXPECT_FALSE(owned->HasFirmwareMismatch());
    owned->SetFirmwareMismatch(true);
    EXPECT_TRUE(owned->HasFirmwareMismatch());
}

TEST(DeviceRows, FindChildLooksAtTheFirstColumnOfDirectChildren)
{
    QStandardItemModel model;
    auto* system = new CGenTLItemSystem(TLInfo(L"/p.cti"));
    model.appendRow(system);
    // A plain item whose text equals the identifier being looked for, placed before the real row.
    // FindChild has to pass over it and go on to the GenTL row, which it matches by identifier:
    // the interface's display name is "Board".
    auto* plain = new QStandardItem("IF0");
    auto* iface = new CGenTLItemInterface(TLInfo(L"/p.cti"), IntInfo("IF0", "Board", 0));
    auto* side = new CGenTLItemInterface(TLInfo(L"/p.cti"), IntInfo("IF9", "Side", 0));
    system->appendRow(plain);
    // Puts both interfaces in one model row: `iface` in column 0, where it can be found, and
    // `side` in column 1, where it can't.
    system->appendRow({iface, side});
    iface->appendRow(new CGenTLItemDevice(Location("Camera")));
    EXPECT_EQ(CGenTLItem::FindChild(system, "IF0"), iface);
    EXPECT_EQ(CGenTLItem::FindChild(system, "IF9"), nullptr) << "second column";
    EXPECT_EQ(CGenTLItem::FindChild(system, "DEV0"), nullptr) << "grandchild";
    EXPECT_EQ(CGenTLItem::FindChild(iface, "DEV0")->type(), 1003);
    EXPECT_EQ(CGenTLItem::FindChild(nullptr, "IF0"), nullptr);
}

TEST_F(RowsTest, CloseEmitsOnceAroundReleasingTheDevice)
{
    auto spaces = std::make_shared<fixture::RegisterSpaces>();
    FixtureCopy& copy = Producer({CxpDevice("CXP0", spaces)});
    CGenTLItemDevice& row = OpenRow(copy, "CXP0");
    ASSERT_TRUE(row.IsOpen());
    ASSERT_NE(row.GetCommandLineView(), nullptr);
    QStringList order;
    // Each handler writes down the row's state at the moment of its signal. Listeners to the first
    // signal can still use the open device; by the second, the device and the console are both
    // gone.
    QObject::connect(&row, &CGenTLItem::ItemAboutToBeClosed, [&](CGenTLItem* item) {
        order << QString("about %1").arg(static_cast<CGenTLItemDevice*>(item)->IsOpen());
    });
    QObject::connect(&row, &CGenTLItem::ItemClosed, [&](CGenTLItem* item) {
        order << QString("closed %1 %2")
                     .arg(static_cast<CGenTLItemDevice*>(item)->IsOpen())
                     .arg(row.GetCommandLineView() != nullptr);
    });
    row.Close();
    // The second call finds the row closed and must emit nothing. A repeated signal would lengthen
    // the joined text past "about 1, closed 0 0".
    row.Close();
    EXPECT_EQ(order.join(", "), "about 1, closed 0 0");
    EXPECT_FALSE(row.IsOpen());
    EXPECT_EQ(row.GetDevice(), nullptr);
    EXPECT_EQ(copy.tree->Live(fixture::kTreeDevice), 0) << "the device module was closed";

    // A row that was never opened has nothing to release, so closing it doesn't announce anything
    // either.
    CGenTLItemDevice never(LocationOf(copy, "CXP0"));
    QSignalSpy about(&never, &CGenTLItem::ItemAboutToBeClosed);
    never.Close();
    EXPECT_EQ(about.count(), 0);
}

TEST_F(RowsTest, OnlyCoaXPressDevicesOfACompatibleProducerGetAConsole)
{
    auto spaces = std::make_shared<fixture::RegisterSpaces>();
    // Has the same register features as the CoaXPress device but keeps the transport type that
    // MakeDevice gives it. The console therefore depends on the device's type, not on which
    // features its description offers.
    fixture::TreeDevice custom = consumer_test::MakeDevice("OTHER");
    custom.description = fixture::kRegisterAccessDescription;
    FixtureCopy& copy = Producer({CxpDevice("CXP0", spaces), custom});
    CGenTLItemDevice& cxp = OpenRow(copy, "CXP0");
    EXPECT_TRUE(cxp.IsCoaXPressDevice());
    ASSERT_NE(cxp.GetCommandLineView(), nullptr);
    EXPECT_EQ(cxp.GetCommandLineView()->objectName(), "CommandLineForm");
    EXPECT_EQ(cxp.GetMaxRegisterDataLength(), 1024);
    CGenTLItemDevice& other = OpenRow(copy, "OTHER");
    EXPECT_FALSE(other.IsCoaXPressDevice());
    EXPECT_EQ(other.GetCommandLineView(), nullptr);
    // A device of another type goes without a console silently. The warning is kept for CoaXPress
    // devices whose producer doesn't qualify.
    EXPECT_TRUE(consumer_test::Reports::Instance().Take().empty());
    EXPECT_FALSE(CGenTLItemDevice(LocationOf(copy, "CXP0")).IsCoaXPressDevice()) << "closed";

    // Vendor and version gate the console; each opening warns once.
    const struct {
        const char* version;
        const char* vendor;
    } producers[] = {{"1.3.1.ff", "Varnholt"}, {"1.3.2.0", "Varnholt GmbH"}, {"2.0", "Varnholt"}};
    for (const auto& p : producers) {
        SCOPED_TRACE(p.version + std::string(" ") + p.vendor);
        copy.Script([&](fixture::Tree& t) {
            t.version = p.version;
            t.vendor = p.vendor;
        });
        // Destroys the earlier rows, and with them their hold on the device, before it is opened
        // again with control access. The references `cxp` and `other` dangle from here on and must
        // not be used in the loop.
        rows.clear();
        CGenTLItemDevice& row = OpenRow(copy, "CXP0");
        EXPECT_TRUE(row.IsOpen());
        EXPECT_EQ(row.GetCommandLineView(), nullptr);
        const auto reports = consumer_test::Reports::Instance().Take();
        // Exactly one report per round also shows that nothing is left over from the round before.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].GetMessage(), "Command Line not available");
        EXPECT_EQ(reports[0].GetDetails(),
                  "v" + std::string(p.version) +
                      " of the GenTL Producer is not compatible with KivoCapture's Command "
                      "Line. Use v1.3.2.0 or higher.");
        EXPECT_EQ(reports[0].GetSeverity(), ErrorSeverity::Warning);
        EXPECT_EQ(reports[0].GetSource(), "CXP Camera CXP0 Channel #1");
    }
}

namespace {

// One register command with the state before and after it. The letters R and W read and write the
// camera, G and S the frame grabber; the type letter U, A or S picks how the bytes are shown. The
// camera's integers are most significant byte first: 00 00 01 2C is 0x12C, or 300.
struct CommandRow {
    const char* command;
    const char* type;
    uint64_t address;
    uint64_t count;
    Bytes buffer;       // the buffer before the command (at least four bytes)
    Bytes camera;       // the camera's bytes at the address before the command
    std::string report; // the one text reported
    // Its size is also the number of bytes read back, so an empty list checks nothing in that
    // space. The same holds for the frame grabber's list.
    Bytes cameraAfter;  // the camera's bytes at the address afterwards
    Bytes grabberAfter; // the frame grabber's
};

} // namespace

// The table rows share one pair of register spaces and run in order. The "G" read at 0x40 expects
// the bytes that the "S" row before it wrote, so these two can't be swapped or separated by
// another write there.
TEST_F(RowsTest, RegisterCommandsReportTheirOutcome)
{
    auto spaces = std::make_shared<fixture::RegisterSpaces>();
    FixtureCopy& copy = Producer({CxpDevice("CXP0", spaces)});
    CGenTLItemDevice& row = OpenRow(copy, "CXP0", false);
    // clang-format off
    const std::vector<CommandRow> table = {
        {"R", "U", 0x1A0, 4, {0, 0, 0, 0}, {0x00, 0x00, 0x01, 0x2C},
         "Read unsigned int (4 bytes) from the camera at address 0x1A0:\n0x0000012C (300)",
         {0x00, 0x00, 0x01, 0x2C}, {}},
        // Below four bytes an unsigned integer still shows the buffer's first four.
        {"R", "U", 0x1A0, 1, {0, 0xAA, 0xBB, 0xCC}, {0x12},
         "Read unsigned int (1 byte) from the camera at address 0x1A0:\n0x12AABBCC (313179084)",
         {0x12}, {}},
        {"G", "A", 0x10, 3, {0, 0, 0, 0}, {},
         "Read byte array (3 bytes) from the frame grabber at address 0x10:\n00 00 00 ",
         {}, {0, 0, 0}},
        {"W", "A", 0x20, 1, {0xAB, 0, 0, 0}, {0x11},
         "Byte array (1 byte) written to the camera at address 0x20:\nAB ",
         {0xAB}, {}},
        {"R", "S", 0x30, 3, {0, 0, 0, 0}, {'H', 'i', '!'},
         "Read string (3 bytes) from the camera at address 0x30:\nHi!\n48 69 21 ",
         {'H', 'i', '!'}, {}},
        {"W", "S", 0x30, 4, {'a', 'b', 0, 0}, {},
         "String (4 bytes) written to the camera at address 0x30:\nab\0\0\n61 62 00 00 "s,
         {'a', 'b', 0, 0}, {}},
        // The frame grabber's values are least significant byte first, as the language stores them.
        {"S", "U", 0x40, 4, {0x78, 0x56, 0x34, 0x12}, {},
         "Unsigned int (4 bytes) written to the frame grabber at address 0x40:\n0x12345678 (305419896)",
         {}, {0x78, 0x56, 0x34, 0x12}},
        {"G", "U", 0x40, 4, {0, 0, 0, 0}, {},
         "Read unsigned int (4 bytes) from the frame grabber at address 0x40:\n0x12345678 (305419896)",
         {}, {0x78, 0x56, 0x34, 0x12}},
        {"R", "U", 0x80000000, 4, {0, 0, 0, 0}, {0, 0, 0, 5},
         "Read unsigned int (4 bytes) from the camera at address 0x80000000:\n0x00000005 (5)",
         {0, 0, 0, 5}, {}},
        // An unknown letter moves no byte, names the frame grabber and gets no prefix.
        {"X", "A", 0x50, 2, {0x5A, 0xA5, 0, 0}, {0x77, 0x77},
         "(2 bytes) the frame grabber at address 0x50:\n5A A5 ",
         {0x77, 0x77}, {0, 0}},
    };
    // clang-format on
    for (const CommandRow& r : table) {
        SCOPED_TRACE(std::string(r.command) + r.type + " " + std::to_string(r.count));
        spaces->Put(spaces->camera, r.address, r.camera);
        Bytes buffer = r.buffer;
        // Padding with zeros to 16 bytes keeps the buffer longer than any count in the table and
        // than the four bytes an unsigned integer shows.
        buffer.resize(16, 0);
        uint64_t address = r.address, count = r.count;
        QSignalSpy report(&row, &CGenTLItemDevice::report);
        row.ExecuteRegisterCommand(r.command, &address, buffer.data(), &count, r.type);
        ASSERT_EQ(report.count(), 1);
        // The length is passed explicitly because the report of a written string contains zero
        // bytes, at which a conversion from a plain C string would stop.
        EXPECT_EQ(report.at(0).at(0).toString(), QString::fromLatin1(r.report.data(), int(r.report.size())));
        EXPECT_EQ(spaces->Get(spaces->camera, r.address, r.cameraAfter.size()), r.cameraAfter);
        EXPECT_EQ(spaces->Get(spaces->grabber, r.address, r.grabberAfter.size()), r.grabberAfter);
        // Checks what reached the producer, apart from the text: the letter, address and length of
        // the latest command. The unknown letter "X" is expected here too, so it is handed on and
        // not dropped by the row.
        const fixture::RegisterCommand last = spaces->Commands().back();
        EXPECT_EQ(last.letter, uint32_t(r.command[0]));
        EXPECT_EQ(last.address, uint32_t(r.address));
        EXPECT_EQ(last.length, uint32_t(r.count));
    }
}

// The access address and length are features the feature browser shows: a command, read or write,
// accesses the register it names and leaves both as the operator set them.
TEST_F(RowsTest, RegisterCommandsLeaveTheOperatorsAddressAndLength)
{
    auto spaces = std::make_shared<fixture::RegisterSpaces>();
    FixtureCopy& copy = Producer({CxpDevice("CXP0", spaces)});
    CGenTLItemDevice& row = OpenRow(copy, "CXP0", false);
    GenApi::CNodeMapRef map = row.GetDevice()->GetDeviceNodemap();
    GenApi::CIntegerPtr address = map._GetNode("ZNX_Register_Address");
    GenApi::CIntegerPtr length = map._GetNode("ZNX_Register_Data_Length");
    // 0x1234 and 8 differ from the 0x1A0 and 2 used by the commands, so a value left behind by a
    // command would show up.
    address->SetValue(0x1234);
    length->SetValue(8);
    spaces->Put(spaces->camera, 0x1A0, {1, 2, 3, 4});
    for (const char* command : {"R", "W", "G", "S"}) {
        unsigned char buffer[16] = {9, 9};
        uint64_t at = 0x1A0, count = 2;
        row.ExecuteRegisterCommand(command, &at, buffer, &count, "A");
        // The command must really have run with its own address and length. Without these two
        // checks, a command that ignored its arguments would pass the ones that follow.
        EXPECT_EQ(spaces->Commands().back().address, 0x1A0u) << command;
        EXPECT_EQ(spaces->Commands().back().length, 2u) << command;
        EXPECT_EQ(address->GetValue(), 0x1234) << command;
        EXPECT_EQ(length->GetValue(), 8) << command;
    }
}

TEST_F(RowsTest, RegisterCommandsRefuseBeforeTheyAccessAnything)
{
    auto spaces = std::make_shared<fixture::RegisterSpaces>();
    FixtureCopy& copy = Producer({CxpDevice("CXP0", spaces)});
    CGenTLItemDevice& row = OpenRow(copy, "CXP0", false);
    unsigned char buffer[8] = {};
    // Runs one command with a spy of its own and returns the text reported. With no report or
    // several, it returns their number instead, so a failed comparison prints what happened.
    auto run = [&](CGenTLItemDevice& device, const char* command, unsigned char* data, uint64_t count) {
        QSignalSpy report(&device, &CGenTLItemDevice::report);
        uint64_t address = 0x100;
        device.ExecuteRegisterCommand(command, &address, data, &count, "A");
        return report.count() == 1 ? report.at(0).at(0).toString().toStdString()
                                   : std::string("reports: ") + std::to_string(report.count());
    };
    CGenTLItemDevice closed(LocationOf(copy, "CXP0"));
    EXPECT_EQ(run(closed, "R", buffer, 4), "Device is not open.");
    EXPECT_EQ(run(row, "R", nullptr, 4), "Invalid command buffer.");
    EXPECT_EQ(run(row, "", buffer, 4), "Invalid command.");
    EXPECT_EQ(run(row, "R", buffer, 0), "Invalid command size specified.");
    // More than the producer's largest access: GenApi refuses the length, nothing runs.
    std::vector<unsigned char> large(2048);
    // Only the start is compared, as rfind with position 0 matches nowhere else; the rest of the
    // text comes from GenApi. The buffer holds 2048 bytes, so the length of 2000 is refused for
    // exceeding the 1024 limit and not for overrunning the buffer.
    EXPECT_EQ(run(row, "R", large.data(), 2000).rfind("Failed executing command: ", 0), 0u);
    EXPECT_TRUE(spaces->Commands().empty());
}

// Each variant spoils one of the four features a command needs, by renaming it or, in one case,
// making it unavailable. Both must give the same message naming that feature. If a replacement
// text no longer matches, DescriptionWith returns the description unchanged, and the variant then
// fails because its command succeeds.
TEST_F(RowsTest, AMissingRegisterFeatureFailsTheCommand)
{
    const std::string unavailable = "<pIsAvailable>Zero</pIsAvailable>";
    const struct {
        std::string description;
        const char* feature;
    } variants[] = {
        {DescriptionWith("<IntReg Name=\"ZNX_Register_Address\">", "<IntReg Name=\"Renamed_Address\">"),
         "ZNX_Register_Address"},
        {DescriptionWith("<IntReg Name=\"ZNX_Register_Address\"><Visibility>Invisible</Visibility>",
                         "<IntReg Name=\"ZNX_Register_Address\"><Visibility>Invisible</Visibility>" +
                             unavailable),
         "ZNX_Register_Address"},
        {DescriptionWith("<Integer Name=\"ZNX_Register_Data_Length\">", "<Integer Name=\"Renamed_Length\">"),
         "ZNX_Register_Data_Length"},
        {DescriptionWith("<IntReg Name=\"ZNX_Register_Command\">", "<IntReg Name=\"Renamed_Command\">"),
         "ZNX_Register_Command"},
        {DescriptionWith("<Register Name=\"ZNX_Register_Data_Array\">", "<Register Name=\"Renamed_Array\">"),
         "ZNX_Register_Data_Array"},
    };
    std::vector<fixture::TreeDevice> devices;
    std::vector<std::shared_ptr<fixture::RegisterSpaces>> spaces;
    for (size_t i = 0; i < std::size(variants); ++i) {
        // Every variant gets its own register spaces, so the checks for an empty command list and
        // untouched bytes concern that variant alone.
        spaces.push_back(std::make_shared<fixture::RegisterSpaces>());
        std::string description = variants[i].description;
        // The unavailable variant needs the node its availability names.
        const size_t port = description.find("<Port Name=\"Device\"/>");
        // Goes into every variant, though just one refers to it. If the port line isn't found,
        // insert throws std::out_of_range, so a changed description can't go unnoticed.
        description.insert(port, "<Integer Name=\"Zero\"><Value>0</Value></Integer>\n");
        devices.push_back(CxpDevice("CXP" + std::to_string(i), spaces.back(), description));
    }
    FixtureCopy& copy = Producer(devices);
    for (size_t i = 0; i < std::size(variants); ++i) {
        SCOPED_TRACE(variants[i].description.size());
        CGenTLItemDevice& row = OpenRow(copy, "CXP" + std::to_string(i), false);
        QSignalSpy report(&row, &CGenTLItemDevice::report);
        unsigned char buffer[4] = {1, 2, 3, 4};
        uint64_t address = 0x10, count = 4;
        row.ExecuteRegisterCommand("W", &address, buffer, &count, "U");
        ASSERT_EQ(report.count(), 1);
        EXPECT_EQ(report.at(0).at(0).toString().toStdString(),
                  std::string("Failed executing command: Failed to retrieve \"") + variants[i].feature +
                      "\" feature.");
        EXPECT_TRUE(spaces[i]->Commands().empty()) << "the command ran with old settings";
        // The write would have put 1, 2, 3, 4 at this address; four zeros mean that the camera's
        // registers were left alone.
        EXPECT_EQ(spaces[i]->Get(spaces[i]->camera, 0x10, 4), Bytes(4, 0));
    }
}

TEST_F(RowsTest, IntegerFeaturesAreSetWhenTheyExist)
{
    auto spaces = std::make_shared<fixture::RegisterSpaces>();
    FixtureCopy& copy = Producer({CxpDevice("CXP0", spaces)});
    CGenTLItemDevice& row = OpenRow(copy, "CXP0", false);
    row.SetIntegerFeature("ZNX_Register_Address", 0x1234);
    // A name the device doesn't have is ignored: an exception here would fail the test, as this
    // call is outside the try block.
    row.SetIntegerFeature("NoSuchFeature", 1);
    GenApi::CIntegerPtr address = row.GetDevice()->GetDeviceNodemap()._GetNode("ZNX_Register_Address");
    EXPECT_EQ(address->GetValue(), 0x1234);
    try {
        row.SetIntegerFeature("ZNX_Register_Data_Length", 5000);
        // FAIL returns from the test, so when nothing is thrown the test ends here as failed. The
        // value 5000 is above the 1024 bytes a single access may have, and that has to surface as
        // a CQualifiedError of severity Error, not as GenApi's own exception type.
        FAIL() << "beyond the maximum";
    } catch (const CQualifiedError& e) {
        EXPECT_FALSE(e.GetMessage().empty());
        EXPECT_EQ(e.GetSeverity(), ErrorSeverity::Error);
    }
}
