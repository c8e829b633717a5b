// CChildFrame: the MDI child window of one "Camera" document and its view.
#pragma once

#include "CZnxCaptureDoc.h"
#include "CZnxCaptureView.h"

#include <QMdiSubWindow>

namespace zarnic {

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CChildFrame(const QString& title, unsigned long flags);
    CZnxCaptureDoc& Document() { return document_; }
    CZnxCaptureView* View() const { return view_; }

private:
    CZnxCaptureDoc document_;
    CZnxCaptureView* view_;
};

} // namespace zarnic
