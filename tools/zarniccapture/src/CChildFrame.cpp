// The MDI child of a "Camera" document: its view is its widget; closing it deletes both.
#include "CChildFrame.h"

#include "CAboutDlg.h"

#include <QIcon>

namespace zarnic {

CChildFrame::CChildFrame(const QString& title, unsigned long flags)
    : document_(title), view_(new CZnxCaptureView(flags))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWidget(view_);
    setWindowTitle(title);
    setWindowIcon(ProgramIcon());
    resize(420, 320);
}

} // namespace zarnic
