// The central controller's settings and layout, the preferences and board information dialogs, and
// the close path.
#include "controller/KivoCaptureControllerImpl.h"

#include "BoardInfo/BoardInfoController.h"
#include "BoardInfo/BoardInfoView.h"
#include "Preferences/PreferencesController.h"
#include "Preferences/PreferencesView.h"

#include "SlowOperation.h"
#include "TLFactory.h"
#include "app/ApplicationReporter.h"

#include <vh_settings_read.h>
#include <vh_settings_save.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <chrono>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// The saved layout, in the working folder.
const QString kLayoutFile = QStringLiteral("DefaultSettings");

// How long a close waits for a device-list refresh and the running slow operations.
constexpr std::chrono::seconds kCloseWaitLimit{10};

std::string StoppedWaitingText(bool refreshing, int32_t operations)
{
    std::string text = "Stopped waiting for ";
    if (refreshing)
        text += "the device-list refresh";
    if (refreshing && operations > 0)
        text += " and ";
    if (operations > 0)
        text += std::to_string(operations) + (operations == 1 ? " running operation" : " running operations");
    return text + " before closing";
}

} // namespace

std::shared_ptr<QSettings> CKivoCaptureController::OpenSettings(bool layoutFile)
{
    QString refusal;
    std::shared_ptr<QSettings> settings =
        layoutFile ? vhfile::ReadSettings(kLayoutFile, &refusal) : vhfile::ReadUserSettings(&refusal);
    if (!refusal.isEmpty())
        throw std::runtime_error(refusal.toStdString());
    return settings;
}

void CKivoCaptureController::RestoreApplicationSettings(QSettings* settings)
{
    if (!settings)
        return;
    const QVariant geometry = settings->value("mainwindow/geometry");
    const QVariant state = settings->value("mainwindow/state");
    if (geometry.isValid() || state.isValid()) {
        m_d->mainWindow.restoreGeometry(geometry.toByteArray());
        m_d->mainWindow.restoreState(state.toByteArray(), 0);
    }
    const std::string text = settings->value("preferences/data").toString().toStdString();
    if (!text.empty()) {
        std::istringstream in(text);
        in >> m_d->preferences;
    }
}

void CKivoCaptureController::StoreApplicationSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->setValue("mainwindow/geometry", m_d->mainWindow.saveGeometry());
    settings->setValue("mainwindow/state", m_d->mainWindow.saveState(0));
    std::ostringstream out;
    out << m_d->preferences;
    settings->setValue("preferences/data", QString::fromStdString(out.str()));
}

void CKivoCaptureController::OnSaveLayout()
{
    RunHandler("Error saving layout", [&] {
        const QString failure = vhfile::SaveSettingsWhole(kLayoutFile, [&](QSettings& layout) {
            layout.setValue("mainwindow/geometry", m_d->mainWindow.saveGeometry());
            layout.setValue("mainwindow/state", m_d->mainWindow.saveState(0));
        });
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
    });
}

void CKivoCaptureController::StoreUserSetting(const QString& key, const QVariant& value)
{
    const QString failure = vhfile::SaveSettingsWhole(vhfile::UserSettingsFile(),
                                                      [&](QSettings& store) { store.setValue(key, value); });
    if (!failure.isEmpty())
        Report(CQualifiedError("Error storing application settings", failure.toStdString(),
                               ErrorSeverity::Warning));
}

void CKivoCaptureController::OnRestoreLayout()
{
    RunHandler("Error restoring layout", [&] {
        const std::shared_ptr<QSettings> layout = OpenSettings(true);
        m_d->mainWindow.restoreGeometry(layout->value("mainwindow/geometry").toByteArray());
        m_d->mainWindow.restoreState(layout->value("mainwindow/state").toByteArray(), 0);
    });
}

void CKivoCaptureController::OnCloseEvent(QCloseEvent* event)
{
    if (!m_d->closingDone) {
        // The settings are saved whole or not at all: a write that cannot finish (a full disk, a
        // file-size limit) leaves the earlier file, and the next start its layout. The console closes
        // with the window: the failure goes to the standard error as well, and the exit status says it.
        RunHandler("Error storing application settings", [&] {
            const QString failure =
                vhfile::SaveSettingsWhole(vhfile::UserSettingsFile(),
                                          [&](QSettings& settings) { StoreApplicationSettings(&settings); });
            if (failure.isEmpty())
                return;
            m_d->settingsLost = true;
            std::cerr << "Error storing application settings: " << failure.toStdString() << std::endl;
            throw std::runtime_error(failure.toStdString());
        });
        PrepareClose();
        m_d->closingDone = true;
    }
    if (event)
        event->accept();
}

void CKivoCaptureController::PrepareClose()
{
    CImpl& d = *m_d;
    const std::shared_ptr<CSlowOperation> slow = CSlowOperation::GetInstance();
    slow->m_abortRequested = true;
    d.autoRefreshTimer.stop();
    disconnect(&d.autoRefreshTimer, &QTimer::timeout, this, &CKivoCaptureController::OnAutoRefreshTimer);
    auto refreshing = [&] {
        std::lock_guard<std::mutex> lock(d.autoRefreshLock);
        return d.autoRefreshRunning;
    };
    // The queued end of a refresh must still arrive: the loop keeps turning while it waits. An
    // operation that never ends (a device that stopped answering) must not keep the application
    // from closing: after the bound the close goes on and says what it left running.
    const auto deadline = std::chrono::steady_clock::now() + kCloseWaitLimit;
    while (refreshing() || slow->m_operationCount > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            const CQualifiedError stopped(StoppedWaitingText(refreshing(), slow->m_operationCount), "",
                                          ErrorSeverity::Warning);
            // The console closes with the window: the text goes to the standard error as well.
            std::cerr << stopped.ToString() << std::endl;
            Report(stopped);
            QCoreApplication::processEvents();
            break;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    DetachErrorTarget();
    disconnect(&d.model, &CGenTLModel::GenTLItemAboutToClose, this,
               &CKivoCaptureController::OnGenTLItemAboutToClose);
    disconnect(&d.model, &CGenTLModel::GenTLItemClosed, this, &CKivoCaptureController::OnGenTLItemClosed);
    d.mainWindow.close();
}

void CKivoCaptureController::OnShowBoardInformation()
{
    RunHandler(
        "Error attempting to show board information", [&] { return m_d->model.GetCurrentDeviceName(); },
        [&] {
            const std::list<DeviceLocation> devices = CTLFactory::GetInstance()->GetDeviceList();
            CBoardInfoView view(&m_d->mainWindow);
            CBoardInfoController controller(devices, &view);
            view.exec();
        });
}

void CKivoCaptureController::OnOpenPreferences()
{
    RunHandler("Error editing preferences", [&] {
        // Edits reach the preferences at once; they are stored when the main window closes.
        CPreferencesController preferences("KivoCapture Preferences", m_d->preferences->GetNodeMap(),
                                           &m_d->mainWindow);
        preferences.GetView()->exec();
    });
}
