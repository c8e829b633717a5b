// The central controller's file commands (images and configuration files) and the slots that put
// the windows of an opened image file into the main window and take them out.
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/FileItem.h"

#include "ExceptionSource.h"
#include "ImagePersistence.h"
#include "RawFileView.h"
#include "VHLExceptions.h"

#include <vh_settings_read.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The value the raw dialog's pixel format starts from before the file name is parsed.
constexpr PixelFormat kDefaultRawFormat = 0x01080001; // Mono8

// An empty list gives an empty string, which ExistingStart hands on unchanged, so both dialogs can
// start without a known folder.
QString LastLocation(QStandardPaths::StandardLocation location)
{
    // Qt lists these folders by priority with the writable one first, so the last entry is the one
    // of lowest priority.
    const QStringList all = QStandardPaths::standardLocations(location);
    return all.isEmpty() ? QString() : all.last();
}

// The start folder or file of a configuration dialog: the last file chosen, else the desktop.
QString ConfigurationStart()
{
    // This key holds the full path of a configuration file, unlike the image key, which holds a
    // folder. If that file has since been deleted, ExistingStart falls back to its folder.
    const QVariant last = vhfile::ReadUserSettings()->value("file/last_dir_config");
    // The variant is invalid only when nothing was ever stored under the key; then the standard
    // folder is used.
    return ExistingStart(last.isValid() ? last.toString() : LastLocation(QStandardPaths::DesktopLocation));
}

} // namespace

// A file dialog takes a start path that does not exist for a file name in its parent folder (a
// missing ~/Pictures fills the name field with "Pictures"): the dialog starts in the nearest folder
// that exists instead, with an empty name.
QString ExistingStart(const QString& path)
{
    // An empty path stays empty, which leaves the start folder to the dialog.
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    // absolutePath drops the last part of the path. With only /home/u present,
    // "/home/u/Pictures/set1" gives /home/u/Pictures here; that is no folder, so the loop goes up
    // once and /home/u is returned.
    QString folder = QFileInfo(path).absolutePath();
    // Asks for a folder, not mere existence, so a regular file standing in the path is passed over
    // too.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        // A root is its own parent. Without this test a root that is not there, such as an
        // unplugged drive, would keep the loop running forever.
        if (parent == folder)
            return QString();
        folder = parent;
    }
    return folder;
}

// Asks for an image file to open or save and remembers its folder and extension for the next
// dialog of either kind. A cancelled dialog gives an empty name and changes neither. Failures pass
// to the caller, so call it inside a RunHandler body.
QString CKivoCaptureController::GetImageFileName(bool save, const QString& caption)
{
    const QVariant last = vhfile::ReadUserSettings()->value("file/last_dir_image");
    const QString start =
        ExistingStart(last.isValid() ? last.toString() : LastLocation(QStandardPaths::PicturesLocation));
    // The extension is the one of the last file chosen, in an open or a save dialog alike, and
    // "bmp" at the start.
    const QString filter = m_d->model.GetImageFileFilter(!save, m_d->imageFileExtension);
    const QString name = save ? QFileDialog::getSaveFileName(&m_d->mainWindow, caption, start, filter)
                              : QFileDialog::getOpenFileName(&m_d->mainWindow, caption, start, filter);
    if (!name.isEmpty()) {
        StoreUserSetting("file/last_dir_image", QFileInfo(name).absolutePath());
        // The last dot counts: "shot.raw.tif" leaves "tif", without the dot.
        const int dot = name.lastIndexOf('.');
        m_d->imageFileExtension = dot < 0 ? name : name.mid(dot + 1);
    }
    return name;
}

// Only picks the file and hands it to the model. The display is put into the main window by
// OnFileOpened, which is connected to the model's FileOpened signal.
void CKivoCaptureController::OnOpenFile()
{
    // Declared outside both lambdas so that the failure record can name the file the body chose;
    // it is still empty if the dialog itself fails.
    QString name;
    RunHandler(
        "Error attempting to open image", [&] { return name.toStdString(); },
        [&] {
            name = GetImageFileName(false, "Open Image");
            if (name.isEmpty())
                return;
            const ImagePersistence::FileFormat format = ImagePersistence::GetFileFormat(name);
            // These three formats go straight to the model. Every other file is taken as raw
            // pixels, for which the size and pixel format must be asked.
            if (format == ImagePersistence::Bitmap || format == ImagePersistence::Tiff ||
                format == ImagePersistence::Jpeg) {
                m_d->model.OpenFile(name);
                return;
            }
            uint32_t width = 0;
            uint32_t height = 0;
            PixelFormat pixelFormat = kDefaultRawFormat;
            QString base;
            // The result is not checked because the values only fill in the dialog; what counts is
            // what the user accepts there.
            ImagePersistence::TryParseRawFileName(name, width, height, pixelFormat, base);
            CRawFileView dialog(&m_d->mainWindow);
            dialog.SetWidth(int(width));
            dialog.SetHeight(int(height));
            dialog.SetPixelFormat(pixelFormat);
            if (dialog.exec() != QDialog::Accepted)
                return;
            // A size such as 640 x 0 is refused before the model sees it. The exception ends in
            // the RunHandler around this body, which reports it with the file's name as source.
            if (dialog.GetWidth() == 0 || dialog.GetHeight() == 0)
                throw Varnholt::CExceptionSource("CKivoCaptureController::OnOpenFile", __FILE__, __LINE__,
                                                 "InvalidParameterException")
                    .Create<Varnholt::InvalidParameterException>("Image width and height cannot be null.");
            m_d->model.OpenRawFile(name, dialog.GetWidth(), dialog.GetHeight(), int(dialog.GetPixelFormat()));
        });
}

void CKivoCaptureController::OnCloseFile()
{
    // The device name is asked only once closing has failed, so it belongs to the row selected at
    // that moment.
    RunHandler(
        "Error attempting to close current image file", [&] { return CurrentDeviceName(); },
        [&] { CloseImageSource(); });
}

void CKivoCaptureController::OnSaveImage()
{
    RunHandler(
        "Error attempting to save image", [&] { return CurrentDeviceName(); },
        [&] {
            // True selects the save dialog, which by default asks before an existing file is
            // replaced.
            const QString name = GetImageFileName(true, "Save Image To ...");
            if (!name.isEmpty())
                m_d->model.SaveImage(name);
        });
}

void CKivoCaptureController::OnLoadConfiguration()
{
    RunHandler(
        "Error attempting to load configuration file", [&] { return CurrentDeviceName(); },
        [&] {
            const QString name = QFileDialog::getOpenFileName(
                &m_d->mainWindow, "Open Configuration File", ConfigurationStart(),
                "All Configuration Files (*.zcf *.gcf *.zgcf);;GenICam Configuration Files (*.gcf "
                "*.zgcf);;Varnholt Configuration Files(*.zcf)");
            if (name.isEmpty())
                return;
            // Stored before loading, so the next dialog starts at this file even when loading it
            // fails.
            StoreUserSetting("file/last_dir_config", QFileInfo(name).absoluteFilePath());
            m_d->model.LoadConfigurationFile(name);
            // Reached only when the load did not throw; a failure skips it and is reported by
            // RunHandler instead.
            Report(CQualifiedError("Configuration loaded", name.toStdString(), ErrorSeverity::Information,
                                   CurrentDeviceName()));
        });
}

void CKivoCaptureController::OnSaveConfiguration()
{
    RunHandler(
        "Error attempting to save configuration file", [&] { return CurrentDeviceName(); },
        [&] {
            const QString name = QFileDialog::getSaveFileName(
                &m_d->mainWindow, "Save Configuration File", ConfigurationStart(),
                "GenICam Configuration Files (*.zgcf);;Varnholt Configuration Files (*.zcf)");
            if (name.isEmpty())
                return;
            // The name is stored as chosen, before the model may complete its extension. If no
            // file has exactly that name, ConfigurationStart later falls back to its folder.
            StoreUserSetting("file/last_dir_config", QFileInfo(name).absoluteFilePath());
            // The name of the file written, which a GenICam configuration file's extension completes.
            const QString written = m_d->model.SaveConfigurationFile(name);
            // An empty name means that no file was written, so no success is reported.
            if (written.isEmpty())
                return;
            Report(CQualifiedError("Configuration saved", written.toStdString(), ErrorSeverity::Information,
                                   CurrentDeviceName()));
        });
}

void CKivoCaptureController::OnFileOpened(CFileItem* item)
{
    RunHandler(
        "Error opening file", [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (!item)
                return;
            // The windows go in before the row is selected, because selecting a row brings its
            // sub-window to the front.
            ShowDisplayable(item, item->text());
            m_d->model.SelectItem(item);
        });
}

// Connected directly to the model's signal, so the windows have left the main window before the
// model goes on closing the row that owns them.
void CKivoCaptureController::OnFileAboutToClose(CFileItem* item)
{
    RunHandler(
        "Error closing file", [&] { return m_d->model.GetItemName(item); }, [&] { RemoveDisplayable(item); });
}
