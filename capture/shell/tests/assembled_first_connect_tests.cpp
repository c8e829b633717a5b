// A stream's first connect through the assembled controller, as a new user meets it over the
// system's producer on the virtual board: the board's default firmware is the one the board library
// carries, so nothing is asked; the producer's version passes the application's own gates, so the
// event table and the I/O editor are there, and the events ticked in the table count while Live
// runs. A board that runs older firmware is asked about once.
#include "assembled_fixture.h"

#include "About/AboutDialogModel.h"
#include "AcqEngine.h"
#include "Events/EventController.h"
#include "Events/EventModel.h"

#include "DeviceW.h"
#include "ProducerGates.h"
#include "TL.h"
#include "vh_fileversion.h"

#include <QStackedWidget>

#include <atomic>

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

// Counts the images the stream's engine hands out, on the engine's thread.
struct ImageCounter : IImageObserver {
    void Update(Varnholt::KivoApi::CImagePtr) override { ++count; }
    std::atomic<int> count{0};
};

// What a new user meets who ticks events in the table and runs Live on the default board: the
// frame starts are counted as the camera sends its frames, also after Stop and Live again; line
// events at the camera's full rate are counted too, and Live stays live, its images coming.
TEST_F(AssembledFirstConnect, TickedEventsCountWhileLiveRuns)
{
    CGenTLItemStream* stream = FirstStream();
    ASSERT_NE(stream, nullptr);
    ConnectStream(app, stream);
    ASSERT_TRUE(stream->IsOpen());
    CEventController* events = stream->GetEventController();
    ASSERT_NE(events, nullptr) << "no event table";
    CEventModel* model = events->GetEventModel();
    const auto row = [&](const QString& name) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 1).data().toString().remove(QLatin1Char(' ')).endsWith(name))
                return r;
        return -1;
    };
    const auto count = [&](int r) { return model->index(r, 3).data().toULongLong(); };
    const auto tick = [&](int r) {
        ASSERT_GE(r, 0);
        model->setData(model->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        ASSERT_EQ(model->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << r;
    };
    const int frameStart = row("FrameStart");
    tick(frameStart);
    QAction* live = app.Form().actionLive;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        live->trigger();
        ASSERT_TRUE(stream->IsLive());
        EXPECT_TRUE(WaitUntil([&] { return count(frameStart) >= 20; }))
            << count(frameStart) << " frame starts";
        live->trigger(); // Stop
        ASSERT_TRUE(WaitUntil([&] { return !stream->IsLive(); }));
    }

    const int lineStart = row("LineStart"), lineEnd = row("LineEnd");
    tick(lineStart);
    tick(lineEnd);
    live->trigger();
    ASSERT_TRUE(stream->IsLive());
    ASSERT_NE(stream->GetEngine(), nullptr);
    ImageCounter images;
    stream->GetEngine()->Attach(&images);
    EXPECT_TRUE(WaitUntil([&] { return count(lineStart) >= 1000 && count(lineEnd) >= 1000; }))
        << count(lineStart) << " line starts, " << count(lineEnd) << " line ends";
    // The flood leaves the buffers coming: a good many images after as many line events.
    EXPECT_TRUE(WaitUntil([&] { return images.count >= 50; })) << images.count << " images";
    EXPECT_TRUE(stream->IsLive());
    stream->GetEngine()->Detach(&images);
    live->trigger();
    EXPECT_TRUE(WaitUntil([&] { return !stream->IsLive(); }));
    // The stop found the producer's final callback behind the line events.
    for (const std::string& message : app.Messages())
        EXPECT_EQ(message.find("final callback"), std::string::npos) << message;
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
