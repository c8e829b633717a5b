// The trace desk's dialog, laid out in dialog units like the original resource template.
#include "trace_desk_dialog.h"

#include "process_info.h"
#include "trace_rpc_client.h"
#include "vh_registry.h"
#include "vh_trace_settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <type_traits>
#include <utility>

namespace {

// The start of the status when no registration server listens.
const QString kNoRegistrationText = QStringLiteral("Processes cannot register: nothing listens on");

// The bytes of a text setting: as read when the text shown is still the one they gave, else the
// text the operator entered, in the local encoding.
QByteArray SettingBytes(const QString& shown, const QByteArray& read)
{
    return shown == QString::fromLocal8Bit(read) ? read : shown.toLocal8Bit();
}

// The registration port: a TCP port number, 16 bits and never 0.
constexpr int kMinPort = 1;
constexpr int kMaxPort = 65535;

// What the status line says when the trace settings cannot be read or written; the message
// box adds the key and the store's reason before it.
QString SettingsFailureStatus(const char* consequence)
{
    return QStringLiteral("The trace settings could not be %1.").arg(QLatin1String(consequence));
}

QString SettingsFailure(const char* verb, const QString& reason, const char* consequence)
{
    return QStringLiteral("Failed to %1 registry key '%2': %3\n")
               .arg(QLatin1String(verb), QStringLiteral(VH_TRACE_SETTINGS_KEY), reason) +
           SettingsFailureStatus(consequence);
}

// Why the store call that just answered code failed: the store's own text when it has one
// (the desk carries the settings store, not the trace library and its code names).
QString StoreReason(VH_TraceError code)
{
    const std::string text = vhreg::lastErrorText();
    return text.empty() ? QStringLiteral("trace settings error %1").arg(code) : QString::fromStdString(text);
}

// Dialog units: a quarter of the average character width across, an eighth of the
// character height down, as the original template is measured.
class DialogUnits {
public:
    explicit DialogUnits(const QFontMetrics& fm)
        : cx_(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
              52.0),
          cy_(fm.height())
    {
    }
    QRect operator()(int x, int y, int w, int h) const
    {
        return QRect(qRound(x * cx_ / 4), qRound(y * cy_ / 8), qRound(w * cx_ / 4), qRound(h * cy_ / 8));
    }

private:
    double cx_;
    double cy_;
};

template <typename W> W* Place(W* widget, const QRect& rect, int id)
{
    widget->setGeometry(rect);
    if (id)
        widget->setProperty("controlId", id);
    return widget;
}

QLabel* Label(QWidget* parent, const QString& text, const QRect& rect, bool wrap = false)
{
    auto* label = Place(new QLabel(text, parent), rect, 0);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit* DigitsEdit(QWidget* parent, const QRect& rect, int id)
{
    auto* edit = Place(new QLineEdit(parent), rect, id);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// "Wed Jun 30 21:49:08 1993" for the local time of t.
QString AsctimeText(std::time_t t)
{
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32] = {};
    ::asctime_r(&local, text);
    return QString::fromLatin1(text).trimmed();
}

} // namespace

Cznx_log_managerDlg::Cznx_log_managerDlg(QWidget* parent, RegistrationServerFactory makeServer)
    : QDialog(parent), m_makeServer(std::move(makeServer))
{
    if (!m_makeServer) {
        m_makeServer = [](const char* address, int port) {
            return std::shared_ptr<ITraceRpcRegistrationServer>(
                VH_TraceRpcRegistrationServerCreate(address, port), &VH_TraceRpcRegistrationServerDestroy);
        };
    }
    setWindowTitle(QStringLiteral("Varnholt Trace Desk"));
    setWindowIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    BuildControls();
    const QString readFailure = ReadSettings();
    m_addressEdit->setEnabled(false); // shown, never edited
    RestartRegistrationServer();
    UpdateData(false);
    WatchEntries();
    if (!readFailure.isEmpty()) {
        // Said once the dialog's event loop runs, over the dialog, and kept in the status.
        m_statusLabel->setText(SettingsFailureStatus("read"));
        QTimer::singleShot(0, this,
                           [this, readFailure] { QMessageBox::warning(this, windowTitle(), readFailure); });
    }
}

Cznx_log_managerDlg::~Cznx_log_managerDlg()
{
    // The save thread posts to this dialog: it ends before the dialog does (its result, still
    // queued, goes with the dialog).
    m_saveCancel = true;
    if (m_saveThread.joinable())
        m_saveThread.join();
    StopRegistrationServer();
}

void Cznx_log_managerDlg::BuildControls()
{
    const DialogUnits du(fontMetrics());
    setFixedSize(du(0, 0, 321, 330).size());

    Place(new QGroupBox(QStringLiteral("Trace Library Settings"), this), du(7, 7, 307, 200), 1013);
    m_enableBox = Place(
        new QCheckBox(QStringLiteral("Enable or disable the trace library (applications must be restarted)"),
                      this),
        du(19, 22, 227, 10), 1010);
    Label(this, QStringLiteral("Destination directory for the log files (ASCII only):"), du(19, 38, 277, 13));

    // Edit with a folder-browse button.
    m_directoryEdit = Place(new QLineEdit(this), du(19, 54, 282, 14), 1012);
    QAction* browse = m_directoryEdit->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                                 QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), m_directoryEdit->text(),
                                                              QFileDialog::ShowDirsOnly);
        if (!dir.isEmpty())
            m_directoryEdit->setText(dir);
    });

    Label(this,
          QStringLiteral(
              "Change the settings used by the Trace server. The settings are stored for the Current "
              "User account. Both client and server applications must be restarted for the new "
              "settings to take effect."),
          du(19, 76, 277, 24), true);
    Label(this, QStringLiteral("Port:"), du(19, 108, 29, 10));
    m_portEdit = DigitsEdit(this, du(201, 104, 100, 14), 1017);
    Label(this, QStringLiteral("IP Address:"), du(19, 127, 41, 10));
    m_addressEdit = Place(new QLineEdit(this), du(201, 122, 100, 15), 1016);
    Label(this, QStringLiteral("Message Count:"), du(19, 146, 55, 10));
    m_countEdit = DigitsEdit(this, du(201, 141, 100, 15), 1019);
    Label(this, QStringLiteral("Message Length:"), du(19, 165, 57, 10));
    m_lengthEdit = DigitsEdit(this, du(201, 160, 100, 15), 1018);
    m_applyButton = Place(new QPushButton(QStringLiteral("Apply"), this), du(251, 183, 50, 14), 1);
    m_applyButton->setDefault(true);

    Place(new QGroupBox(QStringLiteral("Trace Library Server"), this), du(7, 214, 307, 107), 1014);
    m_showAllUsersBox = Place(new QCheckBox(QStringLiteral("Show processes from all users"), this),
                              du(19, 229, 227, 10), 1020);
    Label(this, QStringLiteral("Select the process to control from the list below:"), du(19, 245, 277, 13));
    m_processList = Place(new QComboBox(this), du(19, 258, 282, 14), 1011);
    m_refreshButton = Place(new QPushButton(QStringLiteral("Refresh List"), this), du(251, 281, 50, 14), 4);
    m_statusLabel = Label(this, QString(), du(19, 281, 220, 24), true);
    m_statusLabel->setProperty("controlId", 1015);
    m_saveButton = Place(new QPushButton(QStringLiteral("Save Trace"), this), du(251, 301, 50, 14), 3);
    for (QPushButton* b : {m_refreshButton, m_saveButton})
        b->setAutoDefault(false);

    m_directoryEdit->setToolTip(QStringLiteral("Destination directory for the log files."));
    m_processList->setToolTip(QStringLiteral("Select the Trace server with which you wish to communicate."));
    m_portEdit->setToolTip(
        QStringLiteral("Port used by the Trace server, all applications using the Trace server "
                       "must be restarted if this value is changed."));
    m_addressEdit->setToolTip(
        QStringLiteral("IP address used by the Trace server, all applications using the "
                       "Trace server must be restarted if this value is changed."));
    m_statusLabel->setToolTip(QStringLiteral("Shows the result from the last command executed."));
    m_refreshButton->setToolTip(QStringLiteral("Refresh the list of known Trace servers."));
    m_saveButton->setToolTip(
        QStringLiteral("Send request to selected Trace server to stream trace content to disk."));
    m_countEdit->setToolTip(QStringLiteral("Set the maximum number of entries in the log."));
    m_lengthEdit->setToolTip(QStringLiteral("Set the maximum length of each entry."));

    connect(m_enableBox, &QCheckBox::clicked, this, &Cznx_log_managerDlg::OnEnableTrace);
    connect(m_showAllUsersBox, &QCheckBox::clicked, this, &Cznx_log_managerDlg::OnShowAllUsers);
    connect(m_refreshButton, &QPushButton::clicked, this, &Cznx_log_managerDlg::OnRefreshList);
    connect(m_applyButton, &QPushButton::clicked, this, &Cznx_log_managerDlg::OnApply);
    connect(m_saveButton, &QPushButton::clicked, this, &Cznx_log_managerDlg::OnSaveTrace);
}

void Cznx_log_managerDlg::WatchEntries()
{
    // From here on, a change of a control is the operator's (the browse button included).
    auto entered = [this](Field field) { return [this, field] { m_entered |= field; }; };
    connect(m_enableBox, &QCheckBox::toggled, this, entered(kEnabledField));
    connect(m_directoryEdit, &QLineEdit::textChanged, this, entered(kDirectoryField));
    connect(m_portEdit, &QLineEdit::textChanged, this, entered(kPortField));
    connect(m_countEdit, &QLineEdit::textChanged, this, entered(kCountField));
    connect(m_lengthEdit, &QLineEdit::textChanged, this, entered(kLengthField));
}

QString Cznx_log_managerDlg::ReadSettings()
{
    // Each read writes the value's default back when it is missing; a read that still
    // fails leaves the initial value, which is then never written back by Apply.
    QString failure;
    auto read = [this, &failure](VH_TraceError code, Field field) {
        if (code == VH_TraceNoError) {
            m_known |= field;
            return true;
        }
        if (failure.isEmpty())
            failure = SettingsFailure("read", StoreReason(code), "read");
        return false;
    };
    uint32_t number = 0;
    if (read(VH_TraceSettingGetLogEnabled(&number), kEnabledField))
        m_enabled = number != 0;
    char* text = nullptr;
    if (read(VH_TraceSettingGetLogFileName(&text), kDirectoryField) && text) {
        m_logDirectoryBytes = QByteArray(text);
        m_logDirectory = QString::fromLocal8Bit(m_logDirectoryBytes);
    }
    std::free(text);
    uint16_t port = 0;
    if (read(VH_TraceSettingGetLogRegistrationServerPort(&port), kPortField))
        m_port = port;
    text = nullptr;
    if (read(VH_TraceSettingGetLogRegistrationServerAddress(&text), kAddressField) && text) {
        m_addressBytes = QByteArray(text);
        m_address = QString::fromLocal8Bit(m_addressBytes);
    }
    std::free(text);
    if (read(VH_TraceSettingGetLogMaxMessageCount(&number), kCountField))
        m_messageCount = number;
    if (read(VH_TraceSettingGetLogMaxMessageLength(&number), kLengthField))
        m_messageLength = number;
    return failure;
}

bool Cznx_log_managerDlg::UpdateData(bool saveAndValidate)
{
    if (!saveAndValidate) {
        m_enableBox->setChecked(m_enabled != 0);
        m_showAllUsersBox->setChecked(m_showAllUsers != 0);
        m_portEdit->setText(QString::number(m_port));
        m_directoryEdit->setText(m_logDirectory);
        m_addressEdit->setText(m_address);
        m_countEdit->setText(QString::number(m_messageCount));
        m_lengthEdit->setText(QString::number(m_messageLength));
        return true;
    }
    // Fields are taken in the template's exchange order; the first that is not an
    // integer, or not one the trace library takes, stops the exchange, and the fields after
    // it keep their values. A number outside its range is refused, never cut down.
    auto refuse = [this](QLineEdit* edit, const QString& message) {
        QMessageBox::warning(this, windowTitle(), message);
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    auto integer = [refuse](QLineEdit* edit, long long min, long long max, auto& value) {
        const QString text = edit->text().trimmed();
        bool ok = false;
        const long long parsed = text.toLongLong(&ok);
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (!ok && !digits.match(text).hasMatch())
            return refuse(edit, QStringLiteral("Please enter an integer."));
        if (!ok || parsed < min || parsed > max)
            return refuse(edit,
                          QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max));
        value = static_cast<std::remove_reference_t<decltype(value)>>(parsed);
        return true;
    };
    m_enabled = m_enableBox->isChecked() ? 1 : 0;
    m_showAllUsers = m_showAllUsersBox->isChecked() ? 1 : 0;
    m_showAllUsersNow = m_showAllUsers;
    // A value taken from its control becomes known once the operator has entered it. One that
    // could not be read and was left alone shows only the initial value: it is neither checked
    // nor taken, and stays unknown.
    auto taken = [this](unsigned fields) { m_known |= fields & m_entered; };
    auto leftUnknown = [this](Field field) { return !((m_known | m_entered) & field); };
    taken(kEnabledField);
    if (!leftUnknown(kPortField) && !integer(m_portEdit, kMinPort, kMaxPort, m_port))
        return false;
    if (!leftUnknown(kDirectoryField)) {
        // The trace library saves into no directory when the setting is empty: every save
        // would fail.
        if (m_directoryEdit->text().isEmpty())
            return refuse(m_directoryEdit, QStringLiteral("Please enter the directory for the trace files."));
        m_logDirectory = m_directoryEdit->text();
    }
    m_address = m_addressEdit->text();
    taken(kPortField | kDirectoryField);
    // The address is shown, never edited: it is as known as it was when read.
    if (!leftUnknown(kCountField) &&
        !integer(m_countEdit, VH_TRACE_MIN_MESSAGE_COUNT, VH_TRACE_MAX_MESSAGE_COUNT, m_messageCount))
        return false;
    taken(kCountField);
    if (!leftUnknown(kLengthField) &&
        !integer(m_lengthEdit, VH_TRACE_MIN_MESSAGE_LENGTH, VH_TRACE_MAX_MESSAGE_LENGTH, m_messageLength))
        return false;
    taken(kLengthField);
    return true;
}

void Cznx_log_managerDlg::OnEnableTrace()
{
    UpdateData(true);
}

void Cznx_log_managerDlg::OnShowAllUsers()
{
    UpdateData(true);
    m_processList->clear();
    RestartRegistrationServer();
}

void Cznx_log_managerDlg::OnRefreshList()
{
    m_processList->clear();
    RestartRegistrationServer();
}

void Cznx_log_managerDlg::OnApply()
{
    UpdateData(true);
    // Every value is written whatever the others' statuses, except one that was never read
    // nor entered; the first failure is told.
    QString failure;
    auto write = [this, &failure](Field field, const std::function<VH_TraceError()>& set) {
        if (!(m_known & field))
            return;
        const VH_TraceError code = set();
        if (code != VH_TraceNoError && failure.isEmpty())
            failure = SettingsFailure("write", StoreReason(code), "written");
    };
    write(kEnabledField, [this] { return VH_TraceSettingSetLogEnabled(static_cast<uint32_t>(m_enabled)); });
    write(kDirectoryField, [this] {
        m_logDirectoryBytes = SettingBytes(m_logDirectory, m_logDirectoryBytes);
        return VH_TraceSettingSetLogFileName(m_logDirectoryBytes.constData());
    });
    write(kPortField, [this] {
        return VH_TraceSettingSetLogRegistrationServerPort(static_cast<uint32_t>(m_port) & 0xFFFFu);
    });
    write(kAddressField, [this] {
        m_addressBytes = SettingBytes(m_address, m_addressBytes);
        return VH_TraceSettingSetLogRegistrationServerAddress(m_addressBytes.constData());
    });
    write(kLengthField,
          [this] { return VH_TraceSettingSetLogMaxMessageLength(static_cast<uint32_t>(m_messageLength)); });
    write(kCountField,
          [this] { return VH_TraceSettingSetLogMaxMessageCount(static_cast<uint32_t>(m_messageCount)); });
    if (!failure.isEmpty()) {
        m_statusLabel->setText(SettingsFailureStatus("written"));
        QMessageBox::warning(this, windowTitle(), failure);
    }
}

void Cznx_log_managerDlg::StopRegistrationServer()
{
    if (!m_server)
        return;
    m_server->Stop();
    if (m_worker.joinable())
        m_worker.join();
    m_server.reset();
}

// The window thread never waits for the serving thread here: a running server is told to stop,
// and its thread, once its last turn is over, has the window start the next one (which needs the
// port the old one frees).
void Cznx_log_managerDlg::RestartRegistrationServer()
{
    // Entries the old server queued but the window has not yet taken are dropped.
    ++m_generation;
    m_showAllUsersNow = m_showAllUsers;
    if (m_worker.joinable()) {
        m_restartPending = true;
        m_server->Stop();
        return;
    }
    StartRegistrationServer();
}

void Cznx_log_managerDlg::OnRegistrationServerEnded()
{
    // The thread has ended or is about to: its last act was to post this.
    if (m_worker.joinable())
        m_worker.join();
    m_server.reset();
    if (m_restartPending) {
        m_restartPending = false;
        StartRegistrationServer();
    }
}

void Cznx_log_managerDlg::StartRegistrationServer()
{
    const QByteArray address = SettingBytes(m_address, m_addressBytes);
    m_server = m_makeServer(address.constData(), m_port);
    if (m_server) {
        m_server->SetCallback(&Cznx_log_managerDlg::OnTraceServerRegistered, this);
        if (m_server->Start()) {
            m_worker = std::thread([this, server = m_server] {
                server->Run();
                // Dropped with the dialog if it is gone by then (its destructor joins this thread).
                QMetaObject::invokeMethod(
                    this, [this] { OnRegistrationServerEnded(); }, Qt::QueuedConnection);
            });
            // A failure said before no longer holds.
            if (m_statusLabel->text().startsWith(kNoRegistrationText))
                m_statusLabel->clear();
            return;
        }
    }
    m_server.reset();
    // No process can register (the port is taken, by another desk for instance): an empty list
    // would look like no process traces.
    m_statusLabel->setText(
        QStringLiteral("%1 %2:%3").arg(kNoRegistrationText, QString::fromLocal8Bit(address)).arg(m_port));
}

void Cznx_log_managerDlg::OnTraceServerRegistered(ITraceServerInfo* info, void* dialog)
{
    auto* self = static_cast<Cznx_log_managerDlg*>(dialog);
    if (!info || !self)
        return;
    const std::time_t now = std::time(nullptr);
    CInfo record;
    record.host = QString::fromLocal8Bit(info->GetAddress());
    record.port = static_cast<uint16_t>(info->GetPort());
    record.processId = info->GetProcessId();
    if (self->m_showAllUsersNow == 0 && !tracedesk::ProcessBelongsToUser(record.processId))
        return;
    const QString text =
        QStringLiteral("%1 (PID: %2) started on %3")
            .arg(QString::fromLocal8Bit(tracedesk::ProcessNameFromId(record.processId).c_str()))
            .arg(record.processId)
            .arg(AsctimeText(now));
    const unsigned generation = self->m_generation;
    QMetaObject::invokeMethod(
        self, [self, generation, record, text] { self->AddRegistration(generation, record, text); },
        Qt::QueuedConnection);
}

void Cznx_log_managerDlg::AddRegistration(unsigned generation, const CInfo& info, const QString& text)
{
    if (generation != m_generation)
        return;
    m_records.push_back(std::make_shared<CInfo>(info));
    m_processList->addItem(text, QVariant::fromValue<qulonglong>(m_records.size() - 1));
    if (m_processList->currentIndex() < 0)
        m_processList->setCurrentIndex(m_processList->count() - 1);
}

void Cznx_log_managerDlg::OnSaveTrace()
{
    if (m_saveThread.joinable())
        return; // one save at a time
    const int index = m_processList->currentIndex();
    if (index < 0)
        return;
    bool ok = false;
    const qulonglong slot = m_processList->itemData(index).toULongLong(&ok);
    if (!ok || slot >= m_records.size() || !m_records[slot])
        return;
    const CInfo record = *m_records[slot];
    m_saveCancel = false;
    m_saveButton->setEnabled(false);
    m_saveThread = std::thread([this, host = record.host.toLocal8Bit(), record] {
        QString status;
        try {
            CTraceRcpClientTcp client(host.constData(), record.port);
            client.SetCancelFlag(&m_saveCancel);
            const std::string name =
                tracedesk::SaveNameFromProcessName(tracedesk::ProcessNameFromId(record.processId));
            if (client.TraceSave(name.c_str()))
                status = QStringLiteral("RPC successful: ") + QString::fromLocal8Bit(client.GetOutFilePath());
            else
                status = QStringLiteral("RPC failed: ") + QString::fromLocal8Bit(client.GetLastError());
        } catch (...) {
            status = QStringLiteral("Error registering RPC callback");
        }
        QMetaObject::invokeMethod(
            this, [this, status] { FinishSave(status); }, Qt::QueuedConnection);
    });
}

void Cznx_log_managerDlg::FinishSave(const QString& status)
{
    if (m_saveThread.joinable())
        m_saveThread.join();
    m_saveButton->setEnabled(true);
    m_statusLabel->setText(status);
}
