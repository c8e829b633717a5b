// The feature-browser library: a program that is not the capture application shows the GenICam
// feature browser for node maps it owns, in a dialog over one of its X windows, and learns when
// the user closes it.
//
// Order of use: KivoBrowser_CreateQApp once (a host that is not a Qt program);
// KivoBrowser_SetErrorHandler at any time; KivoBrowser_Create on the window that owns the dialog;
// AddNodeMap per module (interface 1, device 2, remote device 4); StartAutoUpdaters; the close
// callback and SetModal as wanted, then Show; the host's event loop runs (Qt's loop is GLib's
// default main context: a host iterating it serves the browser); KivoBrowser_Destroy when the
// close callback came or the host ends; KivoBrowser_DestroyQApp at the very end. Every call on
// the host's GUI thread.
//
// The host and the library share C++ objects (this interface, GenApi::CNodeMapRef): both must be
// built with the same C++ run time and against the same GenApi.
#pragma once

#include <GenApi/GenApi.h>

#include <stdint.h>

#define KIVOBROWSER_API __attribute__((visibility("default")))

// Xlib's Window, an X window id: the typedef of <X11/X.h>, repeated here because that header's
// macros clash with Qt's.
typedef unsigned long Window;

// Called as callback(userData, 0, 0) when the user closes the dialog.
typedef void (*KivoBrowserCloseCallback)(void* userData, uintptr_t, intptr_t);
// Receives each error's text; the result is ignored. Called from any thread.
typedef int (*KivoBrowserErrorHandler)(const char* text);

class KIVOBROWSER_API IKivoBrowser {
public:
    // moduleKind: 0 system, 1 interface, 2 device, 3 stream, 4 remote device.
    virtual void AddNodeMap(int moduleKind, const char* name, GenApi::CNodeMapRef nodeMap) = 0;
    // Keeps the device in step with the remote device once both node maps were added.
    virtual void StartAutoUpdaters() = 0;
    virtual void Show() = 0;
    virtual void SetModal(bool modal) = 0;
    // A later call replaces both.
    virtual void SetCloseCallback(KivoBrowserCloseCallback callback, void* userData) = 0;
    // Inline, so that a host loading the library with dlopen needs none of its symbols at link
    // time. The interface has no function of its own outside this header: a host makes its own
    // copy of the virtual table where it needs one, and the library exports the interface's type
    // (for dynamic_cast across the two).
    virtual ~IKivoBrowser() = default;
};

#ifdef __cplusplus
extern "C" {
#endif

// Makes the Qt application object when the process has none; otherwise does nothing.
KIVOBROWSER_API void KivoBrowser_CreateQApp(void);
// Stores a new browser on the host window in *browser, or null when it cannot be made (the
// reason goes to the error handler). A null out pointer makes nothing.
KIVOBROWSER_API void KivoBrowser_Create(Window hostWindow, IKivoBrowser** browser);
// Runs Qt's event loop until it is told to quit and returns its exit code.
KIVOBROWSER_API int KivoBrowser_MfcRun(void* hostApplication);
// Closes the browser without calling its close callback and deletes it on the event loop (or at
// KivoBrowser_DestroyQApp). Null does nothing.
KIVOBROWSER_API void KivoBrowser_Destroy(IKivoBrowser* browser);
// Deletes the browsers still waiting for deletion, then the application object when
// KivoBrowser_CreateQApp made it (a Qt host keeps its own).
KIVOBROWSER_API void KivoBrowser_DestroyQApp(void);
// Null: error texts go to standard output.
KIVOBROWSER_API void KivoBrowser_SetErrorHandler(KivoBrowserErrorHandler handler);

#ifdef __cplusplus
}
#endif
