// Reading the boards once and writing their rows and the clipboard text.
#include "BoardInfo/BoardInfoModel.h"

#include "Device.h"
#include "DeviceW.h"
#include "GenTLPort.h"
#include "ReportError.h"
#include "StringUtility.h"
#include "TLFactory.h"
#include "VHLExceptions.h"

#include <Base/GCBase.h>

#include <QColor>
#include <QFont>
#include <QTextStream>

#include <algorithm>
#include <string>
#include <vector>

// Opens one device per interface, reads the board's values through the port of its device module
// and builds a two-column tree and a plain text from them. The constructor does the reading:
// AddBoard opens the device, and AddRow appends each value to the tree and to the stream in one
// go, so both keep the same order. A string or version that cannot be read is reported and shown
// as Unknown, while a board that cannot be opened is reported and left out. Afterwards ToString
// just returns the collected text.
class CBoardInfoModel::CImpl {
public:
    QString text;
    // Writes into text through a pointer, so text has to be declared before it and destroyed after
    // it.
    QTextStream stream{&text};
    // The device of the board being read.
    std::unique_ptr<CDeviceW> device;
};

namespace {

const char* const kUnknown = "Unknown";

// The description of the exception being handled (a GenICam exception's, a standard one's text).
std::string CurrentExceptionText()
{
    // Rethrows the exception in flight to sort it by type. Call it from within a catch block: with
    // no exception active, a bare throw ends the program through std::terminate.
    try {
        throw;
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown Error.";
    }
}

void ReportFeatureReadError(const std::string& feature, const std::string& device)
{
    ReportQualifiedError(CQualifiedError("Failed reading '" + feature + "'feature", CurrentExceptionText(),
                                         ErrorSeverity::Error, device));
}

QString ReadString(CGenTLPort& port, const std::string& feature, const std::string& device)
{
    try {
        std::string value;
        port.GetStdString(feature, value);
        return QString::fromStdString(value);
    } catch (...) {
        // Reported inside the handler because CurrentExceptionText needs the exception to be still
        // active. Control then falls through to the placeholder, so one unreadable feature does
        // not cost the board its other rows.
        ReportFeatureReadError(feature, device);
    }
    return kUnknown;
}

// Three bytes of the register, most significant first, in hexadecimal, then ".0".
QString ReadVersion(CGenTLPort& port, const std::string& feature, const std::string& device)
{
    try {
        uint32_t value = 0;
        port.GetUInt32(feature, value);
        // The shift drops the register's top byte and moves the other three up: 0x00050203 becomes
        // 0x05020300, whose lowest byte is zero.
        return QString::fromStdString(VersionToString(value << 8, true));
    } catch (...) {
        ReportFeatureReadError(feature, device);
    }
    return kUnknown;
}

} // namespace

CBoardInfoModel::CBoardInfoModel(const std::list<DeviceLocation>& devices, QObject* parent)
    : QStandardItemModel(0, 2, parent), m_impl(std::make_unique<CImpl>())
{
    // Ids of the interfaces that already have their board in the tree. Several devices may sit on
    // one interface, and the first that works is enough.
    std::vector<std::string> shown;
    for (const DeviceLocation& location : devices) {
        const std::string& interfaceId = location.intInfo.GetId();
        if (std::find(shown.begin(), shown.end(), interfaceId) != shown.end())
            continue;
        try {
            AddBoard(location);
            // Recorded only after AddBoard has returned. If the first device of an interface
            // fails, the next device with the same id gets its try; once one succeeds, the rest
            // are skipped.
            shown.push_back(interfaceId);
        } catch (const GenICam::GenericException& e) {
            ReportQualifiedError(CQualifiedError("Error retrieving board information", e.GetDescription(),
                                                 ErrorSeverity::Warning));
        } catch (const CQualifiedError& error) {
            // Already carries its own title, text and severity, so it is passed on unchanged.
            ReportQualifiedError(error);
        } catch (const std::exception& e) {
            ReportQualifiedError(
                CQualifiedError("Error retrieving board information", e.what(), ErrorSeverity::Error));
        } catch (...) {
            ReportQualifiedError(CQualifiedError("Error retrieving board information", "Unknown Error.",
                                                 ErrorSeverity::Error));
        }
        // Runs after success and failure alike, so a device is let go before the next one is
        // opened.
        m_impl->device.reset();
    }
}

CBoardInfoModel::~CBoardInfoModel() = default;

void CBoardInfoModel::AddBoard(const DeviceLocation& location)
{
    const std::string& interfaceName = location.intInfo.GetDisplayName();
    const std::string& deviceName = location.devInfo.GetDisplayName();
    try {
        // Control access is tried first. Only a refused access leads to the read-only attempt;
        // another exception, or a failure of that second attempt, goes to the constructor's
        // handlers.
        m_impl->device = CTLFactory::GetInstance()->OpenDevice(location, GenTL::DEVICE_ACCESS_CONTROL);
    } catch (const Varnholt::AccessDeniedException&) {
        // Another holder keeps the device read-only: the board shows what read-only access gives.
        m_impl->device = CTLFactory::GetInstance()->OpenDevice(location, GenTL::DEVICE_ACCESS_READONLY);
    }
    // Covers an open that returns null without throwing. It comes before the board's row is added,
    // so a board that did not open leaves no empty entry in the tree or the text.
    if (!m_impl->device)
        throw CQualifiedError("Failed retrieving board information",
                              "Unable to open " + interfaceName + " / " + deviceName, ErrorSeverity::Error);
    CGenTLPort& port = *m_impl->device->GetDevice()->GetPort();

    const QString boardName = QString::fromStdString(interfaceName);
    auto* board = new QStandardItem(boardName);
    invisibleRootItem()->appendRow({board, new QStandardItem(QString())});
    m_impl->stream << boardName << '\n';

    AddRow(board, "ZNX Library Version", ReadVersion(port, "ZNX_REV_SW", deviceName));
    AddRow(board, "Firmware Design", ReadString(port, "ZNX_STR_DESIGN_FLASH", deviceName));
    AddRow(board, "Firmware Version in FPGA", ReadVersion(port, "ZNX_REV_HW", deviceName));
    AddRow(board, "Firmware Version in ZNX Library", ReadVersion(port, "ZNX_REV_FW_LIB", deviceName));
    AddRow(board, "Board Properties", ReadString(port, "ZNX_BOARD_PROPERTIES", deviceName));
    AddRow(board, "Serial Number", ReadString(port, "ZNX_SERIAL_NUMBER", deviceName));

    // The value stays empty because this row serves as the parent of the two link rows below.
    QStandardItem* pci = AddRow(board, "PCI Bus Information", QString());
    QString operating = kUnknown, capabilities = kUnknown;
    int32_t info = 0;
    // One register supplies both texts. The nothrow read signals failure by returning false, so
    // both rows then stay Unknown and, unlike the reads above, no error is reported here.
    if (port.GetInt32("ZNX_PCIE_INFO", info, std::nothrow)) {
        operating = QString::fromStdString(PcieOperatingText(uint32_t(info)));
        capabilities = QString::fromStdString(PcieCapabilityText(uint32_t(info)));
    }
    AddRow(pci, "Operating", operating);
    AddRow(pci, "Board Capabilities", capabilities);
    // The blank line separates this board from the next in the plain text.
    m_impl->stream << '\n';
}

QStandardItem* CBoardInfoModel::AddRow(QStandardItem* parent, const QString& label, const QString& value)
{
    auto* labelItem = new QStandardItem(label);
    parent->appendRow({labelItem, new QStandardItem(value)});
    int level = 0;
    // Counts the ancestors up to the top level. A row under a board gets level 1 and three blanks,
    // a row under the PCI entry level 2 and six. The parent must already be attached to the tree,
    // or the count comes out too small.
    for (QStandardItem* item = parent; item && item != invisibleRootItem(); item = item->parent())
        ++level;
    const QString indent(3 * level, ' ');
    QTextStream& text = m_impl->stream;
    if (!value.contains('\n')) {
        text << indent << label << ": " << value << '\n';
        return labelItem;
    }
    text << indent << label << ": " << '\n';
    QStringList lines = value.split('\n');
    // A value "a\nb\n" splits into "a", "b" and an empty string, which would otherwise add a blank
    // line to the text.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast(); // the value's last line feed ends its last line
    // One step deeper than the label: for a row directly under a board the label has three blanks
    // and its value lines have six.
    const QString lineIndent(3 * level + 3, ' ');
    for (const QString& line : lines)
        text << lineIndent << line << '\n';
    return labelItem;
}

QVariant CBoardInfoModel::data(const QModelIndex& index, int role) const
{
    // An index without a valid parent is a board's own row; weight 75 is bold on Qt's font scale.
    if (role == Qt::FontRole && index.isValid() && !index.parent().isValid()) {
        QFont font;
        font.setWeight(75);
        return font;
    }
    if (role == Qt::ForegroundRole && index.column() == 1)
        return QColor(Qt::darkGray);
    // Values may span several lines; top alignment keeps the label level with the first of them.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignTop);
    return QStandardItemModel::data(index, role);
}

QString CBoardInfoModel::ToString() const
{
    // Pushes out whatever the stream may still hold, so that the returned copy is complete.
    m_impl->stream.flush();
    return m_impl->text;
}
