// CGenTLSetupDlg: listing ports and cameras, probing, the hint list and saving the camera map.
#include "GenTLSetupDlg.h"

#include "AboutDlg.h"
#include "BoardChannelPresence.h"
#include "ClProtocolMap.h"
#include "HelpDlg.h"
#include "Icon.h"
#include "MapFile.h"
#include "Profile.h"

#include "CLProtocol/CLProtocol.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstring>
#include <exception>
#include <memory>

namespace clsetup {

namespace {

// Lets the user pair a Camera Link port with a camera, probes the pair and keeps the resulting
// hints for the camera map file. The constructor builds the controls, then fills them from
// CLProtocol and the map file. OnAdd calls Probe, which passes its result back in m_pendingHint,
// and merges that hint into m_keptLines. Row n of m_hintList shows line n of m_keptLines, so a
// change to one must be made to the other. m_modified stays set from a change until a successful
// save, and closing asks for confirmation meanwhile.
constexpr uint32_t kProbeTimeoutMs = 500;
const char* const kCaption = "Portwise";

QString Q(const std::string& text)
{
    // Passing the size keeps text after an embedded null character, which a plain C string
    // conversion would cut off.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The inverse of Q, so a name picked in a list compares equal to the one stored in m_portMap.
std::string S(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Parses a full device ID template and returns its short form. The camera list and
// m_selectedCamera hold short forms, so Probe uses this again to find the full template behind a
// selection.
std::string ShortId(const GenICam::gcstring& deviceIdTemplate)
{
    CLProtocol::CDeviceID id;
    id.FromString(deviceIdTemplate);
    return id.GetShortDeviceID().str();
}

// An editable drop-down list whose typed text changes nothing and whose entries stay sorted.
QComboBox* DropDown(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

CGenTLSetupDlg::CGenTLSetupDlg(std::string selectedPort, std::string selectedCamera, MessageBoxFn messageBox,
                               QWidget* parent)
    : QDialog(parent), m_selectedPort(std::move(selectedPort)), m_selectedCamera(std::move(selectedCamera)),
      m_messageBox(std::move(messageBox))
{
    // The fallback has to be in place before OnInitDialog runs, because filling the lists can
    // already show a message. When owned is false the box gets no parent window.
    if (!m_messageBox)
        m_messageBox = [this](const QString& caption, const QString& text,
                              QMessageBox::StandardButtons buttons, QMessageBox::Icon icon, bool owned) {
            QMessageBox box(icon, caption, text, buttons, owned ? this : nullptr);
            return static_cast<QMessageBox::StandardButton>(box.exec());
        };
    // The controls must exist first, since OnInitDialog adds entries to them.
    BuildControls();
    OnInitDialog();
}

// Creates and connects the controls but loads no data. The fixed size comes from dialog units, a
// quarter of the base width and an eighth of the base height: 281 * 6 / 4 = 421.5 and 362 * 13 / 8
// = 588.25, set as 422 by 588.
void CGenTLSetupDlg::BuildControls()
{
    setWindowTitle("Varnholt Portwise");
    setWindowIcon(ProgramIcon());
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    // 281 x 362 dialog units at the dialog font's 6 x 13 pixel base units.
    setFixedSize(422, 588);

    auto* probing = new QGroupBox("Camera Probing", this);
    m_portList = DropDown(probing);
    m_cameraList = DropDown(probing);
    m_add = new QPushButton("Add", probing);
    auto* probingLayout = new QVBoxLayout(probing);
    probingLayout->addWidget(new QLabel("Select a Camera Link Port (PortID)", probing));
    probingLayout->addWidget(m_portList);
    probingLayout->addWidget(new QLabel("Select a Camera (DeviceIDTemplate)", probing));
    probingLayout->addWidget(m_cameraList);
    probingLayout->addWidget(m_add, 0, Qt::AlignRight);

    auto* hints = new QGroupBox("Known Cameras to this Machine (Device Hints)", this);
    m_hintList = new QListWidget(hints);
    m_delete = new QPushButton("Delete", hints);
    // Nothing is selected at the start; the selection handler connected below switches the button
    // on and off.
    m_delete->setEnabled(false);
    auto* save = new QPushButton("Save", hints);
    auto* hintButtons = new QHBoxLayout;
    hintButtons->addStretch();
    hintButtons->addWidget(m_delete);
    hintButtons->addWidget(save);
    auto* hintsLayout = new QVBoxLayout(hints);
    hintsLayout->addWidget(m_hintList);
    hintsLayout->addLayout(hintButtons);

    auto* log = new QGroupBox("Status Log", this);
    m_statusLog = new QPlainTextEdit(log);
    m_statusLog->setReadOnly(true);
    m_statusLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Background and text colour are set together, so the log stays readable under a dark desktop
    // palette too.
    QPalette white = m_statusLog->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    m_statusLog->setPalette(white);
    auto* logLayout = new QVBoxLayout(log);
    logLayout->addWidget(m_statusLog);

    auto* help = new QPushButton("Help", this);
    auto* close = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(probing);
    layout->addWidget(hints, 1);
    layout->addWidget(log, 1);
    layout->addLayout(buttons);

    // The About item of the window menu lives in the dialog's context menu.
    auto* about = new QAction("&About Portwise...", this);
    // The ActionsContextMenu policy builds the menu from the widget's own actions, so without
    // addAction the About entry would not appear.
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(about, &QAction::triggered, this, &CGenTLSetupDlg::OnAbout);
    connect(m_add, &QPushButton::clicked, this, &CGenTLSetupDlg::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CGenTLSetupDlg::OnDelete);
    connect(save, &QPushButton::clicked, this, &CGenTLSetupDlg::SaveClProtocolMap);
    connect(help, &QPushButton::clicked, this, &CGenTLSetupDlg::OnHelp);
    // Goes through close(), and so through closeEvent, where unsaved changes are asked about.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // activated reports a choice by the user and not a setCurrentIndex call, so filling the list
    // leaves m_selectedPort alone. QOverload picks the int version where the signal has several.
    connect(m_portList, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        m_selectedPort = S(m_portList->itemText(index));
        UpdateAddButton();
    });
    connect(m_cameraList, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        m_selectedCamera = S(m_cameraList->itemText(index));
        UpdateAddButton();
    });
    connect(m_hintList, &QListWidget::itemSelectionChanged, this,
            [this] { m_delete->setEnabled(!m_hintList->selectedItems().isEmpty()); });
}

// Shows a message owned by the dialog under the common caption and returns the button pressed.
QMessageBox::StandardButton CGenTLSetupDlg::Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::Icon icon)
{
    return m_messageBox(kCaption, text, buttons, icon, true);
}

// Runs the loading steps in one try block, so an exception in one skips those after it, yet the
// constructor still completes and the dialog can open. Finding no ports or templates is not an
// exception: the step reports it and the next one runs.
void CGenTLSetupDlg::OnInitDialog()
{
    try {
        FillPorts();
        FillCameras();
        UpdateAddButton();
        ReadMapFile();
    } catch (const GenICam::GenericException& e) {
        m_messageBox(e.GetDescription(), "Error during initialisation", QMessageBox::Ok,
                     QMessageBox::Critical, false);
    } catch (const std::exception& e) {
        m_messageBox(e.what(), "Error during initialisation", QMessageBox::Ok, QMessageBox::Critical, false);
    } catch (...) {
        m_messageBox("Unknown error", "Error during initialisation", QMessageBox::Ok, QMessageBox::Critical,
                     false);
    }
}

void CGenTLSetupDlg::FillPorts()
{
    GenICam::gcstring_vector ports;
    CLProtocol::CCLPort::GetPortIDs(ports);
    if (ports.empty()) {
        Ask("No PortIDs found", QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    for (const GenICam::gcstring& id : ports) {
        // The channel in the display data counts from 1 while the presence check counts from 0, so
        // channel 1 is asked for as 0. A negative board or channel is tested first, because the
        // cast to unsigned would turn it into a huge number.
        const PortDisplay display = ParsePortIdBoardChannel(id.str());
        if (display.board < 0 || display.channel < 0 ||
            !GenICam_GenTL::Client::IsBoardChannelPresent(static_cast<uint32_t>(display.board),
                                                          static_cast<uint32_t>(display.channel - 1)))
            continue;
        // Maps the full port ID to the shown name. Probe searches it by name to get the ID back,
        // and OnAdd looks up the ID to validate a hint.
        m_portMap[id] = display.name;
        m_portList->addItem(Q(display.name));
    }
    // Sorting moves entries, so the index of the preselected port is looked up afterwards. If the
    // name is not listed, findText returns -1 and no entry is current, but m_selectedPort keeps
    // its value.
    m_portList->model()->sort(0);
    m_portList->setCurrentIndex(
        m_portList->findText(Q(m_selectedPort), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Keeps the full templates in m_templates for Probe and lists only their short forms.
void CGenTLSetupDlg::FillCameras()
{
    CLProtocol::CCLPort::GetDeviceIDTemplates(m_templates);
    if (m_templates.empty()) {
        Ask("No DeviceID templates found", QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    for (const GenICam::gcstring& entry : m_templates)
        m_cameraList->addItem(Q(ShortId(entry)));
    m_cameraList->model()->sort(0);
    m_cameraList->setCurrentIndex(
        m_cameraList->findText(Q(m_selectedCamera), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// Loads the map file into m_keptLines and the hint list. m_mapPath is set before the file is read
// and stays set if reading fails, so a later save still aims at that path.
void CGenTLSetupDlg::ReadMapFile()
{
    const std::optional<std::string> path = ReadMapPath();
    if (!path) {
        Ask("Failed to find CLProtocolMap.txt", QMessageBox::Ok, QMessageBox::Critical);
        m_mapPath.clear();
    } else {
        m_mapPath = *path;
    }
    // Covers both a path that was not found and one that was found but is empty.
    if (m_mapPath.empty())
        return;
    using GenICam_GenTL::Client::MapFileRead;
    const MapFileRead read = GenICam_GenTL::Client::ReadMapFileContent(m_mapPath, m_content);
    // A file that cannot be opened is passed over without a message, and the hint list stays
    // empty.
    if (read == MapFileRead::NotOpened)
        return;
    if (read == MapFileRead::NotAFile) {
        // A pipe or a device has no size to read up to.
        Ask("Could not determine size of CLProtocolMap.txt", QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    // Lines and list entries are added in the same order and the list is not sorted, which is what
    // lets OnAdd and OnDelete use one index for both.
    m_keptLines = SplitKeptLines(m_content);
    for (const std::string& line : m_keptLines)
        m_hintList->addItem(Q(DisplayRow(line)));
}

// Looks at the stored selections, not at the text in the boxes, so typing alone does not enable
// Add.
void CGenTLSetupDlg::UpdateAddButton()
{
    m_add->setEnabled(!m_selectedPort.empty() && !m_selectedCamera.empty());
}

void CGenTLSetupDlg::AppendLog(const QString& text)
{
    // m_log holds the full text with \r\n between entries, and the widget is refilled from it each
    // time. Replacing the text resets the view, so the scroll bar is then moved to the end to show
    // the newest entry.
    m_log = m_log.isEmpty() ? text : m_log + "\r\n" + text;
    m_statusLog->setPlainText(m_log);
    m_statusLog->verticalScrollBar()->setValue(m_statusLog->verticalScrollBar()->maximum());
}

QStringList CGenTLSetupDlg::LogLines() const
{
    // Splitting an empty string would give a list with one empty entry, hence the separate case.
    return m_log.isEmpty() ? QStringList() : m_log.split("\r\n");
}

// Tries the selected camera on the selected port and leaves a hint in m_pendingHint if the pair is
// to be added. It does not clear an older hint itself, so the caller must do that first.
void CGenTLSetupDlg::Probe()
{
    GenICam::gcstring deviceTemplate;
    // Goes from the short ID back to the full template that ProbeDevice takes; the first match is
    // used.
    for (const GenICam::gcstring& entry : m_templates)
        if (ShortId(entry) == m_selectedCamera) {
            deviceTemplate = entry;
            break;
        }
    bool found = false;
    std::string portId;
    std::string cameraId;
    for (const auto& [id, name] : m_portMap) {
        if (name != m_selectedPort)
            continue;
        portId = id.str();
        // Any exception from the probe counts as camera not found. On Yes the code carries on with
        // found still false, so the pair is added without a successful probe; on No it returns and
        // m_pendingHint stays empty.
        try {
            cameraId = CLProtocol::CCLPort::ProbeDevice(id, deviceTemplate, kProbeTimeoutMs).str();
            found = true;
        } catch (...) {
            AppendLog(Q("Selected camera was not found on " + m_selectedPort));
            if (Ask("Selected Camera was not found.\nAdd mapping to list of known Cameras?",
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning) != QMessageBox::Yes)
                return;
        }
        // Only the first port with the selected name is tried, even if another ID has the same
        // display name.
        break;
    }
    // A probe that succeeds but returns an empty ID counts as an error. Otherwise the returned ID
    // is not used: the hint is built from the selection.
    if (found && cameraId.empty()) {
        AppendLog("Error processing the Port/Camera mapping");
    } else if (m_selectedPort.empty()) {
        Ask("PortID is invalid!", QMessageBox::Ok, QMessageBox::Critical);
        AppendLog("Error processing the Port/Camera mapping");
    } else if (m_selectedCamera.empty()) {
        Ask("DeviceIDTemplate is invalid!", QMessageBox::Ok, QMessageBox::Critical);
        AppendLog("Error processing the Port/Camera mapping");
    } else {
        // The form is port ID, colon, short camera ID. If no port had the selected name, portId is
        // empty and the hint starts with the colon, which OnAdd then refuses as an invalid PortID.
        m_pendingHint = portId + ":" + m_selectedCamera;
        if (found)
            AppendLog(Q("Camera " + m_selectedCamera + " found on " + m_selectedPort));
    }
}

// Probes the selection, validates the hint and replaces or appends a line. Add is disabled
// meanwhile, so every way out has to enable it again. Clearing m_pendingHint first matters because
// a refused hint is left in it.
void CGenTLSetupDlg::OnAdd()
{
    m_add->setEnabled(false);
    m_pendingHint.clear();
    Probe();
    const auto refuse = [this](const char* text) {
        Ask(text, QMessageBox::Ok, QMessageBox::Critical);
        m_add->setEnabled(true);
    };
    // Probe has already shown or logged the reason, or the user declined, so nothing more is
    // reported.
    if (m_pendingHint.empty()) {
        m_add->setEnabled(true);
        return;
    }
    // The first colon is the separator, so a hint A:X:Y means port A and device X:Y. This relies
    // on port IDs that contain no colon.
    const size_t colon = m_pendingHint.find(':');
    if (colon == std::string::npos)
        return refuse("Invalid hint.");
    const std::string portPart = m_pendingHint.substr(0, colon);
    const auto port = m_portMap.find(portPart);
    // An unknown port gets an empty name here, since reading port->second at the end of the map
    // would be undefined.
    const std::string portName = port == m_portMap.end() ? std::string() : port->second;
    if (port == m_portMap.end() || m_portList->findText(Q(portName), Qt::MatchStartsWith) < 0)
        return refuse("Invalid PortID.");
    const std::string devicePart = m_pendingHint.substr(colon + 1);
    if (m_cameraList->findText(Q(devicePart), Qt::MatchStartsWith) < 0)
        return refuse("Invalid DeviceIDTemplate.");

    // A kept line is this port's when its text before the first colon is the port exactly.
    size_t row = 0;
    // The second condition is needed for lines without a colon: find returns npos, substr then
    // yields the whole line, and a bare line A would otherwise match port A.
    for (; row < m_keptLines.size(); ++row)
        if (m_keptLines[row].substr(0, m_keptLines[row].find(':')) == portPart &&
            m_keptLines[row].find(':') != std::string::npos)
            break;
    // An existing line for the port is overwritten in place, so adding another camera to it
    // creates no second entry. If none matched, row equals the size and the hint goes to the end
    // of both lists.
    if (row < m_keptLines.size()) {
        m_keptLines[row] = m_pendingHint;
        m_hintList->item(static_cast<int>(row))->setText(Q(DisplayRow(m_pendingHint)));
    } else {
        m_keptLines.push_back(m_pendingHint);
        m_hintList->addItem(Q(DisplayRow(m_pendingHint)));
    }
    m_pendingHint.clear();
    m_modified = true;
    m_add->setEnabled(true);
}

// Removes the first selected hint from the list and from m_keptLines; the file changes only on
// saving.
void CGenTLSetupDlg::OnDelete()
{
    const QList<QListWidgetItem*> selected = m_hintList->selectedItems();
    if (selected.isEmpty()) {
        Ask("Select the hint to delete.", QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    // The row has to be read while the item is still in the list, as it is also the index of the
    // line to erase.
    const int row = m_hintList->row(selected.front());
    m_keptLines.erase(m_keptLines.begin() + row);
    std::unique_ptr<QListWidgetItem> gone(m_hintList->takeItem(row)); // takeItem hands the item over
    m_modified = true;
}

// Both failures return before m_modified is cleared, so closing the dialog still warns about the
// changes.
void CGenTLSetupDlg::SaveClProtocolMap()
{
    const MapSaveResult saved = SaveMapFile(m_mapPath, m_keptLines);
    if (!saved.opened) {
        // strerror gives its text in the local encoding, hence fromLocal8Bit and not the UTF-8
        // helper.
        Ask(QString("Could not open CLProtocolMap.txt: %1")
                .arg(QString::fromLocal8Bit(std::strerror(saved.error))),
            QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    // Opened but not written whole (a full disk, a file-size limit): the file keeps its earlier
    // content, and the changes stay unsaved.
    if (!saved) {
        Ask(QString("Could not save CLProtocolMap.txt: %1.\nThe file was left as it was.")
                .arg(QString::fromLocal8Bit(std::strerror(saved.error))),
            QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    AppendLog("Port/Camera mapping saved to file");
    m_modified = false;
}

void CGenTLSetupDlg::OnHelp()
{
    CHelpDlg help(HelpText(), this);
    help.exec();
}

void CGenTLSetupDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

QString CGenTLSetupDlg::HelpText()
{
    const QString q = "\"";
    // Neighbouring literals merge into one string and only the commas separate paragraphs, so
    // losing a comma would join two of them.
    const QStringList paragraphs{
        "The GenTL Producer uses the CLProtocol to enumerate and control Camera Link devices.  This utility "
        "is used "
        "to indicate the mapping between a Camera Link port (PortID) and a CLProtocol camera "
        "(DeviceIDTemplate).  "
        "The GenTL Producer uses this information to select the appropriate CLProtocol DLL for each port.",
        "For cameras using GenCP a generic GenCP DLL is provided as part of the Strixon installation.  For "
        "other "
        "cameras, note that only Camera Link cameras with a CLProtocol DLL can be used with GenICam.",
        "To make a Port/Camera mapping known to the system, select the required devices and click " + q +
            "Add" + q +
            " to probe the camera:\r\n   - if the camera is detected, the Port/Camera mapping will be added "
            "to the "
            "list of known cameras.  Click " +
            q + "Save" + q +
            " to keep the change.\r\n   - if the camera is not detected, make sure that it is connected to "
            "the right "
            "port and that it is not already in use.",
        "If a camera is removed from the system or moved to another port, select the camera in the list of "
        "known "
        "cameras and click " +
            q + "Delete" + q + " to remove it.",
        "The " + q + "Status Log" + q + " prints the result of a camera probing when the " + q + "Add" + q +
            " button has been clicked.",
    };
    return paragraphs.join("\r\n\r\n");
}

// Without changes the answer is yes and no box is shown. With changes, only Cancel keeps the
// dialog open.
bool CGenTLSetupDlg::MayClose()
{
    return !m_modified ||
           Ask("Changes not saved to file.\nDo you want to exit?", QMessageBox::Ok | QMessageBox::Cancel,
               QMessageBox::Warning) != QMessageBox::Cancel;
}

void CGenTLSetupDlg::reject()
{
    // Escape arrives here directly and asks through MayClose. When closeEvent has already asked,
    // the flag skips a second question.
    if (m_closeConfirmed || MayClose())
        QDialog::reject();
    m_closeConfirmed = false;
}

void CGenTLSetupDlg::closeEvent(QCloseEvent* event)
{
    // The dialog's own close handling ends in reject(), which must not ask again.
    if (!MayClose())
        return event->ignore();
    // Set just for the call below, which runs reject().
    m_closeConfirmed = true;
    QDialog::closeEvent(event);
    // Cleared here as well, because QDialog::closeEvent does not call reject() for a dialog that
    // is not visible, and a leftover flag would skip the next question.
    m_closeConfirmed = false;
}

} // namespace clsetup
