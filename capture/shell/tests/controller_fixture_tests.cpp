// The central controller over the consumer's tree fixture, whose interface and device names and
// camera descriptions the tests script: the bandwidth test's board and channel arguments, the
// question before it, and "Save Camera XML" with plain, zipped and unreadable descriptions.
#include "controller_test_support.h"

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "app/ApplicationReporter.h"
#include "launcher/UtilityTools.h"
#include "test_description.h"
#include "tree_test_support.h"

#include <QFileDialog>
#include <QPointer>
#include <QSettings>

#include <filesystem>
#include <fstream>

using namespace capturetest;
namespace fs = std::filesystem;

namespace {

// Runs the controller against a scripted producer tree and judges it by what comes out: the
// arguments a small shell script recorded in place of the bandwidth tool, the message boxes, the
// saved files and the console's messages. The tree is scripted before the controller starts,
// because the start already enumerates it. Tests then find rows by interface identifier, select or
// connect them and call the controller's commands. A command that opens a modal dialog does not
// return until it is answered, so a timer-driven answerer must exist before the call.
const char* const kRecordingTool = "#!/bin/sh\n"
                                   "out=./record.$$\n"
                                   "for a in \"$@\"; do printf '%s ' \"$a\" >> \"$out.tmp\"; done\n"
                                   "mv \"$out.tmp\" \"$out\"\n";

// Answers the modal file dialog with the name, again on every turn until it closes, and confirms
// replacing an existing file. Records each dialog's caption once.
class FileDialogAnswerer {
public:
    explicit FileDialogAnswerer(const QString& name)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, name] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // Lets only one accept be pending or running at a time, and waits for a later tick
                // if the dialog is not on screen yet. While accept asks about replacing a file,
                // that question is the active modal widget, so the ticks reach the branch below
                // instead.
                if (accepting_ || !dialog->isVisible())
                    return;
                // Marked, not remembered by address: the next dialog may take the place of the last.
                if (!dialog->property("seen").toBool()) {
                    dialog->setProperty("seen", true);
                    captions.push_back(dialog->windowTitle());
                }
                // Queued: the replace question runs inside accept, and this timer does not fire again
                // while its own slot is still running.
                accepting_ = true;
                // With the timer as context, the call is dropped if the answerer is destroyed
                // first. The QPointer turns null if the dialog is deleted before the call runs.
                QTimer::singleShot(0, &timer_, [this, name, target = QPointer<QFileDialog>(dialog)] {
                    if (target)
                        AnswerFileDialog(target, name);
                    // Cleared even when the dialog is gone, or no later dialog would be answered.
                    // If the dialog is still open, the next tick tries again.
                    accepting_ = false;
                });
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
            }
        });
        timer_.start(20);
    }
    std::vector<QString> captions;

private:
    QTimer timer_;
    bool accepting_ = false;
};

class ControllerOverFixture : public consumer_test::TreeTest {
protected:
    void SetUp() override
    {
        consumer_test::TreeTest::SetUp();
        // The console is the judge here: records go to the application's reporter.
        g_reportError = &ReportError;
        fixture = &AddProducer("fixture-varnholt");
        fixture->Script([](fixture::Tree& t) {
            // The names separate parsed numbers from positions: the second interface carries 12
            // and its device channel 3, so neither a row index nor a single digit would pass. The
            // last pair has no digits at all, not even after its "channel#".
            fixture::TreeDevice first = consumer_test::MakeDevice("CamA");
            first.name = "Virtual Camera (Channel #1)";
            fixture::TreeDevice third = consumer_test::MakeDevice("CamC");
            third.name = "Virtual Camera (Channel #3)";
            fixture::TreeDevice plain = consumer_test::MakeDevice("CamN");
            plain.name = "Camera without channel#";
            t.interfaces = {consumer_test::MakeInterface("SXB-#2", {first}),
                            consumer_test::MakeInterface("SXB-#12", {third}),
                            consumer_test::MakeInterface("SXB", {plain})};
            t.description = consumer_test::kPlainDescription;
            t.remoteDescription = consumer_test::kDescription;
            t.interfacesChanged = t.devicesChanged = true;
        });
        fs::create_directories(tools.path());
        // The script appends each argument and a space to a .tmp file, then renames it, so a
        // finished record appears in one step. Its path is relative, so the record lands in this
        // folder only if the tool is started with it as working directory. The shell's process
        // number keeps the names of runs apart.
        std::ofstream(tools.path() / kBandwidthTestTool) << kRecordingTool;
        fs::permissions(tools.path() / kBandwidthTestTool, fs::perms::owner_all);
        app = std::make_unique<ControllerHarness>();
        // Written once the harness exists, because the harness holds the test's private settings,
        // and before Start, so that the controller starts with the tool folder already set.
        QSettings().setValue(kToolSearchPathKey, QString::fromStdString(tools.str()));
        app->Start();
        // DeviceOf walks system, interface and device rows, so it needs the full tree rather than
        // the simple one shown after the start.
        app->controller->OnTreeViewFull(true);
    }
    void TearDown() override
    {
        // The controller closes and lets go of its devices before the base class takes the fixture
        // down.
        app.reset();
        g_reportError = &ReportError;
        consumer_test::TreeTest::TearDown();
    }

    // The device row of an interface row given by its identifier.
    CGenTLItemDevice* DeviceOf(const QString& interfaceId)
    {
        QStandardItem* system = app->Model().invisibleRootItem()->child(0);
        for (int i = 0; system && i < system->rowCount(); ++i) {
            auto* iface = dynamic_cast<CGenTLItem*>(system->child(i));
            // Compares the whole identifier, so "SXB" does not match "SXB-#2".
            if (iface && iface->GetIdentifier() == interfaceId)
                return dynamic_cast<CGenTLItemDevice*>(system->child(i)->child(0));
        }
        ADD_FAILURE() << "no interface " << interfaceId.toStdString();
        return nullptr;
    }

    // Runs the bandwidth command and gives the arguments the tool received.
    std::string RunBandwidthTest()
    {
        // Records of earlier runs go first, or the wait below would end at once with the previous
        // run's arguments.
        for (const auto& entry : fs::directory_iterator(tools.path()))
            if (entry.path().filename().string().rfind("record.", 0) == 0)
                fs::remove(entry.path());
        app->controller->OnBandwidthTest();
        std::string arguments;
        // The tool is a process of its own, so its record may appear after the command returns. If
        // none comes in time, the expectation fails and the result is an empty string.
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& entry : fs::directory_iterator(tools.path())) {
                const std::string name = entry.path().filename().string();
                // An unfinished record has the same prefix: "record.41.tmp" is passed over and
                // "record.41" is read.
                if (name.rfind("record.", 0) == 0 && name.find(".tmp") == std::string::npos) {
                    arguments = vhtest::readFile(entry.path());
                    return true;
                }
            }
            return false;
        }));
        return arguments;
    }

    // The action toggles, so the device must be closed on entry. The ASSERT only leaves this
    // function; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Connect(CGenTLItemDevice* device)
    {
        app->Model().SelectItem(device);
        app->Form().actionConnect->trigger();
        ASSERT_TRUE(WaitUntil([&] { return device->IsOpen(); }));
    }

    consumer_test::FixtureCopy* fixture = nullptr;
    // The graphics settings the start-up probe reads stay private too.
    vhtest::ScopedRegistry registry;
    vhtest::ScopedTempDir tools{"kivo-tools"};
    // Held by pointer so that SetUp can create it after the tree is scripted and TearDown can
    // destroy it before the base class cleans up.
    std::unique_ptr<ControllerHarness> app;
};

} // namespace

TEST_F(ControllerOverFixture, BandwidthTestGetsTheBoardAndChannelNumbersOfTheSelection)
{
    CGenTLModel& model = app->Model();
    const struct {
        const char* what;
        std::function<void()> select;
        // Each argument is followed by a space, hence the one at the end. An interface alone gives
        // its board number and channel 0.
        std::string arguments;
    } cases[] = {
        {"device on #2, channel #1", [&] { model.SelectItem(DeviceOf("SXB-#2")); }, "-b 2 -c 1 "},
        {"its stream", [&] { model.SelectItem(DeviceOf("SXB-#2")->child(0)); }, "-b 2 -c 1 "},
        {"device on #12, channel #3", [&] { model.SelectItem(DeviceOf("SXB-#12")); }, "-b 12 -c 3 "},
        {"interface #12",
         [&] { model.SelectItem(static_cast<QStandardItem*>(DeviceOf("SXB-#12"))->parent()); },
         "-b 12 -c 0 "},
        {"no numbers", [&] { model.SelectItem(DeviceOf("SXB")); }, "-b 0 -c 0 "},
        {"nothing selected", [&] { model.SelectItem(nullptr); }, "-b 0 -c 0 "},
    };
    for (const auto& c : cases) {
        c.select();
        EXPECT_EQ(RunBandwidthTest(), c.arguments) << c.what;
    }
}

TEST_F(ControllerOverFixture, TheQuestionBeforeTheBandwidthTestClosesTheDeviceOnlyOnYes)
{
    CGenTLItemDevice* device = DeviceOf("SXB-#2");
    ASSERT_NO_FATAL_FAILURE(Connect(device));
    {
        // Scoped so that its timer is gone before the Yes answerer starts; otherwise both would
        // compete for the second box.
        BoxAnswerer no(QMessageBox::No);
        EXPECT_EQ(RunBandwidthTest(), "-b 2 -c 1 ");
        ASSERT_EQ(no.boxes.size(), 1u);
        EXPECT_EQ(no.boxes[0].title, "Starting Bandwidth Test");
        EXPECT_EQ(no.boxes[0].text,
                  "Selected Device is already opened, do you want to close it first?\nYou will "
                  "not be able to run the bandwidth test for this channel if the Device is open.");
        EXPECT_EQ(no.boxes[0].icon, QMessageBox::Question);
        EXPECT_TRUE(device->IsOpen());
    }
    BoxAnswerer yes(QMessageBox::Yes);
    // The tool runs with the same arguments after either answer; only the device's state differs.
    EXPECT_EQ(RunBandwidthTest(), "-b 2 -c 1 ");
    EXPECT_EQ(yes.boxes.size(), 1u);
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(app->Model().GetSelectedDevice(), device);
}

TEST_F(ControllerOverFixture, SaveCameraXmlWritesTheServedDescriptionPlainOrZipped)
{
    // The zipped form of the same description, as the camera's port may serve it.
    const fs::path xml = tools.path() / "Camera.xml";
    const fs::path zip = tools.path() / "Camera.zip";
    std::ofstream(xml) << consumer_test::kDescription;
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import zipfile,sys; zipfile.ZipFile(sys.argv[1],'w',"
                           "zipfile.ZIP_DEFLATED).write(sys.argv[2],'Camera.xml')\" " +
                           zip.string() + " " + xml.string())
                              .c_str()),
              0);
    const struct {
        const char* what;
        std::string file;
        // The zip is read while this table is built, so it must have been written by then.
        std::string bytes;
    } cases[] = {{"plain", "Camera.xml", consumer_test::kDescription},
                 {"zipped", "Camera.zip", vhtest::readFile(zip)}};
    for (const auto& c : cases) {
        fixture->Script([&](fixture::Tree& t) {
            t.remoteDescriptionFile = c.file;
            t.remoteDescription = c.bytes;
        });
        CGenTLItemDevice* device = DeviceOf("SXB-#2");
        ASSERT_NO_FATAL_FAILURE(Connect(device));
        const fs::path target = app->WorkFolder().path() / (std::string(c.what) + ".xml");
        {
            FileDialogAnswerer answer(QString::fromStdString(target.string()));
            app->controller->SaveCameraXml();
            EXPECT_EQ(answer.captions, (std::vector<QString>{"Save Camera XML ..."})) << c.what;
        }
        // Both forms must end as the same plain XML: the zipped one is unpacked, not copied.
        EXPECT_EQ(vhtest::readFile(target), consumer_test::kDescription) << c.what;
        // Disconnects again, since the next pass's Connect would otherwise close the device
        // instead of opening it.
        app->Form().actionConnect->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !device->IsOpen(); }));
    }
    EXPECT_FALSE(Contains(app->Messages(), "Error saving camera XML"));
}

TEST_F(ControllerOverFixture, AnUnreadableCameraDescriptionLeavesTheFileAlone)
{
    fixture->Script([](fixture::Tree& t) { t.remoteDescription = "this is no GenICam description"; });
    CGenTLItemDevice* device = DeviceOf("SXB-#2");
    ASSERT_NO_FATAL_FAILURE(Connect(device));
    const fs::path target = app->WorkFolder().path() / "operator.xml";
    // The target exists beforehand and the answerer agrees to replace it, so its survival comes
    // from the failed save and not from a refusal.
    std::ofstream(target) << "the operator's own file";
    {
        FileDialogAnswerer answer(QString::fromStdString(target.string()));
        app->controller->SaveCameraXml();
    }
    EXPECT_TRUE(Contains(app->Messages(), "Error saving camera XML"));
    EXPECT_EQ(vhtest::readFile(target), "the operator's own file");
    // No temporary file is left beside it.
    size_t files = 0;
    // Each comparison adds 0 or 1, so "operator.xml" alone gives 1 and a leftover such as
    // "operator.xml.tmp" would make it 2.
    for (const auto& entry : fs::directory_iterator(app->WorkFolder().path()))
        files += entry.path().filename().string().rfind("operator", 0) == 0;
    EXPECT_EQ(files, 1u);
}
