// The "Camera" view: its control, the Control Centre command and printing.
#include "CZnxCaptureView.h"

#include "zcc.h"
#include "znx.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>

namespace zarnic {

namespace {
// Holds the document's control, opens its window on request and reports failures. A right click
// and the menu command both end in ControlCentre, which asks the control for its window, creates
// one if there is none and then shows it. Messages go through one sink shared by all views; while
// it is empty, a modal box appears instead.
CZnxCaptureView::MessageSink& Sink()
{
    static CZnxCaptureView::MessageSink sink;
    return sink;
}
} // namespace

void CZnxCaptureView::SetMessageSink(MessageSink sink)
{
    Sink() = std::move(sink);
}

void CZnxCaptureView::ShowMessage(QWidget* parent, const QString& text)
{
    if (Sink()) {
        Sink()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, "ZarnicCapture", text, QMessageBox::Ok, parent);
    box.exec();
}

CZnxCaptureView::CZnxCaptureView(unsigned long flags, QWidget* parent)
    : QWidget(parent), control_(std::make_unique<CZcc>(this, flags, ZNX_ErrHandlerDefault))
{
    setAutoFillBackground(true);
    setMinimumSize(200, 150);
}

// Defined here because the header only declares CZcc, and unique_ptr needs the complete type to
// delete it.
CZnxCaptureView::~CZnxCaptureView() = default;

void CZnxCaptureView::ControlCentre()
{
    void* window = nullptr;
    control_->ParameterGet(ZCC_PARAM_CONTROL_WINDOW, &window);
    if (window == nullptr) {
        if (control_->Exec(ZCC_EXEC_CREATE_WINDOW) != ZCC_OK) {
            ShowMessage(nullptr, "OnRButtonDown : Failed to create Zarnic Control");
            return;
        }
        control_->ParameterGet(ZCC_PARAM_CONTROL_WINDOW, &window);
    }
    control_->ParameterSet(ZCC_PARAM_SHOW, reinterpret_cast<void*>(ZCC_SHOW_NORMAL));
}

void CZnxCaptureView::Print(QPrinter& printer)
{
    // Beginning and ending a painter on the printer is what produces the blank page.
    QPainter painter(&printer); // the view draws nothing on its page
}

void CZnxCaptureView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        ControlCentre();
    QWidget::mousePressEvent(event);
}

} // namespace zarnic
