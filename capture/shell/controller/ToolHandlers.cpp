// The central controller's tool commands, the help command and the display warning.
#include "controller/KivoCaptureControllerImpl.h"

#include "launcher/UtilityLauncher.h"
#include "launcher/UtilityTools.h"

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"

#include <vh_settings_read.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace {

// Used twice by OnFirstDisplayCreated, for the report and for the message box, so both show the
// same words.
const char* const kGpuWarning =
    "KivoCapture has detected that your graphics card does not support 3D acceleration.Please check the "
    "GPU's capabilities and that the graphics driver is up-to-date.\nYou can continue without 3D "
    "acceleration, but the display update may be slower and full screen mode will not be available.";

// The digits right after the last '#' of the text; "0" when there are none.
QString NumberAfterLastHash(const std::string& text)
{
    // For "Board #2 port" the hash is at 6 and end moves from 7 to 8, so one character is taken
    // and the result is "2". For "Board #x" end stays at 7 and the result is "0". Only the last
    // hash counts: "A#1#" gives "0" too.
    const size_t hash = text.rfind('#');
    if (hash == std::string::npos)
        return "0";
    size_t end = hash + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end > hash + 1 ? QString::fromStdString(text.substr(hash + 1, end - hash - 1)) : QString("0");
}

void Launch(const char* tool, const QStringList& arguments = {})
{
    StartUtility(LaunchWinProcess, tool, arguments);
}

} // namespace

// Enables a tool's action only when a directory is found for that tool. The form's actions are
// shared, so the flash programming entry in the tree's context menu follows the same state.
void CKivoCaptureController::UpdateUtilityActions()
{
    Ui_kivocaptureClass& form = m_d->Form();
    const struct {
        QAction* action;
        const char* tool;
    } tools[] = {
        {form.actionBandwidthTest, kBandwidthTestTool},
        {form.actionFlashProgramming, kFlashProgrammingTool},
        {form.actionGenTL_Producer_CL_Setup, kCameraLinkSetupTool},
        {form.actionZnxSettings, kZnxSettingsTool},
        {form.actionSystemInfo, kSystemInfoTool},
        {form.actionTraceDesk, kTraceDeskTool},
    };
    for (const auto& t : tools)
        t.action->setEnabled(!FindUtilityDirectory(t.tool).isEmpty());
}

// Returns nothing to the caller: whether the user closes the device, declines, or has none open,
// the caller goes on and starts its tool. The text is added below the question to tell what
// staying open would mean.
void CKivoCaptureController::AskCloseOpenDevice(const QString& caption, const QString& text)
{
    CGenTLItemStream* stream = m_d->model.GetSelectedStream();
    CGenTLItemDevice* device = m_d->model.GetSelectedDevice();
    // Stream and device are tested separately because either may be the selected one; the question
    // is left out when neither is open.
    if (!(stream && stream->IsOpen()) && !(device && device->IsOpen()))
        return;
    QMessageBox box(QMessageBox::Question, "Starting " + caption,
                    "Selected Device is already opened, do you want to close it first?\n" + text,
                    QMessageBox::Yes | QMessageBox::No, &m_d->mainWindow);
    if (box.exec() != QMessageBox::Yes)
        return;
    // The selection is remembered before the close and set again after it, so that the caller,
    // which may read the selection next, still finds the row the user picked.
    QStandardItem* selected = m_d->model.GetSelectedItem();
    CloseImageSource();
    m_d->model.SelectItem(selected);
}

// Passes board and channel numbers to the tool, taken from the selected row after the question
// about closing has been settled.
void CKivoCaptureController::OnBandwidthTest()
{
    RunHandler("Error attempting to start Bandwidth Test", [&] {
        AskCloseOpenDevice(
            "Bandwidth Test",
            "You will not be able to run the bandwidth test for this channel if the Device is open.");
        QString board = "0";
        QString channel = "0";
        CGenTLItemStream* stream = m_d->model.GetSelectedStream();
        // As elsewhere, a selected stream stands for its device, so a stream row and its device
        // row give the same numbers.
        CGenTLItemDevice* device = stream ? stream->GetDevice() : m_d->model.GetSelectedDevice();
        if (device) {
            // The board number comes from the identifier of the device's interface, the channel
            // from the device's display name. An identifier ending in "#1" and a name ending in
            // "#3" give "-b 1 -c 3".
            board = NumberAfterLastHash(device->GetLocation().intInfo.GetId());
            channel = NumberAfterLastHash(device->GetDisplayName());
        } else if (CGenTLItem* iface = m_d->model.GetSelectedInterface()) {
            // An interface row tells the board but no channel, which stays "0". With no usable row
            // both numbers stay "0" and the tool is still started.
            board = NumberAfterLastHash(iface->GetIdentifier().toStdString());
        }
        Launch(kBandwidthTestTool, {"-b", board, "-c", channel});
    });
}

// The tool is started even when the user keeps the device open; the text passed here warns what
// that prevents.
void CKivoCaptureController::OnLaunchFlashProgramming()
{
    RunHandler("Error attempting to start Flash Programming Utility", [&] {
        AskCloseOpenDevice("Flash Programming Utility",
                           "You will not be able to reprogram the firmware for this "
                           "board until all of its Devices are closed.");
        Launch(kFlashProgrammingTool);
    });
}

void CKivoCaptureController::OnCameraLinkSetupTool()
{
    RunHandler("Error attempting to start GenTL Camera Link Configuration Tool",
               [&] { Launch(kCameraLinkSetupTool); });
}

void CKivoCaptureController::OnZnxSettings()
{
    RunHandler("Error attempting to start ZNX Settings Editor", [&] { Launch(kZnxSettingsTool); });
}

void CKivoCaptureController::OnSystemInfo()
{
    // The report runs on its own; a report that could not be written or shown is told to the user.
    RunHandler("Error attempting to start System Information Tool", [&] {
        // StartUtility expects a launcher taking file, arguments and directory. The lambda fits
        // that form and adds the title for failure messages, which is why Launch with its fixed
        // launcher is not used.
        StartUtility(
            [](const QString& file, const QStringList& arguments, const QString& directory) {
                return LaunchReportingWinProcess(file, arguments, directory,
                                                 "System Information Tool failed");
            },
            kSystemInfoTool, {});
    });
}

void CKivoCaptureController::OnTraceDesk()
{
    RunHandler("Error attempting to start Trace Desk", [&] { Launch(kTraceDeskTool); });
}

void CKivoCaptureController::OnViewHelp()
{
    // The manual sits beside the program; whatever the desktop answers is not reported.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/KivoCaptureUserManual.chm"));
}

// Warns once per run at most, and only without 3D acceleration. The report is made even if the
// user has switched the message box off.
void CKivoCaptureController::OnFirstDisplayCreated()
{
    CImpl& d = *m_d;
    if (d.gpuWarningShown || d.acceleration3D)
        return;
    // Set before the box opens: the box runs an event loop, and another display created meanwhile
    // would otherwise bring up a second warning.
    d.gpuWarningShown = true;
    Report(CQualifiedError(kGpuWarning, "", ErrorSeverity::Information));
    // A missing key counts as true, so the box appears until the user has asked not to see it.
    if (!vhfile::ReadUserSettings()->value("initialisation/prompt_2DAdapter_warning", true).toBool())
        return;
    bool ticked = false;
    {
        SavedCursor cursor;
        QMessageBox box(QMessageBox::Information, "GPU Information", kGpuWarning, QMessageBox::Ok,
                        &d.mainWindow);
        auto* check = new QCheckBox("Do not show this message again"); // the box takes it over
        box.setCheckBox(check);
        box.exec();
        // Read while the box still exists, since the box owns the check box and deletes it at the
        // end of this block.
        ticked = check->isChecked();
    }
    // The key says whether to prompt, so the tick is inverted: ticked stores false and the next
    // run skips the box. A failed write is reported by StoreUserSetting as a warning and does not
    // throw from there.
    StoreUserSetting("initialisation/prompt_2DAdapter_warning", !ticked);
}
