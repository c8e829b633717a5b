// The trace desk's dialog: trace settings, the list of traced processes and Save Trace.
#pragma once

#include "trace_rpc_registration_server.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Cznx_log_managerDlg : public QDialog {
    Q_OBJECT
public:
    // One registered trace server.
    struct CInfo {
        QString host;
        uint16_t port = 0;
        int32_t processId = 0;
    };

    // Makes the registration server on (address, port), not yet started; null when it cannot be
    // made. The program's own tests give servers of their own.
    using RegistrationServerFactory =
        std::function<std::shared_ptr<ITraceRpcRegistrationServer>(const char* address, int port)>;

    explicit Cznx_log_managerDlg(QWidget* parent = nullptr, RegistrationServerFactory makeServer = {});
    ~Cznx_log_managerDlg() override;

    // Registration callback, run on the worker thread: hands the entry to the window
    // thread by a queued call and never waits for it.
    static void OnTraceServerRegistered(ITraceServerInfo* info, void* dialog);

    // Controls, for the program's own tests.
    QCheckBox* enableBox() const { return m_enableBox; }
    QCheckBox* showAllUsersBox() const { return m_showAllUsersBox; }
    QLineEdit* directoryEdit() const { return m_directoryEdit; }
    QLineEdit* portEdit() const { return m_portEdit; }
    QLineEdit* addressEdit() const { return m_addressEdit; }
    QLineEdit* countEdit() const { return m_countEdit; }
    QLineEdit* lengthEdit() const { return m_lengthEdit; }
    QComboBox* processList() const { return m_processList; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QPushButton* applyButton() const { return m_applyButton; }
    QPushButton* refreshButton() const { return m_refreshButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    bool registrationServerRunning() const { return m_worker.joinable(); }
    // True while a Save Trace runs (off the window thread).
    bool saveRunning() const { return m_saveThread.joinable(); }

public slots:
    void OnEnableTrace();
    void OnShowAllUsers();
    void OnRefreshList();
    void OnApply();
    void OnSaveTrace();

private:
    // The settings a value of the dialog stands for; m_known holds those read from the store or
    // entered, the only ones Apply writes; m_entered those whose control the operator changed.
    enum Field : unsigned {
        kEnabledField = 1u << 0,
        kDirectoryField = 1u << 1,
        kPortField = 1u << 2,
        kAddressField = 1u << 3,
        kCountField = 1u << 4,
        kLengthField = 1u << 5,
    };

    void BuildControls();
    // Notes each control the operator changes once the dialog has shown the values.
    void WatchEntries();
    // Empty, or what to tell the user when a setting could not be read.
    QString ReadSettings();
    // Controls to values (true) or values to controls (false); false when an integer
    // field does not hold an integer in its range, or the directory is empty (the user is
    // told and the field gets the focus). A field neither read nor entered is skipped.
    bool UpdateData(bool saveAndValidate);
    void RestartRegistrationServer();
    void StartRegistrationServer();
    void OnRegistrationServerEnded();
    // Stops the server and waits for its thread: only where the dialog goes away.
    void StopRegistrationServer();
    void AddRegistration(unsigned generation, const CInfo& info, const QString& text);
    // On the window thread, once the save thread has said its result.
    void FinishSave(const QString& status);

    // Values exchanged with the controls.
    int m_enabled = 0;
    int m_showAllUsers = 0;
    int m_port = 0;
    QString m_logDirectory;
    QString m_address = QStringLiteral("Unknown");
    // The two texts as the settings hold them: bytes that are not text of the local encoding (a
    // folder named in another one) would not come back from the shown text. A value the operator
    // leaves as shown is written back, and used, as these bytes.
    QByteArray m_logDirectoryBytes;
    QByteArray m_addressBytes = QByteArrayLiteral("Unknown");
    // As stored: a value the trace library does not take is shown as it is.
    uint32_t m_messageCount = 0;
    uint32_t m_messageLength = 0;
    unsigned m_known = 0;
    unsigned m_entered = 0;

    // Read by the worker thread.
    std::atomic<int> m_showAllUsersNow{0};
    std::atomic<unsigned> m_generation{0};

    std::vector<std::shared_ptr<CInfo>> m_records; // in arrival order, never shortened
    RegistrationServerFactory m_makeServer;
    std::shared_ptr<ITraceRpcRegistrationServer> m_server;
    std::thread m_worker;
    bool m_restartPending = false; // a new server starts once the running one's thread ends
    // Save Trace waits for a server that may be slow: it runs here, one at a time, so that the
    // window answers meanwhile; closing the desk cancels it.
    std::thread m_saveThread;
    std::atomic<bool> m_saveCancel{false};

    QCheckBox* m_enableBox = nullptr;
    QCheckBox* m_showAllUsersBox = nullptr;
    QLineEdit* m_directoryEdit = nullptr;
    QLineEdit* m_portEdit = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_countEdit = nullptr;
    QLineEdit* m_lengthEdit = nullptr;
    QComboBox* m_processList = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_applyButton = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QPushButton* m_saveButton = nullptr;
};
