// The register console with QTest: what the text area shows in which order, the help and clear
// commands, the history keys, the byte limit, attachment; reads and writes judged by the fixture's
// register spaces.
#include "CommandLine/CommandLineController.h"
#include "CommandLine/CommandLineHelp.h"
#include "rows_test_support.h"

#include <QTest>

using namespace rows_test;

namespace {

// Each test types into a real console widget and judges the outcome twice: by the text in the
// output, and by the bytes and commands that the simulated camera and grabber recorded in spaces.
class ConsoleTest : public RowsTest {
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        spaces = std::make_shared<fixture::RegisterSpaces>();
        copy = &Producer({CxpDevice("CXP0", spaces)});
        row = &OpenRow(*copy, "CXP0");
        console = Console(row->GetCommandLineView());
        // A fatal assertion in SetUp keeps the test body from running, so Type and Key can use
        // console.input without a null check.
        ASSERT_NE(console.output, nullptr);
        ASSERT_NE(console.input, nullptr);
    }

    // Types the line into the input and presses Enter.
    void Type(const QString& line, Qt::Key enter = Qt::Key_Return)
    {
        // Keys go through Qt's event handling, so a disabled input ignores them; setting the text
        // directly would bypass that.
        QTest::keyClicks(console.input, line);
        QTest::keyClick(console.input, enter);
    }
    void Key(Qt::Key key) { QTest::keyClick(console.input, key); }

    // Shared with the simulated device, so bytes put here by a test are what a typed read finds,
    // and typed writes can be looked up here.
    std::shared_ptr<fixture::RegisterSpaces> spaces;
    FixtureCopy* copy = nullptr;
    CGenTLItemDevice* row = nullptr;
    Console console{nullptr};
};

} // namespace

TEST_F(ConsoleTest, TheWorkedExampleShowsEchoResultAndPrompt)
{
    // The camera's integers are big-endian: 00 00 01 2C is 0x12C, or 1 * 256 + 44 = 300.
    spaces->Put(spaces->camera, 0x1A0, {0x00, 0x00, 0x01, 0x2C});
    EXPECT_TRUE(console.output->isEnabled());
    EXPECT_EQ(console.input->placeholderText(), ">");
    Type("r 0x1A0 -u");
    EXPECT_EQ(console.Text(), "> r 0x1A0 -u\n"
                              "Read unsigned int (4 bytes) from the camera at address 0x1A0:\n"
                              "0x0000012C (300)\n"
                              ">\n");
    EXPECT_EQ(console.input->text(), "");
    const auto commands = spaces->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].letter, uint32_t{'R'});
    EXPECT_EQ(commands[0].address, 0x1A0u);
    EXPECT_EQ(commands[0].length, 4u);
}

TEST_F(ConsoleTest, WritesReachTheRegisterSpaces)
{
    Type("w 0x20C0 -b 9 -s \"User ID\"");
    // The seven characters are padded with zeros to the nine bytes given by -b; the tenth byte
    // lies just past the write and must still be 0.
    EXPECT_EQ(spaces->Get(spaces->camera, 0x20C0, 10), Bytes({'U', 's', 'e', 'r', ' ', 'I', 'D', 0, 0, 0}));
    Type("s 0x10 -u 0x12345678");
    // The frame grabber's registers are little-endian, so the lowest byte 0x78 comes first, unlike
    // the camera's values in this test.
    EXPECT_EQ(spaces->Get(spaces->grabber, 0x10, 4), Bytes({0x78, 0x56, 0x34, 0x12}));
    Type("g 0x10");
    EXPECT_TRUE(
        console.Text().endsWith("from the frame grabber at address 0x10:\n0x12345678 (305419896)\n>\n"));
    Type("w 0x30 -a 1,2,3");
    // Without -b the length follows from the data: three list elements make three bytes.
    EXPECT_EQ(spaces->Get(spaces->camera, 0x30, 3), Bytes({1, 2, 3}));
    // Addresses from 0x80000000 on reach the producer as they are.
    Type("w 0x80000000 -u 7");
    EXPECT_EQ(spaces->Get(spaces->camera, 0x80000000, 4), Bytes({0, 0, 0, 7}));
    // The address is read as hexadecimal without a 0x prefix too. Its four bytes end exactly at
    // 0xFFFFFFFF, the last 32-bit address.
    Type("w FFFFFFFC -u 0xA5");
    EXPECT_EQ(spaces->Get(spaces->camera, 0xFFFFFFFC, 4), Bytes({0, 0, 0, 0xA5}));
    EXPECT_EQ(spaces->Commands().back().address, 0xFFFFFFFCu);
    EXPECT_TRUE(
        console.Text().contains("Unsigned int (4 bytes) written to the camera at address 0x80000000:\n"
                                "0x00000007 (7)\n>"))
        << console.Text().toStdString();
    // A string read back shows its characters and its bytes.
    Type("r 0x20C0 -b 7 -s");
    EXPECT_TRUE(console.Text().endsWith("> r 0x20C0 -b 7 -s\n"
                                        "Read string (7 bytes) from the camera at address 0x20C0:\n"
                                        "User ID\n"
                                        "55 73 65 72 20 49 44 \n"
                                        ">\n"))
        << console.Text().toStdString();
}

TEST_F(ConsoleTest, AReadShowsWhatTheCommandFetchedNotWhatGenApiCached)
{
    Type("w 0x40 -a AB");
    // The byte is changed directly in the camera's memory, past GenApi. A read answered from a
    // cache, or one repeating the AB of the write before, would not show CD.
    spaces->Put(spaces->camera, 0x50, {0xCD});
    Type("r 0x50 -b 1");
    EXPECT_TRUE(
        console.Text().endsWith("Read byte array (1 byte) from the camera at address 0x50:\nCD \n>\n"))
        << console.Text().toStdString();
}

TEST_F(ConsoleTest, CameraBytesArePlainTextNeverMarkup)
{
    spaces->Put(spaces->camera, 0x60, {'<', 'b', '>', 'x', '<', '/', 'b', '>'});
    Type("r 0x60 -b 8 -s");
    // If the output took the bytes as HTML, the tags would vanish from its text and leave a bare
    // x. The typed line below checks the same for the echo.
    EXPECT_TRUE(console.Text().contains("\n<b>x</b>\n3C 62 3E 78 3C 2F 62 3E \n"))
        << console.Text().toStdString();
    Type("<i>not a command</i>");
    EXPECT_TRUE(console.Text().endsWith("> <i>not a command</i>\nInvalid command.\n>\n"));
}

TEST_F(ConsoleTest, HelpAndClearWithTheirAliases)
{
    const QString help = QString::fromStdString(CommandLineHelpText());
    for (const char* alias : {"help", "-H", "h", "--help", "HELP"}) {
        SCOPED_TRACE(alias);
        // Emptying the output removes the waiting prompt and the previous help, so the whole text
        // can be compared exactly.
        console.output->clear();
        Type(alias);
        EXPECT_EQ(console.Text(), QString("> ") + alias + "\n" + help + "\n>\n");
    }
    for (const char* alias : {"clear", "cls", "CLEAR"}) {
        SCOPED_TRACE(alias);
        // Gives each alias something to clear. The three reads of this loop are also the three
        // commands counted at the end.
        Type("r 0 -u");
        Type(alias);
        EXPECT_EQ(console.Text(), ">\n");
    }
    EXPECT_TRUE(spaces->Commands().size() == 3u) << "help and clear reach no register";
}

TEST_F(ConsoleTest, ParseErrorsAndEmptyLines)
{
    Type("x");
    EXPECT_EQ(console.Text(), "> x\nInvalid command.\n>\n");
    console.output->clear();
    Type("");
    // An empty line is echoed, but brings neither an error message nor a new prompt.
    EXPECT_EQ(console.Text(), "> \n");
    // An empty line is no history entry: Up still finds x.
    Key(Qt::Key_Up);
    EXPECT_EQ(console.input->text(), "x");
    EXPECT_TRUE(spaces->Commands().empty());
}

TEST_F(ConsoleTest, TheHistoryKeysWalkTheLastTenCommands)
{
    Type("a");
    Type("b", Qt::Key_Enter);
    Type("a");
    // Presses the key the given number of times and joins what the input shows after each press.
    // Clearing the input afterwards leaves the history position alone, so the next walk continues
    // from there.
    auto walk = [&](Qt::Key key, int times) {
        QStringList seen;
        for (int i = 0; i < times; ++i) {
            Key(key);
            seen << console.input->text();
        }
        console.input->clear();
        return seen.join(',');
    };
    // The history is a, b, a, since a repeat is dropped just when it equals the newest entry. Up
    // goes from the newest to the oldest and stays there on the fourth press.
    EXPECT_EQ(walk(Qt::Key_Up, 4), "a,b,a,a");
    EXPECT_EQ(walk(Qt::Key_Down, 3), "b,a,a");
    // The newest entry again adds nothing and leaves the position where Down left it.
    Type("a");
    // Down had stopped on the newest a, so the first Up already moves on to b; after a really new
    // entry it would show that entry first.
    EXPECT_EQ(walk(Qt::Key_Up, 4), "b,a,a,a");
    // Eleven commands, c0 to c10, overflow the ten places: c0 and everything older drop out, and
    // the eleventh Up stays on c1.
    for (int i = 0; i <= 10; ++i)
        Type(QString("c%1").arg(i));
    EXPECT_EQ(walk(Qt::Key_Up, 11), "c10,c9,c8,c7,c6,c5,c4,c3,c2,c1,c1");
    // Down from a fresh command shows the newest first and stays there.
    Type("d");
    EXPECT_EQ(walk(Qt::Key_Down, 2), "d,d");
}

TEST_F(ConsoleTest, TheLimitIsTheProducersLargestAccess)
{
    Type("r 0 -b 1025 -a");
    EXPECT_EQ(console.Text(),
              "> r 0 -b 1025 -a\n"
              "Invalid command: number of bytes specified (1025) is greater than the limit (1024).\n>\n");
    EXPECT_TRUE(spaces->Commands().empty()) << "nothing reached the device";
    // 0x3FF is 1023, the last byte of a 1024-byte read from 0. Finding 5A at the end of the output
    // shows that the full length arrived.
    spaces->Put(spaces->camera, 0x3FF, {0x5A});
    Type("r 0 -b 1024 -a");
    ASSERT_EQ(spaces->Commands().size(), 1u);
    EXPECT_EQ(spaces->Commands()[0].length, 1024u);
    EXPECT_TRUE(console.Text().contains("Read byte array (1024 bytes) from the camera at address 0x0:\n"));
    EXPECT_TRUE(console.Text().endsWith("00 5A \n>\n"));
    // Data typed without "-b" are held to the same limit.
    Type("w 0 -a " + QString(2050, 'F'));
    // Two hex digits make a byte, so 2050 digits are 1025 bytes, one over the limit.
    EXPECT_TRUE(console.Text().endsWith(
        "Invalid command: number of bytes specified (1025) is greater than the limit (1024).\n>\n"));
    EXPECT_EQ(spaces->Commands().size(), 1u);
}

TEST_F(ConsoleTest, ASecondAttachmentNeitherDoublesNorShrinks)
{
    CCommandLineController controller;
    Console second(controller.GetView());
    ASSERT_NE(second.input, nullptr);
    // Nothing can be typed before a device is attached.
    EXPECT_FALSE(second.output->isEnabled());
    EXPECT_FALSE(second.input->isEnabled());
    QTest::keyClicks(second.input, "r 0 -u");
    EXPECT_EQ(second.input->text(), "");
    EXPECT_EQ(second.input->placeholderText(), "");

    controller.AttachDevice(true, row);
    // The same device is attached twice on purpose: a second signal connection would print the
    // result twice or send the command twice, which the exact text and the command count below
    // would reveal.
    controller.AttachDevice(true, row);
    EXPECT_TRUE(second.input->isEnabled());
    spaces->Put(spaces->camera, 0x8, {0, 0, 0, 9});
    QTest::keyClicks(second.input, "r 8");
    QTest::keyClick(second.input, Qt::Key_Return);
    EXPECT_EQ(second.Text(),
              "> r 8\nRead unsigned int (4 bytes) from the camera at address 0x8:\n0x00000009 (9)\n>\n");
    EXPECT_EQ(spaces->Commands().size(), 1u);

    // Another device (whose largest access is 16 bytes) takes the results; the limit stays 1024.
    auto small = std::make_shared<fixture::RegisterSpaces>();
    copy->Script([&](fixture::Tree& t) {
        t.interfaces[0].devices.push_back(
            CxpDevice("CXP1", small, DescriptionWith("<Max>1024</Max>", "<Max>16</Max>")));
        t.devicesChanged = true;
    });
    // The scripted CXP1 has to be picked up by a device list update before its row can be opened.
    CTLFactory::GetInstance()->UpdateDeviceList();
    CGenTLItemDevice& other = OpenRow(*copy, "CXP1", false);
    controller.AttachDevice(true, &other);
    second.output->clear();
    QTest::keyClicks(second.input, "r 0 -b 20 -a");
    QTest::keyClick(second.input, Qt::Key_Return);
    // Twenty bytes pass the console's limit of 1024 but exceed this device's 16, so the error
    // comes from executing the command and not from the parser's check.
    EXPECT_TRUE(second.Text().startsWith("> r 0 -b 20 -a\nFailed executing command: "))
        << second.Text().toStdString();
    EXPECT_FALSE(second.Text().contains("limit")) << "the buffer did not shrink to 16";
    second.output->clear();
    QTest::keyClicks(second.input, "r 0 -b 16 -a");
    QTest::keyClick(second.input, Qt::Key_Return);
    EXPECT_EQ(small->Commands().size(), 1u);
    // Still the single "r 8" from before: commands typed after the switch go to the new device
    // alone.
    EXPECT_EQ(spaces->Commands().size(), 1u);
    // The first device's results no longer reach this console.
    emit row->report("stray");
    EXPECT_FALSE(second.Text().contains("stray"));
    // Detaching disables the console.
    controller.AttachDevice(false, &other);
    EXPECT_FALSE(second.input->isEnabled());
    EXPECT_FALSE(second.output->isEnabled());
}

TEST_F(ConsoleTest, TheViewMayBeDestroyedBeforeItsController)
{
    auto controller = std::make_unique<CCommandLineController>();
    controller->AttachDevice(true, row);
    // Deletes the widget from outside. The controller must notice, return null from GetView and
    // tolerate output and commands without a view.
    delete controller->GetView();
    EXPECT_EQ(controller->GetView(), nullptr);
    controller->PrintToOutputView("after");
    controller->SetCommand();
    // Destroyed explicitly within the test, as this is where a second delete of the view would
    // show.
    controller.reset();
}
