// The device row: what it shows, opening and closing, and its register console.
#include "GenTLItemDevice.h"

#include "CommandLine/CommandLineController.h"
#include "DeviceW.h"
#include "Interface.h"
#include "ModelItemType.h"
#include "ProducerGates.h"
#include "ReportError.h"
#include "RowIcons.h"
#include "TL.h"
#include "controllers/GenICamFeatureBrowserController.h"

CGenTLItemDevice::CGenTLItemDevice(const DeviceLocation& location)
    : CGenTLItem(location.devInfo.GetDisplayName(), QString::fromStdString(location.devInfo.GetId()),
                 ModelItemTypeDevice, QString()),
      m_icon(RowIcon("kc_Camera")), m_iconWithoutStream(RowIcon("kc_CameraWithoutStream")),
      m_location(location)
{
    // Set here because the base constructor was given an empty tool tip. The parts run from the
    // outside in: producer id, interface name, device name.
    m_toolTip = JoinWithBar({QString::fromStdWString(location.tlInfo.GetWideId()),
                             QString::fromStdString(location.intInfo.GetDisplayName()),
                             QString::fromStdString(location.devInfo.GetDisplayName())});
}

// Does not go through Close, so neither closing signal is emitted. Members are destroyed in
// reverse order of declaration, which releases the console and the browser before the device.
CGenTLItemDevice::~CGenTLItemDevice() = default;

QVariant CGenTLItemDevice::data(int role) const
{
    // Chosen anew on each request from the location's stream list, so an icon stored on the item
    // with setIcon would not be shown.
    if (role == Qt::DecorationRole)
        return m_location.streamIds.empty() ? m_iconWithoutStream : m_icon;
    if (role == Qt::ToolTipRole)
        return m_toolTip;
    return QStandardItem::data(role);
}

void CGenTLItemDevice::SetDevice(std::shared_ptr<CDeviceW> device)
{
    // From here on IsOpen is true for a non-null device. CreateCommandLine reads this member, so
    // it has to be called afterwards.
    m_device = std::move(device);
}

void CGenTLItemDevice::CreateCommandLine()
{
    m_featureBrowser = std::make_shared<CGenICamFeatureBrowserController>();
    if (!m_device)
        return;
    std::shared_ptr<CTL> tl = m_device->GetTL();
    // Both queries run before the CoaXPress test, so a failure in them reaches the caller for any
    // open device, not just for CoaXPress ones.
    const uint32_t version = tl->GetTLVersion();
    const std::string vendor = tl->GetTLVendor();
    if (!IsCoaXPressDevice())
        return;
    if (IsCommandLineCompatible(version, vendor)) {
        m_commandLine = std::make_shared<CCommandLineController>();
        // The controller receives this row as a plain pointer, while the row itself holds the
        // controller through m_commandLine.
        m_commandLine->AttachDevice(true, this);
        return;
    }
    ReportQualifiedError(CQualifiedError("Command Line not available",
                                         "v" + tl->GetStringTLVersion() +
                                             " of the GenTL Producer is not compatible with KivoCapture's "
                                             "Command Line. Use " +
                                             "v1.3.2.0" + " or higher.",
                                         ErrorSeverity::Warning, m_displayName));
}

QTabWidget* CGenTLItemDevice::GetFeatureBrowserWidget() const
{
    return m_featureBrowser ? m_featureBrowser->GetWidget() : nullptr;
}

QWidget* CGenTLItemDevice::GetCommandLineView() const
{
    return m_commandLine ? m_commandLine->GetView() : nullptr;
}

void CGenTLItemDevice::Close()
{
    // Makes a repeated call silent, so the two signals below are emitted only for a row that was
    // really open.
    if (!IsOpen())
        return;
    // Emitted while everything is still held, so directly connected receivers can still reach the
    // device and the widgets through this row.
    emit ItemAboutToBeClosed(this);
    m_featureBrowser.reset();
    m_commandLine.reset();
    // Gives up this row's share only: a caller that kept the pointer from GetDevice keeps the
    // device object alive.
    m_device.reset();
    emit ItemClosed(this);
}

bool CGenTLItemDevice::IsCoaXPressDevice() const
{
    if (!m_device)
        return false;
    // The interface is reached through the opened device, so a closed row answers false whatever
    // its hardware is. Ask before Close.
    return m_device->GetInterface()->GetDeviceTLType(m_location.devInfo) == "CXP";
}
