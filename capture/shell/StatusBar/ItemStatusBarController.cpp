// The controller of one display's status bar.
#include "ItemStatusBarController.h"

#include "ItemStatusBarWidget.h"
#include "StatusTexts.h"
#include "images/PixelFormatHelpers.h"

#include "PixelFormat.h"
#include "QualifiedError.h"
#include "ReportError.h"

#include <QLabel>

namespace {

// Every field's text ends in three blanks, which keep the fields apart.
void Show(QLabel* label, const QString& text)
{
    label->setText(text + QStringLiteral("   "));
}

} // namespace

CItemStatusBarController::CItemStatusBarController(bool showAcquisitionRate, QObject* parent)
    : QObject(parent), view_(std::make_unique<CItemStatusBarWidget>(showAcquisitionRate))
{
    // The connection must be direct: ViewDestroyed has to run while the bar is being destroyed, so
    // that view_ gives up its pointer before it dangles.
    connect(view_.get(), &QObject::destroyed, this, &CItemStatusBarController::ViewDestroyed,
            Qt::DirectConnection);
}

CItemStatusBarController::~CItemStatusBarController()
{
    if (view_) {
        // Has to come before the reset. unique_ptr clears its pointer before deleting, so
        // ViewDestroyed would find null, take it for a mismatch and report an internal error.
        disconnect(view_.get(), nullptr, this, nullptr);
        view_.reset();
    }
}

QStatusBar* CItemStatusBarController::GetView() const
{
    return view_.get();
}

void CItemStatusBarController::SetDisplayRateVisible(bool fEnable)
{
    // Stored even without a bar, since it decides the prefix of the acquisition rate. Text already
    // in that field keeps its old prefix until the next SetAcquisitionFramerate.
    displayRateShown_ = fEnable;
    if (view_)
        view_->SetFieldShown(CItemStatusBarWidget::DisplayRate, fEnable);
}

void CItemStatusBarController::SetAcqRateVisible(bool fEnable)
{
    if (view_)
        view_->SetFieldShown(CItemStatusBarWidget::AcquisitionRate, fEnable);
}

void CItemStatusBarController::SetDisplayFramerate(double fps)
{
    // A field taken out of the bar keeps its label, so the text is updated while hidden and is
    // current when the field comes back.
    if (view_)
        Show(view_->Label(CItemStatusBarWidget::DisplayRate),
             QStringLiteral("Disp: ") + StatusTexts::Rate(fps) + QStringLiteral(" FPS"));
}

void CItemStatusBarController::SetDisplayZoom(int zoom)
{
    if (view_)
        Show(view_->Label(CItemStatusBarWidget::Zoom), StatusTexts::Zoom(zoom));
}

void CItemStatusBarController::SetAcquisitionFramerate(double fps)
{
    if (!view_)
        return;
    // Beside the display rate the acquisition rate needs its prefix to tell the two apart.
    const QString prefix = displayRateShown_ ? QStringLiteral("Acq: ") : QString();
    Show(view_->Label(CItemStatusBarWidget::AcquisitionRate),
         prefix + StatusTexts::Rate(fps) + QStringLiteral(" FPS"));
}

void CItemStatusBarController::SetTotalAcquiredFrames(uint count)
{
    if (view_)
        Show(view_->Label(CItemStatusBarWidget::AcquiredFrames), QString::number(count));
}

void CItemStatusBarController::SetCursorLocation(QPoint loc, bool IsValid)
{
    if (!view_)
        return;
    QLabel* label = view_->Label(CItemStatusBarWidget::CursorPosition);
    // An invalid location empties the field, without even the trailing blanks. A valid one such as
    // (12, 7) reads "x:12, y:7".
    if (!IsValid)
        label->clear();
    else
        Show(label, QStringLiteral("x:%1, y:%2").arg(loc.x()).arg(loc.y()));
}

void CItemStatusBarController::SetCurentPixel(Pixel pixel, PixelFormat format, bool IsValid,
                                              QPoint pixelCoord)
{
    if (!view_)
        return;
    QLabel* label = view_->Label(CItemStatusBarWidget::PixelValue);
    // Leaves before the pixel, its format or its coordinate is looked at, so these may hold
    // anything when IsValid is false.
    if (!IsValid) {
        label->clear();
        return;
    }
    // Exceptions must not leave a slot, as Qt does not support them passing through its signal
    // delivery. The text is complete before Show is called, so if a helper throws, the field keeps
    // its previous text.
    try {
        const std::string text =
            PixelInformation(format, pixelCoord) + ": " + PixelToString(pixel, format, hexPixelValues_);
        Show(label, QString::fromStdString(text));
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Error setting pixel sampler information in status bar",
                                                     "Unknown Error."));
    }
}

void CItemStatusBarController::SetPixelFormat(PixelFormat format)
{
    if (!view_)
        return;
    // A description lookup that throws is reported here, and the field goes on showing the
    // previous format.
    try {
        Show(view_->Label(CItemStatusBarWidget::PixelFormatName),
             QString::fromLatin1(Varnholt::CPixelFormat::GetDesc(format)));
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException("Error setting pixel format information in status bar",
                                                     "Unknown Error."));
    }
}

void CItemStatusBarController::SetResolution(quint32 width, quint32 height)
{
    if (!view_)
        return;
    try {
        // A width of 1920 and a height of 1080 give "1920x1080".
        Show(view_->Label(CItemStatusBarWidget::Resolution), QStringLiteral("%1x%2").arg(width).arg(height));
    } catch (...) {
        ReportQualifiedError(QualifyCurrentException(
            "Error setting image resolution information in status bar", "Unknown Error."));
    }
}

void CItemStatusBarController::SetEnableHexPixelValues(bool fEnable)
{
    // Takes effect with the next SetCurentPixel; the value on display is not rewritten.
    hexPixelValues_ = fEnable;
}

void CItemStatusBarController::ViewDestroyed(QObject* pObject)
{
    // Released and not reset, because Qt is already deleting the bar and a reset would delete it a
    // second time. From here on view_ is null, which makes the other slots and the destructor
    // leave the bar alone.
    CItemStatusBarWidget* view = view_.release();
    // Only the addresses are compared: when destroyed is emitted, the widget parts of the object
    // are already gone and just its QObject base remains.
    if (pObject == view)
        return; // already being destroyed: nothing left to delete
    ReportQualifiedError(CQualifiedError("Internal error: QObject being destroyed does not match the View.",
                                         ErrorSeverity::Error));
    // The bar is still alive; without a parent to take it, it goes with the next event loop pass.
    if (view && !view->parent())
        view->deleteLater();
}
