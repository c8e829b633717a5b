// The central controller's commands on the selected display (fit, square pixels, full screen, zoom,
// disable), the two analyses, and the status bar of a display.
#include "controller/KivoCaptureControllerImpl.h"

#include "StatusBar/ItemStatusBarController.h"

#include "CDisplay.h"
#include "histogram/HistogramController.h"
#include "lineprofile/LineProfileController.h"

#include <functional>

namespace {

// Zoom stops: no step in beyond 1000, none out below -99.
constexpr int kMaxZoom = 1000;
// Both limits are tested before a step, not after it. At -99 one more step out is still taken; at
// -100, which the status bar's text shows as 1%, it is refused.
constexpr int kMinZoom = -99;

// Runs a display command on the selected row's display; nothing without one. Failures are reported
// with the message and the current device as source.
void OnSelectedDisplay(CGenTLModel& model, const std::string& message,
                       const std::function<void(CDisplay&)>& body)
{
    RunHandler(
        message, [&] { return model.GetCurrentDeviceName(); },
        [&] {
            if (CDisplay* display = model.GetSelectedDisplay())
                body(*display);
        });
}

} // namespace

std::string CKivoCaptureController::CurrentDeviceName()
{
    return m_d->model.GetCurrentDeviceName();
}

void CKivoCaptureController::OnFitToDisplay(bool on)
{
    OnSelectedDisplay(m_d->model, "Failed setting fit-to-display", [&](CDisplay& display) {
        // A refused change leaves the action showing what the display really does.
        UndoingToggle([&] { display.EnableFitToDisplay(on); },
                      [&] { m_d->mainWindow.SetFitToDisplayChecked(display.IsFitToDisplay()); });
    });
}

void CKivoCaptureController::OnKeepSquarePixels(bool on)
{
    OnSelectedDisplay(m_d->model, "Failed setting keep square pixels", [&](CDisplay& display) {
        UndoingToggle([&] { display.SetKeepSquarePixels(on); },
                      [&] { m_d->mainWindow.SetKeepSquarePixelsChecked(display.IsKeepSquarePixels()); });
    });
}

void CKivoCaptureController::OnFullScreen(bool on)
{
    OnSelectedDisplay(m_d->model, "Failed toggling fullscreen mode", [&](CDisplay& display) {
        display.SetFullScreen(on);
        // Back from full screen the selection renews the action states.
        if (!on)
            m_d->model.SelectItem(m_d->model.GetSelectedItem());
    });
}

void CKivoCaptureController::OnZoomIn()
{
    OnSelectedDisplay(m_d->model, "Failed increasing zoom", [&](CDisplay& display) {
        const int zoom = display.GetZoom();
        // At 999 the step is still taken, and the stepper's Next alone decides where it lands; at
        // 1000 the command does nothing, and fit-to-display is left as it was.
        if (zoom >= kMaxZoom)
            return;
        // An explicit zoom ends fitting, so the action is unchecked first. The zoom was read
        // before that, and the step therefore starts from the value the display had while fitted.
        if (display.IsFitToDisplay())
            m_d->mainWindow.SetFitToDisplayChecked(false);
        display.SetZoom(m_d->zoom->Next(zoom));
    });
}

void CKivoCaptureController::OnZoomOut()
{
    OnSelectedDisplay(m_d->model, "Failed decreasing zoom", [&](CDisplay& display) {
        const int zoom = display.GetZoom();
        // Tested ahead of the fit-to-display change, so a refused step leaves the mode untouched.
        if (zoom < kMinZoom)
            return;
        if (display.IsFitToDisplay())
            m_d->mainWindow.SetFitToDisplayChecked(false);
        display.SetZoom(m_d->zoom->Previous(zoom));
    });
}

void CKivoCaptureController::OnZoomReset()
{
    OnSelectedDisplay(m_d->model, "Failed resetting zoom", [&](CDisplay& display) {
        if (display.IsFitToDisplay())
            m_d->mainWindow.SetFitToDisplayChecked(false);
        // Zoom 0 stands for the original size: StatusTexts::Zoom gives 100% for it, as it does for
        // 1.
        display.SetZoom(0);
    });
}

void CKivoCaptureController::OnDisplayDisable(bool off)
{
    // The flag is passed on as it is: true means that the display is switched off.
    OnSelectedDisplay(m_d->model, "Failed toggling display enable",
                      [&](CDisplay& display) { display.SetDisplayDisabled(off); });
}

void CKivoCaptureController::OnHistogramEnabled(bool on)
{
    RunHandler(
        "Failed enabling histogram", [&] { return CurrentDeviceName(); },
        [&] {
            CHistogramController* histogram = m_d->model.GetSelectedHistogramController();
            if (!histogram)
                return;
            // The analysis is switched before its dock is shown or hidden. Should SetEnabled
            // throw, the dock keeps its present state.
            histogram->SetEnabled(on);
            // The second argument asks for hiding, hence the negation: with on true the dock is
            // shown.
            m_d->mainWindow.HideHistogram(histogram->GetWidget(), !on);
            // Needed when the call comes from OnHistogramClosed, where the dock and not the action
            // was used.
            m_d->mainWindow.SetHistogramChecked(on);
        });
}

void CKivoCaptureController::OnHistogramClosed()
{
    // Closing the dock takes the same path as switching the action off, so the analysis stops as
    // well instead of running on unseen.
    OnHistogramEnabled(false);
}

void CKivoCaptureController::OnLineProfileEnabled(bool on)
{
    RunHandler(
        "Failed enabling LineProfile", [&] { return CurrentDeviceName(); },
        [&] {
            CLineProfileController* profile = m_d->model.GetSelectedLineProfileController();
            if (!profile)
                return;
            // The same order as in OnHistogramEnabled: first the analysis, then the dock, then the
            // action.
            profile->SetEnabled(on);
            m_d->mainWindow.HideLineProfile(profile->GetView(), !on);
            m_d->mainWindow.SetLineProfileChecked(on);
        });
}

void CKivoCaptureController::OnLineProfileClosed()
{
    // Stops the analysis along with its dock, as OnHistogramClosed does.
    OnLineProfileEnabled(false);
}

void CKivoCaptureController::ConnectStatusBar(CItemStatusBarController* bar)
{
    if (!bar)
        return;
    kivocapture* window = &m_d->mainWindow;
    // The signals tell only of later changes, so a new bar is first given the present state;
    // otherwise it would keep its own defaults until the operator next toggles the setting.
    bar->SetDisplayRateVisible(window->IsDisplayRateShown());
    // The unique connection keeps a second call for the same bar from doubling the slot calls. Qt
    // can check this only for member functions, so a lambda would not do here.
    connect(window, &kivocapture::DisplayRateEnable, bar, &CItemStatusBarController::SetDisplayRateVisible,
            Qt::UniqueConnection);
    bar->SetEnableHexPixelValues(m_d->hexPixelValues);
    connect(window, &kivocapture::SetEnableHexPixelValues, bar,
            &CItemStatusBarController::SetEnableHexPixelValues, Qt::UniqueConnection);
}

void CKivoCaptureController::DisconnectStatusBar(CItemStatusBarController* bar)
{
    if (!bar)
        return;
    // Undoes exactly the two connections made in ConnectStatusBar; a connection added there needs
    // its match here. RemoveDisplayable calls this while the bar still exists, so from then on the
    // window's settings no longer reach it.
    kivocapture* window = &m_d->mainWindow;
    disconnect(window, &kivocapture::DisplayRateEnable, bar,
               &CItemStatusBarController::SetDisplayRateVisible);
    disconnect(window, &kivocapture::SetEnableHexPixelValues, bar,
               &CItemStatusBarController::SetEnableHexPixelValues);
}
