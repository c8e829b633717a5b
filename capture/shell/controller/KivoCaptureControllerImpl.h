// The central controller's private part: everything the controller owns, in construction order,
// and the failure handling every handler shares.
#pragma once

#include "controller/KivoCaptureController.h"
#include "controller/TreeModel.h"
#include "controller/Zoom.h"

#include "Console/ConsoleController.h"
#include "CoreApp/Model/GenTLModel.h"
#include "Preferences/PreferencesPort.h"
#include "window/kivocapture.h"

#include "ReportError.h"

#include <QCursor>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class CAboutDialogController;
class CStrixonIoController;

class CKivoCaptureController::CImpl {
public:
    explicit CImpl(CKivoCaptureController* owner);
    ~CImpl();

    Ui_kivocaptureClass& Form() { return mainWindow.GetForm(); }

    bool closingDone = false;
    // The close could not save the settings (the earlier file stays).
    bool settingsLost = false;
    CConsoleController console;
    CKivoCaptureController* owner;
    std::unordered_map<CGenTLItemDevice*, CStrixonIoController*> ioEditors;
    kivocapture mainWindow;
    bool autoRefreshEnabled = false;
    bool autoRefreshRunning = false;
    QTimer autoRefreshTimer;
    std::mutex autoRefreshLock;
    // Before the model, which keeps a reference to it and reads it while it lives.
    CPreferencesPortPtr preferences;
    CGenTLModel model;
    CTreeModel proxy;
    std::unique_ptr<IZoom> zoom;
    CAboutDialogController* about = nullptr;
    bool hexPixelValues = true;
    bool acceleration3D = true;
    bool gpuWarningShown = false;
    QString imageFileExtension = "bmp";
    // Not of the original design: whether construction reached the shown window.
    bool started = false;
};

// Runs a handler's body. What escapes it is reported: a CQualifiedError unchanged, anything else as
// a record with the handler's message, the failure's text as details (else "Unknown Error."),
// severity Error and the source the handler names (asked only on failure).
void RunHandler(const std::string& message, const std::function<std::string()>& source,
                const std::function<void()>& body);
inline void RunHandler(const std::string& message, const std::function<void()>& body)
{
    RunHandler(
        message, [] { return std::string(); }, body);
}
// Runs a command that follows a checkable action; when it fails, undo puts the action back to what
// is true and the failure goes on to the handler that reports it.
inline void UndoingToggle(const std::function<void()>& command, const std::function<void()>& undo)
{
    try {
        command();
    } catch (...) {
        undo();
        throw;
    }
}
// The process-wide reporter; never throws.
void Report(const CQualifiedError& error);
// A file dialog's start path as given when it exists, else the nearest folder above it that does
// (a missing folder would reach the dialog as a file name in its parent).
QString ExistingStart(const QString& path);

// The application's override cursor taken away while a question is asked and set again afterwards
// (an arrow when none was set).
class SavedCursor {
public:
    SavedCursor();
    ~SavedCursor();
    SavedCursor(const SavedCursor&) = delete;
    SavedCursor& operator=(const SavedCursor&) = delete;

private:
    QCursor m_cursor{Qt::ArrowCursor};
};
