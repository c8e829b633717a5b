// A stream's first connect through the assembled controller, as a new user meets it over the
// system's producer on the virtual board: the board's default firmware is the one the board library
// carries, so nothing is asked; the producer's version passes the application's own gates, so the
// event table and the I/O editor are there. A board that runs older firmware is asked about once.
#include "assembled_fixture.h"

#include "About/AboutDialogModel.h"
#include "Events/EventController.h"
#include "Events/EventModel.h"

#include "DeviceW.h"
#include "ProducerGates.h"
#include "TL.h"
#include "vh_fileversion.h"

#include <QStackedWidget>

using namespace capturetest;

namespace {

// Connects the first stream as the operator does (selected, then Connect), answering any question
// with No; the questions asked.
std::vector<BoxAnswerer::Box> ConnectStream(ControllerHarness& app, CGenTLItemStream* stream)
{
    app.Model().SelectItem(stream);
    BoxAnswerer answerer(QMessageBox::No);
    app.Form().actionConnect->trigger();
    EXPECT_TRUE(WaitUntil([&] { return stream->IsOpen(); }));
    return answerer.boxes;
}

// Which of the producer gates' warnings the console shows.
std::vector<std::string> GateWarnings(const std::vector<std::string>& messages)
{
    std::vector<std::string> found;
    for (const char* gate :
         {"Events Controller not available", "I/O Controller not available", "Command Line not available"})
        if (Contains(messages, gate))
            found.emplace_back(gate);
    return found;
}

class AssembledFirstConnect : public Assembled {
protected:
    void SetUp() override { app.Start(); }
    void TearDown() override { app.Close(); }
};

TEST_F(AssembledFirstConnect, TheDefaultBoardAsksNothingAndTheEventTableAndIoEditorOpen)
{
    CGenTLItemStream* stream = FirstStream();
    ASSERT_NE(stream, nullptr);
    const std::vector<BoxAnswerer::Box> asked = ConnectStream(app, stream);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_TRUE(asked.empty()) << "first question: " << asked.front().text.toStdString();
    const std::vector<std::string> messages = app.Messages();
    EXPECT_FALSE(Contains(messages, "Board firmware does not match library version"));
    EXPECT_EQ(GateWarnings(messages), std::vector<std::string>{});

    // The producer reports its own file's version, and that version passes every gate.
    const std::shared_ptr<CTL> tl = stream->GetDevice()->GetDevice()->GetTL();
    EXPECT_TRUE(IsEventHandlingCompatible(tl->GetTLVersion(), tl->GetTLVendor())) << tl->GetStringTLVersion();
    EXPECT_TRUE(IsIoControllerCompatible(tl->GetTLVersion(), tl->GetTLVendor())) << tl->GetStringTLVersion();
    const std::optional<vhver::FileVersion> file = vhver::ReadFileVersion(std::string(PRODUCER_FILE));
    ASSERT_TRUE(file.has_value()) << "no version note in " << PRODUCER_FILE;
    EXPECT_EQ(tl->GetStringTLVersion(), file->Text());

    // The event table is built and shown on the Events page.
    CEventController* events = stream->GetEventController();
    ASSERT_NE(events, nullptr) << "no event table";
    EXPECT_EQ(app.Form().eventsStackedWidget->currentWidget(), events->GetView());
    EXPECT_GT(events->GetEventModel()->rowCount(), 0);

    // The I/O editor's command is offered as it is, and opens the editor.
    ASSERT_TRUE(app.Form().actionIOEditor->isEnabled());
    const QString title = QString::fromStdString(app.Model().GetWindowTitle(stream));
    app.Form().actionIOEditor->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title && w != &app.Window())
                return true;
        return false;
    })) << "no I/O editor";
    EXPECT_FALSE(Contains(app.Messages(), "Failed opening I/O editor"));
}

TEST_F(AssembledFirstConnect, TheApplicationCarriesTheVersionItsAboutTextNames)
{
    const std::optional<vhver::FileVersion> program = vhver::ReadFileVersion(KIVOCAPTURE_FILE);
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(CAboutDialogModel::AboutText().contains(
        QString::fromStdString("<p>KivoCapture v" + program->Text() + "\n")))
        << program->Text();
}

// A board that runs older firmware than its library carries (a setting of the virtual board).
class AssembledOlderFirmware : public Assembled {
protected:
    AssembledOlderFirmware() : Assembled({{0, "VB0000", 0x00021400u}}) {}
    void SetUp() override { app.Start(); }
    void TearDown() override { app.Close(); }
};

TEST_F(AssembledOlderFirmware, AsksWhetherToUpdateAndOpensWhenTheUserKeepsIt)
{
    CGenTLItemStream* stream = FirstStream();
    ASSERT_NE(stream, nullptr);
    const std::vector<BoxAnswerer::Box> asked = ConnectStream(app, stream);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("Board contains firmware [2.14.0] - DLL contains firmware [2.21.0]."))
        << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.endsWith("Would you like to update the firmware now?"));
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_TRUE(Contains(app.Messages(), "Board firmware does not match library version"));
}

} // namespace
