// The central controller's image-sequence side: loading and saving sequences, the windows of an
// opened or recorded sequence (display, analysis docks and the movie player in the feature-browser
// pane) put into the main window and taken out, and the selection of a sequence row.
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/ImageSequenceItem.h"

#include "CDisplay.h"
#include "movie/MovieController.h"
#include "movie/MoviePlayerView.h"

#include <QStackedWidget>

namespace {

// The sequence's player view; null when the row has no player or its view is gone.
QWidget* PlayerViewOf(CImageSequenceItem* item)
{
    CMovieController* player = item ? item->GetPlayer() : nullptr;
    return player ? player->GetView() : nullptr;
}

} // namespace

void CKivoCaptureController::WireSequences()
{
    CImpl& d = *m_d;
    using C = CKivoCaptureController;
    CGenTLModel* model = &d.model;
    connect(model, &CGenTLModel::SequenceSelected, this, &C::OnSequenceSelected);
    connect(model, &CGenTLModel::SequenceOpened, this, &C::OnSequenceOpened);
    // Direct: the row's windows must leave the main window before the model deletes the row.
    connect(model, &CGenTLModel::SequenceAboutToClose, this, &C::OnSequenceAboutToClose,
            Qt::DirectConnection);
    connect(model, &CGenTLModel::ShowMediaPlayerContextMenu, this, &C::OnShowMediaPlayerContextMenu);

    kivocapture* window = &d.mainWindow;
    connect(window, &kivocapture::LoadImageSequence, this, &C::OnLoadImageSequence);
    connect(window, &kivocapture::SaveImageSequence, this, &C::OnSaveImageSequence);
}

void CKivoCaptureController::OnLoadImageSequence()
{
    RunHandler(
        "Error attempting to load image sequence", [&] { return CurrentDeviceName(); },
        [&] {
            const QString name = GetImageFileName(false, "Load Image Sequence From ...");
            if (!name.isEmpty())
                m_d->model.LoadImageSequence(name);
        });
}

void CKivoCaptureController::OnSaveImageSequence()
{
    RunHandler(
        "Error attempting to save image sequence", [&] { return CurrentDeviceName(); },
        [&] {
            const QString name = GetImageFileName(true, "Save Image Sequence To ...");
            if (!name.isEmpty())
                m_d->model.SaveImageSequence(name);
        });
}

void CKivoCaptureController::OnSequenceOpened(CImageSequenceItem* item, CGenTLItemStream* stream)
{
    RunHandler(
        "Error opening sequence", [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (!item)
                return;
            ShowDisplayable(item, item->text());
            if (QWidget* view = PlayerViewOf(item))
                m_d->mainWindow.AddBrowserWidget(view);
            // A sequence just recorded leaves its stream selected: the operator goes on acquiring.
            if (stream)
                m_d->model.SelectItem(stream);
            else
                m_d->model.SelectItem(item);
        });
}

void CKivoCaptureController::OnSequenceAboutToClose(CImageSequenceItem* item)
{
    RunHandler(
        "Error closing file", [&] { return m_d->model.GetItemName(item); },
        [&] {
            if (!item)
                return;
            RemoveDisplayable(item);
            QWidget* view = PlayerViewOf(item);
            if (!view)
                return;
            // The pane must not go on showing, under the sequence's title, a page of some other row.
            const bool shown = m_d->Form().featureBrowserStackedWidget->currentWidget() == view;
            m_d->mainWindow.RemoveBrowserWidget(view);
            if (shown)
                ResetFeatureBrowserPane();
        });
}

void CKivoCaptureController::OnSequenceSelected(CImageSequenceItem* item)
{
    RunHandler(
        "Error attempting to select image sequence", [&] { return m_d->model.GetItemName(item); },
        [&] {
            kivocapture& w = m_d->mainWindow;
            const CDisplay* display = nullptr;
            if (item) {
                w.SelectTreeIndex(m_d->proxy.mapFromSource(item->index()));
                QWidget* view = PlayerViewOf(item);
                if (view && m_d->Form().featureBrowserStackedWidget->indexOf(view) >= 0) {
                    // A sequence has no command line and no events of its own.
                    w.SelectBrowserWidgets(view, w.GetCommandLinePlaceholder(), w.GetEventsPlaceholder());
                    w.SetFeatureBrowserTitle(item->text());
                } else {
                    ResetFeatureBrowserPane();
                }
                display = SelectDisplayable(item);
                w.SetLiveChecked(false);
                w.SetSnapChecked(false);
            }
            SetImageRowActions(display, false);
        });
}
