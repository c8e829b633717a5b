// The library's flat functions: the application object, browser objects and the error handler.
#include "KivoBrowser.h"

#include "CKivoBrowser.h"
#include "Guarded.h"

#include "QMfcApp.h"
#include "app/ApplicationReporter.h"

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The application object that KivoBrowser_CreateQApp made (a Qt host's own is never ours).
QPointer<QCoreApplication>& OwnApplication()
{
    static QPointer<QCoreApplication> application;
    return application;
}

// Browser objects made by KivoBrowser_Create and not destroyed yet: a pointer the host hands back
// twice, or one the library never made, is refused rather than followed.
std::set<IKivoBrowser*>& LiveBrowsers()
{
    static std::set<IKivoBrowser*> live;
    return live;
}

// Browser objects given to the event loop for deletion and not deleted yet. A host that runs no
// Qt event loop of its own may end before a pass deletes them; KivoBrowser_DestroyQApp does it.
std::vector<QPointer<CKivoBrowser>>& PendingDeletions()
{
    static std::vector<QPointer<CKivoBrowser>> pending;
    return pending;
}

// Deferred deletions asked for outside every Qt event loop (a host iterating GLib's context
// itself) are held back by Qt until a loop runs. This queued call delivers them on the next pass
// of the context; Qt's own check still keeps back those whose caller is further up the stack.
void DeliverDeletionsOnNextPass()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }, Qt::QueuedConnection);
}

} // namespace

extern "C" KIVOBROWSER_API void KivoBrowser_CreateQApp(void)
{
    Guarded("Failed creating the application object", [] {
        if (QCoreApplication::instance())
            return;
        OwnApplication() = QMfcApp::pluginInstance(nullptr);
    });
}

extern "C" KIVOBROWSER_API void KivoBrowser_Create(Window hostWindow, IKivoBrowser** browser)
{
    if (!browser)
        return;
    *browser = nullptr;
    Guarded("Failed creating feature browser", [&] {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw std::runtime_error("No Qt widget application object: call KivoBrowser_CreateQApp first.");
        auto made = std::make_unique<CKivoBrowser>(hostWindow);
        LiveBrowsers().insert(made.get());
        *browser = made.release(); // the host's until KivoBrowser_Destroy
    });
}

extern "C" KIVOBROWSER_API int KivoBrowser_MfcRun(void* hostApplication)
{
    int result = -1;
    Guarded("Failed running the event loop", [&] { result = QMfcApp::run(hostApplication); });
    return result;
}

extern "C" KIVOBROWSER_API void KivoBrowser_Destroy(IKivoBrowser* browser)
{
    if (!browser)
        return;
    Guarded("Failed destroying feature browser", [&] {
        if (LiveBrowsers().erase(browser) == 0)
            throw std::invalid_argument(
                "Unknown feature browser: not made by KivoBrowser_Create, or destroyed before.");
        auto* object = static_cast<CKivoBrowser*>(browser);
        object->Close();
        auto& pending = PendingDeletions();
        pending.erase(std::remove(pending.begin(), pending.end(), nullptr), pending.end());
        pending.emplace_back(object);
        object->deleteLater();
        DeliverDeletionsOnNextPass();
    });
}

extern "C" KIVOBROWSER_API void KivoBrowser_DestroyQApp(void)
{
    Guarded("Failed destroying the application object", [] {
        std::vector<QPointer<CKivoBrowser>> pending;
        pending.swap(PendingDeletions());
        for (QPointer<CKivoBrowser>& browser : pending)
            delete browser.data(); // null when a loop pass deleted it already
        if (QCoreApplication* own = OwnApplication().data())
            delete own;
    });
}

extern "C" KIVOBROWSER_API void KivoBrowser_SetErrorHandler(KivoBrowserErrorHandler handler)
{
    SetErrorTextHandler(handler);
}
