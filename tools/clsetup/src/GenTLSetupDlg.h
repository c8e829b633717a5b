// CGenTLSetupDlg: the Portwise dialog, which maps Camera Link ports to CLProtocol cameras in the
// camera map file that the GenTL producer reads.
#pragma once

#include <Base/GCBase.h>

#include <QDialog>
#include <QMessageBox>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace clsetup {

class CGenTLSetupDlg : public QDialog {
    Q_OBJECT
public:
    // Every message box goes through this (caption, text, buttons, icon, owned by the dialog);
    // tests answer them. The default shows a QMessageBox.
    using MessageBoxFn = std::function<QMessageBox::StandardButton(
        const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::Icon icon, bool owned)>;

    // The saved selections (display texts) preselect their entries.
    CGenTLSetupDlg(std::string selectedPort, std::string selectedCamera, MessageBoxFn messageBox = {},
                   QWidget* parent = nullptr);

    const std::string& SelectedPort() const { return m_selectedPort; }
    const std::string& SelectedCamera() const { return m_selectedCamera; }
    const std::vector<std::string>& KeptLines() const { return m_keptLines; }
    bool IsModified() const { return m_modified; }
    // The status log's lines.
    QStringList LogLines() const;
    static QString HelpText();

    QComboBox* PortList() const { return m_portList; }
    QComboBox* CameraList() const { return m_cameraList; }
    QListWidget* HintList() const { return m_hintList; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }

public slots:
    void OnAdd();
    void OnDelete();
    void SaveClProtocolMap();
    void OnHelp();
    void OnAbout();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void OnInitDialog();
    void FillPorts();
    void FillCameras();
    void ReadMapFile();
    void Probe();
    void UpdateAddButton();
    void AppendLog(const QString& text);
    bool MayClose();
    QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::Icon icon);

    QComboBox* m_portList = nullptr;
    std::string m_selectedPort;
    std::string m_selectedCamera;
    QComboBox* m_cameraList = nullptr;
    QListWidget* m_hintList = nullptr;
    QPlainTextEdit* m_statusLog = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    std::string m_mapPath;
    std::string m_content;
    std::vector<std::string> m_keptLines;
    bool m_modified = false;
    std::map<GenICam::gcstring, std::string> m_portMap;
    std::string m_pendingHint;
    GenICam::gcstring_vector m_templates;
    QString m_log;
    bool m_closeConfirmed = false;
    MessageBoxFn m_messageBox;
};

} // namespace clsetup
