// What the assembled controller's tests share: the application over the system's producer on the
// virtual board, the rows of its full tree, and answering the file dialogs the controller runs.
#pragma once

#include "controller_test_support.h"
#include "first_rows.h"
#include "producer_fixture.h"

#include "CDisplay.h"
#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "vh_virtual_acquisition.h"

#include <QAction>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>

#include <initializer_list>
#include <vector>

namespace capturetest {

// Answers the next file dialogs shown while it lives, one answer each: the name is chosen and the
// dialog accepted (an empty name cancels it), again on every turn until the dialog closes. Records
// each dialog's caption, folder, filters and the text its file-name field started with.
class FileDialogAnswerer {
public:
    struct Seen {
        QString caption;
        QString directory;
        QStringList filters;
        QString name;
    };
    explicit FileDialogAnswerer(std::vector<QString> answers) : answers_(std::move(answers))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The answer is kept on the dialog, not remembered by its address: the next dialog may take
            // the place of the last.
            QVariant answer = dialog->property("answer");
            if (!answer.isValid()) {
                if (next_ >= answers_.size())
                    return;
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                seen.push_back({dialog->windowTitle(), dialog->directory().absolutePath(),
                                dialog->nameFilters(), name ? name->text() : QString("<no name field>")});
                answer = answers_[next_++];
                dialog->setProperty("answer", answer);
            }
            if (answer.toString().isEmpty())
                dialog->reject();
            else
                AnswerFileDialog(dialog, answer.toString());
        });
        timer_.start(20);
    }
    std::vector<Seen> seen;

private:
    std::vector<QString> answers_;
    size_t next_ = 0;
    QTimer timer_;
};

class Assembled : public ::testing::Test {
protected:
    // No boards given: the virtual board's default. With `mapCamera` the first board's camera is
    // known to the producer (see ProducerFixture).
    explicit Assembled(const std::vector<VirtualBoard>& boards = {}, bool mapCamera = false)
        : producer(boards, mapCamera)
    {
    }

    // The full tree's first device and its first stream (see first_rows.h).
    CGenTLItemDevice* FirstDevice()
    {
        app.controller->OnTreeViewFull(true);
        return FirstDeviceRow(app.Model().invisibleRootItem());
    }
    CGenTLItemStream* FirstStream() { return FirstStreamRow(FirstDevice()); }
    // Action texts, a null action standing for a separator.
    static std::vector<QString> Texts(std::initializer_list<QAction*> actions)
    {
        std::vector<QString> texts;
        for (QAction* a : actions)
            texts.push_back(a ? a->text() : QString("|"));
        return texts;
    }

    // The visible or hidden docks of the window whose title ends with the suffix.
    std::vector<QDockWidget*> Docks(const QString& suffix)
    {
        std::vector<QDockWidget*> docks;
        for (QDockWidget* dock : app.Window().findChildren<QDockWidget*>())
            if (dock->windowTitle().endsWith(suffix))
                docks.push_back(dock);
        return docks;
    }

    ProducerFixture producer;
    ControllerHarness app;
};

// The assembled application with the first device's first stream at hand, connected and taken Live
// as the operator does it. The camera's frames come slowly enough for a display under the
// sanitizers and fast enough for any wait.
class AssembledWithStream : public Assembled {
protected:
    explicit AssembledWithStream(bool mapCamera = false) : Assembled({}, mapCamera) {}
    void SetUp() override
    {
        vhkd::vboard::setFrameInterval(0, 0, 20000000);
        app.Start();
        ui = &app.Form();
        device = FirstDevice();
        ASSERT_NE(device, nullptr);
        stream = dynamic_cast<CGenTLItemStream*>(device->child(0));
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override
    {
        vhkd::vboard::clearFaults();
        app.Close();
        vhkd::vboard::setFrameInterval(0, 0, 1000000);
    }

    // Selected, then Connect.
    void ConnectStream()
    {
        app.Model().SelectItem(stream);
        BoxAnswerer keepFirmware(QMessageBox::No);
        ui->actionConnect->trigger();
        ASSERT_TRUE(WaitUntil([&] { return stream->IsOpen(); }));
    }
    // Live from the tool bar, until the display has drawn an image.
    void GoLive()
    {
        ui->actionLive->trigger();
        ASSERT_TRUE(stream->IsLive());
        ASSERT_TRUE(WaitUntil([&] {
            return stream->IsFirstImageSet() && Display()->GetCurrentImage().IsValid();
        })) << "no image arrived";
    }
    CDisplay* Display() { return stream->GetDisplay(); }

    Ui_kivocaptureClass* ui = nullptr;
    CGenTLItemDevice* device = nullptr;
    CGenTLItemStream* stream = nullptr;
};

} // namespace capturetest
