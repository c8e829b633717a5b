// The producer configuration dialog: layout, field accessors and the two browse slots.
#include "CProducerConfig.h"

#include <vh_settings_save.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace producerconfig {

namespace {

// Returns a label without a parent; adding it to the dialog's layout gives it one, so a caller
// that does not place it in a layout has to delete it.
QLabel* WrappedLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // Without wrapping, the longest paragraph would dictate the dialog's minimum width.
    label->setWordWrap(true);
    return label;
}

QFrame* Line()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* Heading(const QString& text)
{
    auto* label = new QLabel(text);
    // The text is always read as markup, so a literal "<" or "&" in a heading has to be escaped.
    label->setTextFormat(Qt::RichText);
    return label;
}

// QSettings cannot be copied. Returning the temporary directly builds it in the caller's variable,
// so keep this a single return expression.
QSettings ProgramSettings()
{
    return QSettings("Varnholt", "ProducerConfig");
}

// The program's settings file saved whole: a failed write leaves the earlier one, and says so.
void RememberFolder(QWidget* parent, const QString& key, const QString& folder)
{
    // The temporary QSettings only supplies the file name; the value itself is written through the
    // callback, to the settings object that SaveSettingsWhole hands over.
    const QString failure = vhfile::SaveSettingsWhole(
        ProgramSettings().fileName(), [&](QSettings& settings) { settings.setValue(key, folder); });
    // An empty string means the save succeeded. The parent is dereferenced for its title, so it
    // must not be null; both browse slots pass the dialog itself.
    if (!failure.isEmpty())
        QMessageBox::warning(parent, parent->windowTitle(), failure);
}

} // namespace

// Creates the widgets first, then lays them out from top to bottom, then connects them. The order
// matters: the layout code and the register table use the pointers, so each must be set by then.
// The enabled state of the path fields is not set here; it follows the check boxes only once one
// of them changes, which SetOverride and SetDebugLogging force.
CProducerConfig::CProducerConfig(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle("Varnholt Quillon");
    m_xmlEdit = new QLineEdit;
    m_xmlBrowse = new QPushButton("Browse");
    m_override = new QCheckBox;
    m_logEdit = new QLineEdit;
    m_logBrowse = new QPushButton("Browse");
    m_debugLogging = new QCheckBox;
    m_cxpV10 = new QCheckBox;
    m_widthEdit = new QLineEdit;
    m_heightEdit = new QLineEdit;
    m_pixelFormatEdit = new QLineEdit;
    m_timeoutEdit = new QLineEdit;
    m_buttons = new QDialogButtonBox;
    // Installed as the dialog's own layout, so widgets added to it, directly or through a nested
    // row, become children of the dialog and are destroyed with it. The member pointers therefore
    // own nothing.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 10, 10, 10);

    m_layout->addWidget(WrappedLabel(
        "This dialog lets you configure some of the parameters used by the Varnholt GenTL Producer.\n"));
    m_layout->addWidget(Line());

    m_layout->addWidget(Heading("<b>Camera XML File Override</b>"));
    m_layout->addWidget(
        WrappedLabel("You can load the XML file for your camera from a user-defined location instead of "
                     "using the URL stored in "
                     "the camera. This can be useful if your camera does not embed a valid XML file."));
    auto* overrideRow = new QHBoxLayout;
    overrideRow->addWidget(m_override);
    overrideRow->addWidget(new QLabel("Override camera's URL with user-defined location."));
    overrideRow->addStretch();
    m_layout->addLayout(overrideRow);
    m_layout->addWidget(WrappedLabel("Select the XML file to use:"));
    auto* xmlRow = new QHBoxLayout;
    xmlRow->setContentsMargins(10, 10, 10, 10);
    m_xmlEdit->setMinimumWidth(300);
    xmlRow->addWidget(m_xmlEdit);
    xmlRow->addWidget(m_xmlBrowse);
    m_layout->addLayout(xmlRow);
    m_layout->addWidget(Line());

    m_layout->addWidget(Heading("<b>Debug Logging</b>"));
    auto* debugRow = new QHBoxLayout;
    debugRow->addWidget(new QLabel("\n"));
    debugRow->addWidget(m_debugLogging);
    debugRow->addWidget(new QLabel("Enable logging of debug information."));
    debugRow->addStretch();
    m_layout->addLayout(debugRow);
    m_layout->addWidget(WrappedLabel("Browse to a directory where log files will be created:"));
    auto* logRow = new QHBoxLayout;
    logRow->setContentsMargins(10, 10, 10, 10);
    m_logEdit->setMinimumWidth(300);
    logRow->addWidget(m_logEdit);
    logRow->addWidget(m_logBrowse);
    m_layout->addLayout(logRow);
    m_layout->addWidget(Line());

    m_layout->addWidget(Heading("<b>CoaXPress v1.0 Addresses</b>"));
    auto* cxpText = new QHBoxLayout;
    cxpText->addWidget(WrappedLabel(
        "The GenTL Producer can use the bootstrap registers first defined in revision v1.1 of the "
        "CoaXPress standard to automatically configure some of the features of the frame grabber "
        "based on the settings of the camera."));
    m_layout->addLayout(cxpText);
    auto* cxpRow = new QHBoxLayout;
    cxpRow->addWidget(m_cxpV10);
    cxpRow->addWidget(
        new QLabel("Tick the box and enter the addresses of the registers below if your camera is "
                   "CoaXPress v1.0 compliant and\n you want to use this feature."));
    cxpRow->addStretch();
    m_layout->addLayout(cxpRow);
    // Copies the edit pointers, so the three edits must exist before this table. A further
    // register needs a row here to get the same mask, widths and hint.
    const struct {
        const char* label;
        QLineEdit* edit;
    } registers[] = {{"Width Register:", m_widthEdit},
                     {"Height Register:", m_heightEdit},
                     {"PixelFormat Register:", m_pixelFormatEdit}};
    for (const auto& r : registers) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(10, 10, 10, 10);
        auto* label = new QLabel(r.label);
        label->setFixedWidth(110);
        row->addWidget(label);
        r.edit->setMaximumWidth(80);
        // Each "h" allows one hexadecimal digit but does not require it. Eight of them cover
        // exactly 32 bits, so typed text cannot overflow in ParseRegister, and no "0x" prefix can
        // be entered.
        r.edit->setInputMask("hhhhhhhh");
        // Only a hint shown while the edit is empty: the text stays empty and reads back as
        // 0xFFFFFFFF, not as 1234ABCD.
        r.edit->setPlaceholderText("1234ABCD");
        row->addWidget(r.edit);
        row->addWidget(new QLabel("(hexadecimal)"));
        row->addStretch();
        m_layout->addLayout(row);
    }
    m_layout->addWidget(Line());

    m_layout->addWidget(Heading("<b>CoaXPress v1.0 Timeout</b>"));
    auto* timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(
        new QLabel("Set the timeout for low-level read and write accesses to the camera (advanced users):"));
    // No mask or validator here, so arbitrary text can be typed; Timeout() sorts out what is not a
    // number.
    m_timeoutEdit->setMaximumWidth(40);
    timeoutRow->addWidget(m_timeoutEdit);
    timeoutRow->addWidget(new QLabel("milliseconds"));
    timeoutRow->addStretch();
    m_layout->addLayout(timeoutRow);
    auto* spacer = new QFrame;
    spacer->setFixedHeight(20);
    m_layout->addWidget(spacer);

    m_buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    m_buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    m_layout->addWidget(m_buttons);

    // OK and Cancel only close the dialog with a result code. The entered values are not stored
    // here; the caller fetches them through the getters.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // toggled is emitted only when the state really changes, not on every setChecked call. The
    // setters for these two boxes rely on this wiring. The CoaXPress box has no such connection,
    // so its register edits stay usable whether or not it is ticked.
    connect(m_override, &QCheckBox::toggled, m_xmlEdit, &QWidget::setEnabled);
    connect(m_override, &QCheckBox::toggled, m_xmlBrowse, &QWidget::setEnabled);
    connect(m_debugLogging, &QCheckBox::toggled, m_logEdit, &QWidget::setEnabled);
    connect(m_debugLogging, &QCheckBox::toggled, m_logBrowse, &QWidget::setEnabled);
    connect(m_xmlBrowse, &QPushButton::clicked, this, &CProducerConfig::__browseXML);
    connect(m_logBrowse, &QPushButton::clicked, this, &CProducerConfig::__browseDebug);
}

// Gives the text as it stands, even while the override is off and the edit disabled, and without
// checking that the file exists; read it together with Override().
QString CProducerConfig::CameraXmlFile() const
{
    return m_xmlEdit->text();
}
void CProducerConfig::SetCameraXmlFile(const QString& text)
{
    m_xmlEdit->setText(text);
}
QString CProducerConfig::LogDirectory() const
{
    return m_logEdit->text();
}
void CProducerConfig::SetLogDirectory(const QString& text)
{
    m_logEdit->setText(text);
}

bool CProducerConfig::Override() const
{
    return m_override->isChecked();
}
void CProducerConfig::SetOverride(bool on)
{
    // Example: on a new dialog the box is unticked, so setChecked(false) alone would emit nothing
    // and leave the path edit enabled. Going through true first makes the second call emit
    // toggled(false), which disables the edit and its button.
    m_override->setChecked(!on);
    m_override->setChecked(on);
}
bool CProducerConfig::DebugLogging() const
{
    return m_debugLogging->isChecked();
}
void CProducerConfig::SetDebugLogging(bool on)
{
    // Same two steps as in SetOverride: whatever the earlier state, the last signal carries the
    // wanted value to the log edit and its button.
    m_debugLogging->setChecked(!on);
    m_debugLogging->setChecked(on);
}
bool CProducerConfig::CxpV10() const
{
    return m_cxpV10->isChecked();
}
void CProducerConfig::SetCxpV10(bool on)
{
    // One call is enough, as no other widget follows this box.
    m_cxpV10->setChecked(on);
}

// "1A" gives 26, and an empty edit gives 0xFFFFFFFF. A typed "FFFFFFFF" gives that same value, so
// callers cannot tell it from a missing address.
uint32_t CProducerConfig::ParseRegister(const QLineEdit* edit)
{
    bool ok = false;
    const uint32_t value = edit->text().toUInt(&ok, 16);
    return ok ? value : 0xFFFFFFFFu;
}
void CProducerConfig::ShowRegister(QLineEdit* edit, uint32_t value)
{
    // No padding with zeros: 0xABC is shown as "ABC". A 32-bit value has at most eight digits, so
    // it always fits the input mask.
    edit->setText(QString::number(value, 16).toUpper());
}
uint32_t CProducerConfig::WidthRegister() const
{
    return ParseRegister(m_widthEdit);
}
void CProducerConfig::SetWidthRegister(uint32_t value)
{
    ShowRegister(m_widthEdit, value);
}
uint32_t CProducerConfig::HeightRegister() const
{
    return ParseRegister(m_heightEdit);
}
void CProducerConfig::SetHeightRegister(uint32_t value)
{
    ShowRegister(m_heightEdit, value);
}
uint32_t CProducerConfig::PixelFormatRegister() const
{
    return ParseRegister(m_pixelFormatEdit);
}
void CProducerConfig::SetPixelFormatRegister(uint32_t value)
{
    ShowRegister(m_pixelFormatEdit, value);
}

// "250" gives 250; an empty text, letters or a number beyond the int range give -1. A typed minus
// sign is accepted, so other negative results are possible too.
int32_t CProducerConfig::Timeout() const
{
    bool ok = false;
    const int value = m_timeoutEdit->text().toInt(&ok, 10);
    return ok ? value : -1;
}
void CProducerConfig::SetTimeout(uint32_t value)
{
    // Shown as unsigned: 0xFFFFFFFF appears as "4294967295", which is too large for toInt, so
    // Timeout() returns -1 for it again.
    m_timeoutEdit->setText(QString::number(value));
}

void CProducerConfig::__browseXML()
{
    QSettings settings = ProgramSettings();
    // The dialog allows several files to be selected, but only the first is used. It opens in the
    // folder remembered by the last successful choice, so the key must match the one passed to
    // RememberFolder below.
    const QStringList files = QFileDialog::getOpenFileNames(
        this, "Select a file", settings.value("BrowseXmlLastDir").toString(), "XML files (*.xml *.zip)");
    // The list is empty when the user cancels; title, edit and remembered folder then stay
    // unchanged.
    if (files.isEmpty())
        return;
    const QString& file = files.first();
    // Qt returns paths with "/" on every platform. For "/data/cams/a.xml" the last slash is at 10,
    // so the title becomes "a.xml" and the remembered folder "/data/cams".
    const int slash = file.lastIndexOf('/');
    setWindowTitle(file.mid(slash + 1));
    m_xmlEdit->setText(file);
    // Comes after the edit is filled, so a failed save costs only the remembered folder. Its
    // warning carries the new window title, the file's name.
    RememberFolder(this, "BrowseXmlLastDir", file.left(slash));
}

// Unlike the XML slot, this remembers the chosen directory itself, so the next browse opens inside
// it, and it leaves the window title alone. DontResolveSymlinks keeps a path through a link as the
// user picked it.
void CProducerConfig::__browseDebug()
{
    QSettings settings = ProgramSettings();
    const QString directory =
        QFileDialog::getExistingDirectory(this, "Open Directory", settings.value("BrowseDebugDir").toString(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog leaves the field as it was.
    if (directory.isEmpty())
        return;
    m_logEdit->setText(directory);
    RememberFolder(this, "BrowseDebugDir", directory);
}

} // namespace producerconfig
