// The device tree model's connection to the hardware: opening the current device with its firmware
// check and camera link set-up, and closing it again.
#include "GenTLModel.h"

#include "Device.h"
#include "DeviceW.h"
#include "Events/EventController.h"
#include "Events/EventManager.h"
#include "Events/EventModel.h"
#include "ExceptionSource.h"
#include "FileItem.h"
#include "GenTLItemDevice.h"
#include "GenTLItemInterface.h"
#include "GenTLItemStream.h"
#include "GenTLPort.h"
#include "HardwareNode.h"
#include "Interface.h"
#include "ModelItemType.h"
#include "Preferences/PreferencesPort.h"
#include "ReportError.h"
#include "RowIcons.h"
#include "Stream.h"
#include "StreamImageSequenceItem.h"
#include "TL.h"
#include "TLFactory.h"
#include "VHLExceptions.h"
#include "common/GenTLModuleType.h"
#include "impl/SelectedAccess.h"
#include "controllers/GenICamFeatureBrowserController.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdint>
#include <stdexcept>

namespace {

// A firmware revision as the operator knows it: three upper-case hexadecimal parts, the top one
// from bit 16 up (0x11A05 reads 1.1A.5).
std::string RevisionText(uint32_t revision)
{
    // No field width is given, so leading zeros are dropped: 0x1000A reads 1.0.A. The casing is
    // applied last, to the finished text.
    return QStringLiteral("%1.%2.%3")
        .arg(revision >> 16, 0, 16)
        .arg((revision >> 8) & 0xFF, 0, 16)
        .arg(revision & 0xFF, 0, 16)
        .toUpper()
        .toStdString();
}

} // namespace

// Wraps OpenCurrentDevice so that success, a quiet return and an exception alike pass through
// EndOpening; a flag left set would turn every later Connect into a silent no-op.
void CGenTLModel::OpenDevice()
{
    // A second Connect while the first one lets events run would open the device twice.
    if (m_opening)
        return;
    m_opening = true;
    try {
        OpenCurrentDevice();
    } catch (...) {
        EndOpening();
        throw;
    }
    EndOpening();
}

// The flag falls before the held rebuilds are applied, because ApplyHeldRebuilds returns without
// doing anything while RebuildsHeld() is true.
void CGenTLModel::EndOpening()
{
    m_opening = false;
    ApplyHeldRebuilds();
}

// Catches up on what was put off. However many rebuilds were held, the rows are laid out once, but
// RefreshModelDone goes out once per held completion: three held completions give one rebuild and
// three signals.
void CGenTLModel::ApplyHeldRebuilds()
{
    if (RebuildsHeld() || (!m_rebuildHeld && m_heldDones == 0))
        return;
    // Cleared before the rebuild, so that a request noted while UpdateQtModel runs is not wiped
    // afterwards.
    m_rebuildHeld = false;
    UpdateQtModel();
    for (; m_heldDones > 0; --m_heldDones)
        emit RefreshModelDone();
}

// Picks the rows, opens the device and, for a stream row, its stream, then lets CompleteOpening
// fill the rows. A failure after the rows have been given anything is undone here, stream before
// device, and leaves as a qualified error.
void CGenTLModel::OpenCurrentDevice()
{
    // Guarded: the rows outlive the events run below only because rebuilds wait meanwhile.
    QPointer<CGenTLItemStream> stream = GetSelectedStream();
    QPointer<CGenTLItemDevice> device =
        stream ? qobject_cast<CGenTLItemDevice*>(GetParentDevice(stream)) : GetSelectedDevice();
    // The test is on the row being connected: a stream may still be connected while its device is
    // already open on its own.
    if (!device || (stream ? stream->IsOpen() : device->IsOpen()))
        return;
    QPointer<CGenTLItemInterface> interface = dynamic_cast<CGenTLItemInterface*>(GetParentDevice(device));
    // Kept as a plain flag because the guarded pointer turns null when its row is deleted, which
    // would then look like a device opened without a stream.
    const bool wantStream = stream != nullptr;
    // Errors name the current stream's device: empty for a device opened on its own.
    const std::string errorSource = stream ? GetItemName(stream) : std::string();

    ReportQualifiedError(
        CQualifiedError("Connecting to " + GetItemName(device), "", ErrorSeverity::Information));
    // Once, so that the console shows the line before the producer's slow calls begin.
    QCoreApplication::processEvents();
    // The events just run may have deleted a row. That cancels the attempt without an error, and
    // only the button is put back.
    if (!device || (wantStream && !stream)) {
        emit UncheckConnectButton();
        return;
    }

    try {
        // Declared in this order so that, on leaving the block, the local stream reference is
        // released before the device's.
        std::shared_ptr<CDeviceW> opened;
        std::shared_ptr<CStream> openedStream;
        try {
            // A device opened on its own before its stream is connected keeps its opened device.
            opened = device->IsOpen() ? device->GetDevice()
                                      : CTLFactory::GetInstance()->OpenDevice(device->GetLocation(),
                                                                              GenTL::DEVICE_ACCESS_CONTROL);
            if (stream) {
                openedStream = std::shared_ptr<CStream>(
                    opened->GetDevice()->OpenStream(static_cast<uint32_t>(stream->GetStreamIndex())));
                openedStream->EnableEvents();
            }
        } catch (const Varnholt::CVHLException&) {
            // An enumeration running meanwhile may have taken the device away: no error then.
            if (m_refreshing) {
                emit UncheckConnectButton();
                return;
            }
            throw;
        }
        try {
            // The device row gets its device first: CompleteOpening works through the row and
            // later requires it to be still open.
            device->SetDevice(opened);
            CompleteOpening(device, stream, opened, openedStream, interface);
        } catch (...) {
            // The stream row first: its feature browser and engine go before the device.
            if (stream)
                stream->Close();
            // Without this reset the local reference would keep the stream alive past the closing
            // of its device.
            openedStream.reset();
            if (device)
                device->Close();
            throw;
        }
    } catch (...) {
        // Failures of both inner blocks meet here, including the operator's choice to update the
        // firmware instead, so the button is unchecked in one place.
        emit UncheckConnectButton();
        throw QualifyCurrentException("Error attempting to open image source.", "Unknown error.",
                                      errorSource);
    }
}

// Prepares the row's feature browser, checks the firmware, adds the node maps, and only then
// announces the row and starts the updaters. It may throw at any step; apart from the firmware
// abort, undoing is left to the caller.
void CGenTLModel::CompleteOpening(QPointer<CGenTLItemDevice> device, QPointer<CGenTLItemStream> stream,
                                  const std::shared_ptr<CDeviceW>& opened,
                                  const std::shared_ptr<CStream>& openedStream,
                                  QPointer<CGenTLItemInterface> interface)
{
    CGenICamFeatureBrowserController* browser = nullptr;
    if (stream) {
        stream->Open(openedStream, opened->GetDevice(), DisplayMode());
        browser = stream->GetFeatureBrowserController();
    } else {
        device->CreateCommandLine();
        browser = device->GetFeatureBrowserController();
    }
    connect(browser, &CGenICamFeatureBrowserController::RequestGenICamFeatureBrowserContextMenu, this,
            &CGenTLModel::ShowGenICamFeatureBrowserContextMenu);

    const DeviceLocation& location = opened->GetLocation();
    const std::string source = "FG|" + location.devInfo.GetDisplayName();
    // A yes to the update ends the opening. The rows are closed before the flash tool is asked
    // for, and the exception then makes the caller close them once more, so Close must bear a
    // second call.
    if (CheckFirmware(opened->GetDeviceNodemap(), interface, source)) {
        if (stream)
            stream->Close();
        if (device)
            device->Close();
        emit LaunchFlashProgramming();
        throw CQualifiedError("Device open aborted by user", "Launching Flash Programming Tool",
                              ErrorSeverity::Warning, source);
    }
    // The firmware question ran events; the rows are kept meanwhile, but not their being open.
    if (!device || (stream && !stream->IsOpen()) || !device->IsOpen())
        VHL_THROW(RuntimeException, "The device row was closed while it was being opened.");

    // The browser is a plain pointer taken before the firmware question, so it may be used again
    // only after the check above that the row is still open.
    browser->AddNodeMap(GenTLModuleType_System, location.tlInfo.GetDisplayName().c_str(),
                        opened->GetSystemNodemap());
    browser->AddNodeMap(GenTLModuleType_Interface, location.intInfo.GetDisplayName().c_str(),
                        opened->GetInterfaceNodemap());
    browser->AddNodeMap(GenTLModuleType_Device, source.c_str(), opened->GetDeviceNodemap());

    CDevice& module = *opened->GetDevice();
    // The link is set up before the camera's node map is fetched: CoaXPress through the
    // interface's port, other links by the preferred baud rate.
    if (module.HasRemoteDevice()) {
        if (module.GetPort()->IsCoaXPressTL())
            ConfigureCxpLink(opened->GetInterface()->GetPort(), module.GetPort());
        else
            ApplyDefaultBaudRate(opened->GetDeviceNodemap());
        // A camera whose description cannot be read leaves the device usable without it.
        const auto limited = [&] {
            // Works only when called from inside a catch handler, since it takes its details from
            // the exception being handled. It reports and returns, so the opening goes on.
            const CQualifiedError failure = QualifyCurrentException("", "");
            ReportQualifiedError(CQualifiedError("Unable to create nodemap, opening in a limited mode.",
                                                 failure.GetDetails(), ErrorSeverity::Warning, source));
        };
        try {
            browser->AddNodeMap(GenTLModuleType_RemoteDevice, location.devInfo.GetDisplayName().c_str(),
                                opened->GetRemoteDeviceNodemap());
        } catch (const CQualifiedError&) {
            // Errors that are already qualified end the opening. This handler stands first so that
            // the next one cannot turn them into the limited mode.
            throw;
        } catch (const std::exception&) {
            limited();
        } catch (const GenICam::GenericException&) {
            limited();
        }
    } else {
        ReportQualifiedError(
            CQualifiedError("No available Remote Device.", "", ErrorSeverity::Information, source));
    }

    if (stream) {
        browser->AddNodeMap(GenTLModuleType_Stream, stream->GetDisplayName().c_str(),
                            openedStream->GetNodemap());
        // A stream without an event controller is opened all the same, just without event
        // managers.
        if (CEventController* events = stream->GetEventController()) {
            GenApi::CNodeMapRef streamMap = openedStream->GetNodemap();
            events->GetEventModel()->AddEventManagers(
                CreateEventManagers(streamMap._Ptr, openedStream->GetPort()->GetEventNames()));
        }
        emit GenTLStreamOpened(stream);
    } else {
        emit GenTLDeviceOpened(device);
    }
    // Started last, when the browser holds all its node maps and the receivers of the opened
    // signal have run.
    browser->StartAutoUpdaters();
    if (stream) {
        // Unique, because a second connection on a reopened row would run OnRecordComplete twice
        // for one recording.
        connect(stream, &CGenTLItemStream::RecordComplete, this, &CGenTLModel::OnRecordComplete,
                Qt::UniqueConnection);
        connect(stream, &CGenTLItemStream::FirstImageSet, this, &CGenTLModel::OnFirstImageSet,
                Qt::UniqueConnection);
    }
    // Reached only when every step above succeeded, so a failed opening leaves no entry. Opening
    // again on the same interface or producer replaces its entry.
    m_openedInterfaces[location.intInfo.GetId()] = opened->GetInterface();
    m_openedProducers[QString::fromStdWString(location.tlInfo.GetWideId())] = opened->GetTL();
}

// Returns true only if the operator asks for the update now. Unreadable revisions, equal ones, a
// missing interface row and a mismatch already asked about all let the opening continue. Flash
// 0x10203 against library 0x10204 is reported as [1.2.3] and [1.2.4].
bool CGenTLModel::CheckFirmware(GenApi::CNodeMapRef nodemap, CGenTLItemInterface* interface,
                                const std::string& source)
{
    GenApi::CIntegerPtr flash = nodemap._GetNode("ZNX_REV_FW_FLASH");
    GenApi::CIntegerPtr library = nodemap._GetNode("ZNX_REV_FW_LIB");
    if (!GenApi::IsReadable(flash) || !GenApi::IsReadable(library))
        return false;
    const auto board = static_cast<uint32_t>(flash->GetValue());
    const auto carried = static_cast<uint32_t>(library->GetValue());
    if (board == carried)
        return false;
    const std::string text = "Board contains firmware [" + RevisionText(board) +
                             "] - DLL contains firmware [" + RevisionText(carried) + "].";
    ReportQualifiedError(CQualifiedError("Board firmware does not match library version", text,
                                         ErrorSeverity::Warning, source));
    // Asked once per board: later devices on it only report the mismatch.
    if (!interface || interface->HasFirmwareMismatch())
        return false;
    // Set before the question is shown, since the question runs events. It also stays set after a
    // no.
    interface->SetFirmwareMismatch(true);
    const QString warning = "Warning: board firmware mismatch!\n" + QString::fromStdString(text);
    interface->AddWarning(RowIcon("kc_FG-Warning"), warning);
    // The receiver writes its answer into this variable, so it must run before emit returns; with
    // no receiver connected, No stands.
    int result = QMessageBox::No;
    emit FirmwareWarning(QString::fromStdString(interface->GetDisplayName()),
                         warning + "\n\nWould you like to update the firmware now?", result);
    return result == QMessageBox::Yes;
}

// Finds the device among the interface's devices by its DeviceID and clears RequestCxpLinkConfig
// under that selection. If no entry matches, nothing is written.
void CGenTLModel::ConfigureCxpLink(CGenTLPort* interfacePort, CGenTLPort* devicePort)
{
    int32_t count = 0;
    interfacePort->GetInt32("DeviceCount", count);
    std::string id;
    devicePort->GetStdString("DeviceID", id);
    // The interface's DeviceSelector is the operator's setting (the feature browser shows it): each
    // device is looked at under a borrowed selection that is put back.
    GenApi::CNodeMapRef nodeMap = interfacePort->GetNodemap();
    GenApi::CIntegerPtr selector = nodeMap._GetNode("DeviceSelector");
    for (int32_t index = 0; index < count; ++index) {
        // The lambda's result says whether to stop. With IDs A, B, C and B sought, index 0 gives
        // false, index 1 clears the request and gives true, and index 2 is never selected.
        const bool found = WithSelectedIndex(*selector, index, [&] {
            std::string selected;
            interfacePort->GetStdString("DeviceID", selected);
            if (selected != id)
                return false;
            // An interface lacking this feature still counts as a match, so the search ends there.
            if (interfacePort->IsFeatureAvailable("RequestCxpLinkConfig"))
                interfacePort->SetBoolean("RequestCxpLinkConfig", false);
            return true;
        });
        if (found)
            return;
    }
}

// The recorded sequence goes even when the stream is already closed, because its row can remain
// after the stream's closing.
void CGenTLModel::CloseStreamRow(CGenTLItemStream* stream)
{
    CloseRelatedSequence(stream);
    if (!stream->IsOpen())
        return;
    // Disconnected before Close, so that a completion signalled during closing cannot add a new
    // sequence row.
    disconnect(stream, &CGenTLItemStream::RecordComplete, this, &CGenTLModel::OnRecordComplete);
    disconnect(stream, &CGenTLItemStream::FirstImageSet, this, &CGenTLModel::OnFirstImageSet);
    stream->Close();
}

void CGenTLModel::CloseDeviceRow(CGenTLItem* device)
{
    if (!device)
        return;
    // Its streams first, each with its recorded frames: an open stream or a recorded frame must not
    // outlive the device it came from.
    const auto* node = static_cast<const CHardwareNode*>(device->data(HardwareNodeRole).value<void*>());
    // A device row without a hardware node has no streams to look up and is simply closed. The
    // type test is what makes the static cast below valid.
    if (node)
        for (const auto& child : node->GetChildren())
            if (child->GetItem() && child->GetItem()->type() == ModelItemTypeStream)
                CloseStreamRow(static_cast<CGenTLItemStream*>(child->GetItem()));
    device->Close();
}

// Tries stream, file, sequence and device in that order and handles the first one selected; with
// none selected nothing happens.
void CGenTLModel::CloseSelectedItem()
{
    if (CGenTLItemStream* stream = GetSelectedStream()) {
        // Taken before anything is closed, so the error can still name its source.
        const std::string source = GetItemName(stream);
        try {
            CloseRelatedSequence(stream);
            // For a stream that is not open, only its recorded sequence is closed and the device
            // stays as it is.
            if (!stream->IsOpen())
                return;
            CloseStreamRow(stream);
            // This closes the device's other streams too, as none may stay open on a closed
            // device.
            CloseDeviceRow(GetParentDevice(stream));
        } catch (...) {
            throw QualifyCurrentException("Error attempting to close image source.", "Unknown error.",
                                          source);
        }
        return;
    }
    if (CFileItem* file = GetSelectedFile()) {
        CloseFile(file);
        return;
    }
    if (CImageSequenceItem* sequence = GetSelectedSequence()) {
        auto* recorded = dynamic_cast<CStreamImageSequenceItem*>(sequence);
        CGenTLItemStream* stream = recorded ? recorded->GetStream() : nullptr;
        // The link is cleared only if it points to this very row, so a stream linked to another
        // recording keeps that link. Clearing comes first, or the stream would point to a deleted
        // row.
        if (stream && stream->GetRelatedSequence() == recorded)
            stream->ClearRelatedSequence();
        CloseImageSequence(sequence, stream);
        return;
    }
    if (CGenTLItemDevice* device = GetSelectedDevice()) {
        const std::string source = GetItemName(device);
        try {
            CloseDeviceRow(device);
        } catch (...) {
            throw QualifyCurrentException("Error attempting to close Device.", "Unknown error.", source);
        }
    }
}

// Never fails the opening: whatever is thrown inside ends as a warning, and the device keeps its
// current rate. A device without this feature, or a model without preferences, is left alone
// silently.
void CGenTLModel::ApplyDefaultBaudRate(GenApi::CNodeMapRef nodemap)
{
    // Stands in the warning until the preferred rate has been read, so a failure before that names
    // no rate.
    std::string name = "Unknown";
    try {
        GenApi::INode* node = nodemap._GetNode("DeviceSerialPortBaudRate");
        if (!node)
            return;
        GenApi::CEnumerationPtr baudRate = node;
        if (!GenApi::IsAvailable(baudRate))
            throw std::runtime_error(
                "Internal error: unimplemented or unavailable DeviceSerialPortBaudRate.");
        if (!m_preferences)
            return;
        std::string preferred;
        if (!GetDefaultSerialPortBaudRate(m_preferences, preferred) || preferred.empty())
            throw std::runtime_error("Internal error: failed accessing Default Baud rate.");
        name = preferred;
        // The preferences' entries bear the names of the device's entries.
        baudRate->FromString(name.c_str(), true);
        ReportQualifiedError(
            CQualifiedError("Baud rate set to " + name + ". See Preferences to change default Baud rate.", "",
                            ErrorSeverity::Information));
    } catch (...) {
        CQualifiedError failure = QualifyCurrentException("", "Unknown error.");
        ReportQualifiedError(CQualifiedError(
            "Error attempting to configure serial link between frame grabber and camera to " + name +
                " Baud rate as selected in Preferences.\n"
                "The application will continue at the current Baud rate.\n"
                "You may try setting 'DeviceSerialPortBaudRate' manually in the Feature Browser.",
            failure.GetDetails(), ErrorSeverity::Warning));
    }
}
