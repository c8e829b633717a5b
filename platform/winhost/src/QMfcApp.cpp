// The plug-in's application object and the host's event loop.
#include "QMfcApp.h"
#include "QMfcAppEventFilter.h"

#include <QApplication>

QCoreApplication* QMfcApp::pluginInstance(void*)
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return existing;
    // QApplication keeps referring to its arguments, so they live as long as the process.
    static int argc = 1;
    static char name[] = "KivoBrowser";
    static char* argv[] = {name, nullptr};
    // Owned by the process, not by this function: the host ends it (KivoBrowser_DestroyQApp), or
    // it lives until the process exits, as an application object of a Qt program does.
    auto* application = new QApplication(argc, argv);
    static QMfcAppEventFilter filter;
    application->installNativeEventFilter(&filter);
    return application;
}

int QMfcApp::run(void*)
{
    if (!QCoreApplication::instance())
        return -1;
    return QCoreApplication::exec();
}
