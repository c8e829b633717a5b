// The browser object behind IKivoBrowser: the feature-browser controller's tabs in a dialog over
// the host's window.
#pragma once

#include "KivoBrowser.h"

#include <QObject>
#include <QPointer>

#include <memory>

class CDialog;
class CGenICamFeatureBrowserController;
class QWinWidget;

class CKivoBrowser : public QObject, public IKivoBrowser {
    Q_OBJECT

public:
    // Throws when a part cannot be made.
    explicit CKivoBrowser(Window hostWindow);
    // Deletes the controller, then the host-window wrapper and with it a dialog still there.
    ~CKivoBrowser() override;

    void AddNodeMap(int moduleKind, const char* name, GenApi::CNodeMapRef nodeMap) override;
    void StartAutoUpdaters() override;
    void Show() override;
    void SetModal(bool modal) override;
    void SetCloseCallback(KivoBrowserCloseCallback callback, void* userData) override;

    // Closes the dialog without telling the host and gives up the controller (its refresh
    // threads and its auto-updaters go with it).
    void Close();

public slots:
    void OnClosedClicked();

private:
    Window m_hostWindow;
    KivoBrowserCloseCallback m_closeCallback = nullptr;
    void* m_closeUserData = nullptr;
    std::unique_ptr<QWinWidget> m_hostWidget;
    std::unique_ptr<CGenICamFeatureBrowserController> m_controller;
    // Cleared when the dialog deletes itself after the user closed it.
    QPointer<CDialog> m_dialog;
};
