// ZarnicCapture: hosts the camera-configuration control in "Camera" documents.
#include "CMainFrame.h"
#include "ControlFlags.h"

#include "zcc.h"

#include <QApplication>

namespace {

// Every event is offered to the control library's own windows first.
class DllMessageFilter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return FilterDllMsg(event) != 0; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName("ZarnicCapture");
    DllMessageFilter filter;
    application.installEventFilter(&filter);
    zarnic::CMainFrame frame(zarnic::ControlFlags(zarnic::RawCommandLine(argc, argv)));
    frame.OnFileNew(); // the default shell command: one new "Camera" document
    frame.show();
    return application.exec();
}
