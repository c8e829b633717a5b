// Placing the window set of a row that shows images (display, status bar, histogram, line profile)
// into the main window, and taking it out again before the row lets go of it.
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/DisplayableItem.h"
#include "CoreApp/Model/ModelItem.h"

#include "CDisplay.h"
#include "histogram/HistogramController.h"
#include "histogram/HistogramWidget.h"
#include "lineprofile/LineProfileController.h"

void CKivoCaptureController::ShowDisplayable(CModelItem* item, const QString& title)
{
    const std::shared_ptr<CDisplayableItem> set = item ? item->GetDisplayableItem() : nullptr;
    if (!set)
        return;
    kivocapture& w = m_d->mainWindow;
    int width = 640;
    int height = 480;
    m_d->model.GetImageResolution(item, &width, &height);
    CDisplay* display = set->GetDisplay();
    w.AddDisplay(display, set->GetStatusBarWidget(), title, display->windowIcon(), width, height);
    // The analyses start off, their docks hidden until the operator turns them on.
    w.AddHistogram(title, set->GetHistogramWidget());
    set->GetHistogramController()->SetEnabled(false);
    w.HideHistogram(set->GetHistogramWidget(), true);
    w.AddLineProfile(title, set->GetLineProfileWidget());
    set->GetLineProfileController()->SetEnabled(false);
    w.HideLineProfile(set->GetLineProfileWidget(), true);
    ConnectStatusBar(set->GetStatusBarController());
}

void CKivoCaptureController::RemoveDisplayable(CModelItem* item)
{
    const std::shared_ptr<CDisplayableItem> set = item ? item->GetDisplayableItem() : nullptr;
    if (!set)
        return;
    kivocapture& w = m_d->mainWindow;
    // Each widget comes back without a Qt parent, so the row alone deletes it.
    set->GetHistogramController()->SetEnabled(false);
    w.RemoveHistogram(set->GetHistogramWidget());
    set->GetLineProfileController()->SetEnabled(false);
    w.RemoveLineProfile(set->GetLineProfileWidget());
    w.RemoveDisplay(set->GetDisplay());
    DisconnectStatusBar(set->GetStatusBarController());
}
