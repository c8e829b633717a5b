// The device tree model's file side: image files as rows, saving the displayed image, configuration
// files of the current stream's device, its software trigger, the image-file filter and image sizes.
#include "GenTLModel.h"

#include "CDisplay.h"
#include "Device.h"
#include "DeviceW.h"
#include "DisplayableItem.h"
#include "ExceptionSource.h"
#include "FileIcons.h"
#include "FileItem.h"
#include "GenTLItemDevice.h"
#include "GenTLItemStream.h"
#include "GenTLPort.h"
#include "IImageSequence.h"
#include "ImageSequenceItem.h"
#include "ModelItemType.h"
#include "Preferences/PreferencesPort.h"
#include "ReportError.h"
#include "Stream.h"
#include "VHLExceptions.h"
#include "config/ConfigurationFile.h"
#include "files/ImagePersistence.h"

#include <KivoApi/CImage.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How the producer refuses a camera configuration file the board library did not wholly apply: this head,
// then one line per report of the board library's processing (each line not applied with its reason, and
// that none took effect).
constexpr const char* kNotApplied = "Not every line of the ZCF file was applied:\n";

// The board library's reports in the producer's refusal; none for any other failure.
std::vector<std::string> NotAppliedReports(const std::string& text)
{
    std::vector<std::string> reports;
    const size_t head = text.find(kNotApplied);
    if (head == std::string::npos)
        return reports;
    std::istringstream rest(text.substr(head + std::strlen(kNotApplied)));
    for (std::string line; std::getline(rest, line);)
        if (!line.empty())
            reports.push_back(line);
    // The port's failure ends its text with the failing call in brackets.
    if (!reports.empty() && reports.back().back() == ']') {
        const size_t call = reports.back().rfind(" [");
        if (call != std::string::npos)
            reports.back().erase(call);
    }
    return reports;
}

// How the producer refuses a camera configuration file the board refused when applying its values together:
// this head and the board's reason, then one line per report of the board library's processing (the lines
// not applied, those behind the refusal), then what the channel holds now.
constexpr const char* kFailed = "Failed loading ZCF file ";
// The board library's reports on a file's lines all say this.
constexpr const char* kFileReport = "Configuration File";

// Splits the producer's refusal of a file the board refused when applying it: the reports that name lines
// of the file, each a text of its own, and the rest of the text; no reports for any other failure.
std::vector<std::string> RefusedWhenAppliedReports(const std::string& text, std::string& rest)
{
    std::vector<std::string> reports;
    if (text.find(kFailed) == std::string::npos)
        return reports;
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(kFileReport) != std::string::npos && line.find(kFailed) == std::string::npos) {
            reports.push_back(line);
        } else {
            if (!kept.empty())
                kept += '\n';
            kept += line;
        }
    }
    // The port's failure ends its text with the failing call in brackets.
    if (!reports.empty() && reports.back().back() == ']' && text.back() == ']') {
        const size_t call = reports.back().rfind(" [");
        if (call != std::string::npos) {
            kept += reports.back().substr(call);
            reports.back().erase(call);
        }
    }
    rest = kept;
    return reports;
}

// The opened device of a stream row's device row; null for other rows and closed devices.
std::shared_ptr<CDeviceW> OpenedDeviceOf(CGenTLItemStream* stream)
{
    CGenTLItemDevice* device = stream ? stream->GetDevice() : nullptr;
    return device ? device->GetDevice() : nullptr;
}

} // namespace

void CGenTLModel::OpenFile(const QString& path)
{
    AddFile(std::make_unique<CFileItem>(path, DisplayMode()));
}

void CGenTLModel::OpenRawFile(const QString& path, int width, int height, int pixelFormat)
{
    AddFile(std::make_unique<CFileItem>(path, DisplayMode(), width, height, pixelFormat));
}

void CGenTLModel::AddFile(std::unique_ptr<CFileItem> file)
{
    if (!file)
        return;
    if (!m_filesBranch) {
        m_filesBranch = std::make_unique<QStandardItem>(FileIcon(), QStringLiteral("Image Files"));
        m_filesBranch->setSelectable(false);
    }
    CFileItem* added = file.get();
    m_files.push_back(std::move(file));
    UpdateQtModel();
    emit FileOpened(added);
}

void CGenTLModel::CloseFile(CFileItem* file)
{
    const auto found =
        std::find_if(m_files.begin(), m_files.end(),
                     [&](const std::unique_ptr<CFileItem>& open) { return open.get() == file; });
    if (!file || found == m_files.end())
        VHL_THROW(InvalidParameterException, "Failed closing file, file is not open");
    if (m_currentItem == file)
        m_currentItem = nullptr;
    // Out of the tree before it goes, so no view sees a deleted row.
    if (file->QStandardItem::parent() == m_filesBranch.get())
        m_filesBranch->takeRow(file->row());
    emit FileAboutToClose(file);
    // As for sequence rows: the receivers may have selected the closing row again.
    if (m_currentItem == file)
        m_currentItem = nullptr;
    m_files.erase(found);
    if (m_filesBranch->rowCount() == 0 && m_filesBranch->model())
        invisibleRootItem()->takeRow(m_filesBranch->row());
    emit ModelChanged();
}

void CGenTLModel::LayoutFiles()
{
    if (m_files.empty())
        return;
    for (const std::unique_ptr<CFileItem>& file : m_files)
        m_filesBranch->appendRow(file.get());
    invisibleRootItem()->appendRow(m_filesBranch.get());
}

void CGenTLModel::SaveImage(const QString& path)
{
    CDisplay* display = GetSelectedDisplay();
    if (!display)
        return;
    const Varnholt::KivoApi::CImagePtr image = display->GetCurrentImage();
    if (!image.IsValid())
        return;
    // The name as written: a RAW file's carries the image's attributes, another's the format's extension.
    const QString written = ImagePersistence::Save(ImagePersistence::GetFileFormat(path), path, image);
    ReportQualifiedError(CQualifiedError("Image saved to disk.", written.toStdString(),
                                         ErrorSeverity::Information, GetCurrentDeviceName()));
}

void CGenTLModel::LoadConfigurationFile(const QString& path)
{
    TransferConfigurationFile(path, true);
}

QString CGenTLModel::SaveConfigurationFile(const QString& path)
{
    return TransferConfigurationFile(path, false);
}

QString CGenTLModel::TransferConfigurationFile(const QString& path, bool load)
{
    CGenTLItemStream* stream = GetSelectedStream();
    const std::shared_ptr<CDeviceW> device = OpenedDeviceOf(stream);
    if (!device)
        return QString();
    if (path.endsWith(QStringLiteral(".zcf"), Qt::CaseInsensitive)) {
        // The producer reads and writes camera configuration files itself; a failing step leaves the
        // later ones undone.
        CGenTLPort* port = device->GetDevice()->GetPort();
        port->SetStdString("ZNX_CONFIG_FILE", path.toUtf8().toStdString());
        try {
            port->Set(load ? "ZNX_CONFIG_FILE_LOAD" : "ZNX_CONFIG_FILE_SAVE");
        } catch (const std::exception& e) {
            // Lines the board refused are named one by one, as the refused values of a GenICam file are;
            // the board keeps the lines it applied, and the load fails.
            const std::vector<std::string> reports =
                load ? NotAppliedReports(e.what()) : std::vector<std::string>();
            std::string rest;
            const std::vector<std::string> refused = load && reports.empty()
                                                         ? RefusedWhenAppliedReports(e.what(), rest)
                                                         : std::vector<std::string>();
            if (!refused.empty()) {
                // The board's reason stays the failure's; each line behind it is named on its own.
                for (const std::string& report : refused)
                    ReportQualifiedError(CQualifiedError(report, path.toStdString(), ErrorSeverity::Error));
                port->SetStdString("ZNX_CONFIG_FILE", std::string());
                VHL_THROW(RuntimeException, rest);
            }
            if (reports.empty())
                throw;
            for (const std::string& report : reports)
                ReportQualifiedError(CQualifiedError(report, path.toStdString(), ErrorSeverity::Error));
            port->SetStdString("ZNX_CONFIG_FILE", std::string());
            VHL_THROW(RuntimeException, "Not every line of " + path.toStdString() + " was applied");
        }
        port->SetStdString("ZNX_CONFIG_FILE", std::string());
        return path;
    }
    CConfigurationFile file(path);
    CConfigurationFile::NodeMapList maps{{GenTLModuleType_System, device->GetSystemNodemap()},
                                         {GenTLModuleType_Interface, device->GetInterfaceNodemap()},
                                         {GenTLModuleType_Device, device->GetDeviceNodemap()}};
    // A device without camera, and a stream that is not open, have no node map to take part.
    if (device->GetDevice()->HasRemoteDevice())
        maps.emplace_back(GenTLModuleType_RemoteDevice, device->GetRemoteDeviceNodemap());
    if (stream->IsOpen() && stream->GetStream())
        maps.emplace_back(GenTLModuleType_Stream, stream->GetStream()->GetNodemap());
    file.AddNodeMaps(maps);
    // The board applies its settings at the write of its buffer memset mode as the start of acquisition
    // applies them: written with the mode it holds, it changes nothing else.
    file.SetApplyingFeature(GenTLModuleType_Device, "ZNX_ACQ_BUFFER_MEMSET_MODE");
    if (!load)
        return file.Save();
    file.Load();
    return path;
}

void CGenTLModel::SoftwareTrigger()
{
    if (const std::shared_ptr<CDeviceW> device = OpenedDeviceOf(GetSelectedStream()))
        device->GetDevice()->GetPort()->Set("ZNX_SWTRIG");
}

QString CGenTLModel::GetImageFileFilter(bool opening, const QString& preferred)
{
    using namespace ImagePersistence;
    std::vector<FileFormat> formats = GetSupportedFileFormats();
    const auto first = std::find_if(formats.begin(), formats.end(), [&](FileFormat format) {
        return preferred.contains(GetFileExtension(format));
    });
    if (first != formats.end())
        std::rotate(formats.begin(), first, first + 1);

    // The longer spellings that only opening accepts.
    const auto alias = [](FileFormat format) {
        return format == Jpeg   ? QStringLiteral("*.jpeg")
               : format == Tiff ? QStringLiteral("*.tiff")
                                : QString();
    };
    QString filter;
    if (opening) {
        filter = QStringLiteral("All files (");
        for (FileFormat format : formats) {
            filter += QStringLiteral("*.") + GetFileExtension(format) + ' ';
            if (!alias(format).isEmpty())
                filter += alias(format) + ' ';
        }
        filter.chop(1);
        filter += QStringLiteral(");;");
    }
    for (FileFormat format : formats) {
        filter += GetFileExtensionDescription(format) + QStringLiteral(" (*.") + GetFileExtension(format);
        if (opening && !alias(format).isEmpty())
            filter += ' ' + alias(format);
        filter += QStringLiteral(");;");
    }
    if (opening)
        filter += QStringLiteral("Any file (*.*);;");
    filter.chop(2);
    return filter;
}

void CGenTLModel::GetImageResolution(QStandardItem* item, int* width, int* height)
{
    if (!item || !width || !height)
        return;
    *width = 640;
    *height = 480;
    auto* modelItem = dynamic_cast<CModelItem*>(item);
    if (item->type() == ModelItemTypeFile && modelItem) {
        const Varnholt::KivoApi::CImage* image = static_cast<CFileItem*>(modelItem)->GetImage();
        *width = static_cast<int>(image->GetWidth());
        *height = static_cast<int>(image->GetHeight());
        return;
    }
    if (item->type() == ModelItemTypeImageSequence && modelItem) {
        IImageSequence* sequence = static_cast<CImageSequenceItem*>(modelItem)->GetSequence();
        const Varnholt::KivoApi::CImagePtr frame =
            sequence ? sequence->GetCurrentFrame() : Varnholt::KivoApi::CImagePtr();
        if (frame.IsValid()) {
            *width = static_cast<int>(frame->GetWidth());
            *height = static_cast<int>(frame->GetHeight());
        }
        return;
    }
    if (item->type() != ModelItemTypeStream || !modelItem)
        return;
    // A stream that is not open keeps the preset; an open one reads its device module's size.
    auto* stream = static_cast<CGenTLItemStream*>(modelItem);
    if (!stream->IsOpen() || !stream->GetStream())
        return;
    GenApi::CNodeMapRef nodemap = stream->GetStream()->GetParentDevice()->GetNodemap();
    for (auto [name, value] : {std::pair<const char*, int*>{"Width", width}, {"Height", height}}) {
        GenApi::CIntegerPtr feature = nodemap._GetNode(name);
        if (GenApi::IsReadable(feature))
            *value = static_cast<int>(feature->GetValue());
    }
}
