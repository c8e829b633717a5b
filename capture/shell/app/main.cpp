// The capture application's entry: the Qt application, its identity and icon, the controller and
// the event loop.
#include "app/ApplicationReporter.h"
#include "controller/KivoCaptureController.h"

#include "ReportError.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <iostream>
#include <memory>

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a save fails and says so; the signal would end the
    // application, and the acquisition with it, without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication application(argc, argv);
    RegisterQualifiedErrorMetaType();
    QCoreApplication::setOrganizationName("Varnholt");
    QCoreApplication::setOrganizationDomain("varnholt.example");
    QCoreApplication::setApplicationName("KivoCapture");
    const QIcon icon(":/kivocapture/shared/icons/KivoCapture.ico");
    QApplication::setWindowIcon(icon);

    std::unique_ptr<CKivoCaptureController> controller;
    try {
        controller = std::make_unique<CKivoCaptureController>();
    } catch (...) {
        // Without its private part the application has no console and no window to report into.
        std::cerr << QualifyCurrentException("Error initializing application", "Unknown Error.").ToString()
                  << std::endl;
        return 1;
    }
    // No window was shown: an event loop would only wait for ever.
    if (!controller->IsStarted())
        return 1;
    const int status = QApplication::exec();
    return status == 0 && controller->ClosedWithoutSettings() ? 1 : status;
}
