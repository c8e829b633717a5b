// The three stacked panes of the main window (feature browser, register console, event table) as a
// device or stream row fills them: its pages go in when it opens, come to the front when it is
// selected and leave before the row releases them.
#include "controller/KivoCaptureControllerImpl.h"

#include "CoreApp/Model/GenTLItemDevice.h"
#include "CoreApp/Model/GenTLItemStream.h"
#include "CoreApp/Model/ModelItemType.h"
#include "Events/EventController.h"
#include "controllers/GenICamFeatureBrowserController.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace {

// A row's pages; all null for a row that has none (closed, or neither a device nor a stream).
struct BrowserPages {
    CGenICamFeatureBrowserController* controller = nullptr;
    QWidget* browser = nullptr;
    QWidget* commandLine = nullptr;
    QWidget* events = nullptr;
};

BrowserPages PagesOf(CGenTLItem* item)
{
    BrowserPages pages;
    if (!item)
        return pages;
    if (item->type() == ModelItemTypeDevice) {
        auto* device = static_cast<CGenTLItemDevice*>(item);
        pages.controller = device->GetFeatureBrowserController();
        pages.browser = device->GetFeatureBrowserWidget();
        pages.commandLine = device->GetCommandLineView();
    } else if (item->type() == ModelItemTypeStream) {
        auto* stream = static_cast<CGenTLItemStream*>(item);
        pages.controller = stream->GetFeatureBrowserController();
        pages.browser = stream->GetFeatureBrowserWidget();
        pages.commandLine = stream->GetCommandLineView();
        if (CEventController* events = stream->GetEventController())
            pages.events = events->GetView();
    }
    return pages;
}

} // namespace

void CKivoCaptureController::AddFeatureBrowser(CGenTLItem* item)
{
    const BrowserPages pages = PagesOf(item);
    kivocapture* window = &m_d->mainWindow;
    if (pages.controller) {
        pages.controller->EnableShowAllBrowsers(window->IsShowAllFeatureBrowsers());
        connect(window, &kivocapture::SetFeatureBrowserSimple, pages.controller,
                &CGenICamFeatureBrowserController::EnableShowAllBrowsers, Qt::UniqueConnection);
    }
    if (pages.browser)
        window->AddBrowserWidgets(pages.browser, pages.commandLine, pages.events);
}

void CKivoCaptureController::ShowFeatureBrowser(CGenTLItem* item, const QString& title)
{
    const BrowserPages pages = PagesOf(item);
    kivocapture& w = m_d->mainWindow;
    // A row is selected while it opens, before its pages are announced and added: blank pages until
    // then.
    if (!pages.browser || w.GetForm().featureBrowserStackedWidget->indexOf(pages.browser) < 0) {
        ResetFeatureBrowserPane();
        return;
    }
    // A row without an event table shows the blank page: another stream's events under this row's
    // title would be read as its own.
    w.SelectBrowserWidgets(pages.browser, pages.commandLine,
                           pages.events ? pages.events : w.GetEventsPlaceholder());
    w.SetFeatureBrowserTitle(title);
}

void CKivoCaptureController::RemoveFeatureBrowser(CGenTLItem* item)
{
    const BrowserPages pages = PagesOf(item);
    // Each page comes back without a Qt parent: the row alone deletes it.
    m_d->mainWindow.RemoveBrowserWidgets(pages.browser, pages.commandLine, pages.events);
}
