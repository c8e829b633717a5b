// The application object of a Qt plug-in inside a host program that is not a Qt program, and the
// host's event loop.
#pragma once

#include "WinHostExport.h"

class QCoreApplication;

class WINHOST_API QMfcApp {
public:
    // When the process has no application object yet, makes a QApplication over static
    // arguments (it belongs to the process until someone deletes it); returns the process's
    // application object either way. The plug-in handle is not needed on X11.
    static QCoreApplication* pluginInstance(void* plugin = nullptr);

    // Runs Qt's event loop and returns its exit code. On Linux Qt's loop is GLib's main loop: there
    // is no second loop to combine with it, and a host that iterates GLib's default main context
    // serves Qt without calling this. The host's application object is not used.
    static int run(void* hostApplication);
};
