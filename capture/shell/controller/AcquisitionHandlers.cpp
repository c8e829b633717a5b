// The central controller's acquisition commands (live, stop, single sequence, the buffer count), the
// action states that follow a running acquisition, and a stream's windows placed into the main window
// when the model has opened it.
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/GenTLItemStream.h"

void CKivoCaptureController::WireAcquisition()
{
    using C = CKivoCaptureController;
    kivocapture* window = &m_d->mainWindow;
    connect(window, &kivocapture::Live, this, &C::OnLive);
    connect(window, &kivocapture::Stop, this, &C::OnStop);
    connect(window, &kivocapture::SnapStart, this, &C::OnSnapStart);
    connect(window, &kivocapture::SnapStop, this, &C::OnSnapStop);
    connect(window, &kivocapture::BufferCount, this, &C::OnBufferCount);

    CGenTLModel* model = &m_d->model;
    connect(model, &CGenTLModel::GenTLStreamOpened, this, &C::OnGenTLStreamOpened);
    connect(model, &CGenTLModel::GenTLStreamStartedLive, this, &C::OnGenTLStreamStartedLive);
    connect(model, &CGenTLModel::GenTLStreamStartedSnap, this, &C::OnGenTLStreamStartedSnap);
    connect(model, &CGenTLModel::GenTLStreamStopped, this, &C::OnGenTLStreamStopped);
    connect(model, &CGenTLModel::FirstImageSet, this, &C::OnFirstImageSet);
    connect(model, &CGenTLModel::ShowGenICamFeatureBrowserContextMenu, this,
            &C::OnShowGenICamFeatureBrowserContextMenu);
}

void CKivoCaptureController::OnLive()
{
    RunHandler(
        "Error attempting to open image source while starting live stream.", [&] { return CurrentDeviceName(); },
        [&] {
            UndoingToggle([&] { m_d->model.Live(); }, [&] { m_d->mainWindow.SetLiveChecked(false); });
        });
}

void CKivoCaptureController::OnStop()
{
    RunHandler("Error attempting to stop image source", [&] {
        UndoingToggle([&] { m_d->model.Stop(); }, [&] { m_d->mainWindow.SetLiveChecked(true); });
    });
}

void CKivoCaptureController::OnSnapStart()
{
    RunHandler("Error attempting to start single-shot acquisition", [&] {
        UndoingToggle([&] { m_d->model.Snap(); }, [&] { m_d->mainWindow.SetSnapChecked(false); });
    });
}

void CKivoCaptureController::OnSnapStop()
{
    RunHandler("Error attempting to stop single-shot acquisition", [&] {
        UndoingToggle([&] { m_d->model.SnapStop(); }, [&] { m_d->mainWindow.SetSnapChecked(true); });
    });
}

void CKivoCaptureController::OnGenTLStreamStartedLive(CGenTLItemStream*)
{
    kivocapture& w = m_d->mainWindow;
    w.EnableBufferCount(false);
    w.EnableConfigurationActions(false);
    w.EnableSnap(false);
}

void CKivoCaptureController::OnGenTLStreamStartedSnap(CGenTLItemStream*)
{
    kivocapture& w = m_d->mainWindow;
    w.EnableBufferCount(false);
    w.EnableConfigurationActions(false);
    w.EnableLive(false);
}

void CKivoCaptureController::OnGenTLStreamStopped(CGenTLItemStream* stream)
{
    // A stream that was never open has stopped nothing: its actions stay off.
    if (stream && !stream->IsOpen())
        return;
    kivocapture& w = m_d->mainWindow;
    w.EnableBufferCount(true);
    w.EnableConfigurationActions(true);
    w.EnableLive(true);
    w.EnableSnap(true);
    w.SetSnapChecked(false);
}

void CKivoCaptureController::OnFirstImageSet(CGenTLItemStream* stream)
{
    // Another stream's first image says nothing about the one the actions stand for.
    if (stream && stream == m_d->model.GetSelectedStream())
        m_d->mainWindow.EnableSaveImage(true);
}

void CKivoCaptureController::OnBufferCount(int count)
{
    RunHandler(
        "Error attempting set acquisition buffer count", [&] { return CurrentDeviceName(); },
        [&] { m_d->model.SetBufferCount(count); });
}

void CKivoCaptureController::OnGenTLStreamOpened(CGenTLItemStream* stream)
{
    RunHandler(
        "Error attempting to open image source while openning the stream.",
        [&] { return m_d->model.GetItemName(stream); },
        [&] {
            if (!stream)
                return;
            const QString title = QString::fromStdString(m_d->model.GetWindowTitle(stream));
            // The display sub-window at the stream's image size, its status bar connected, and the
            // two analysis docks, hidden with their analyses off.
            ShowDisplayable(stream, title);
            AddFeatureBrowser(stream);
            m_d->mainWindow.SetFeatureBrowserTitle(title);
            m_d->model.SelectItem(stream);
            const std::string name = m_d->model.GetItemName(stream);
            Report(CQualifiedError("Connected to " + name, "", ErrorSeverity::Information, name));
        });
}
