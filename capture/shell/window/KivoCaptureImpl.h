// The main window's private data: the registries of display sub-windows and analysis docks, the
// buffer-count spin box, the placeholder pages and the debug-mode state.
#pragma once

#include "window/kivocapture.h"

#include <QString>
#include <QWidget>

#include <map>

class CDisplayEventFilter;
class CMdiSubWindowEventFilter;
class CWidgetEventFilter;
class QDockWidget;
class QMdiSubWindow;
class QSpinBox;

class kivocapture::CImpl {
public:
    struct DisplayRecord {
        QMdiSubWindow* subWindow;
        CDisplayEventFilter* displayFilter;
        CMdiSubWindowEventFilter* subWindowFilter;
    };
    struct DockRecord {
        QDockWidget* dock;
        CWidgetEventFilter* filter;
    };

    // The display of a sub-window's display view; null for a sub-window of something else.
    static QWidget* DisplayOfSubWindow(QMdiSubWindow* subWindow);

    // Keyed by pointer value. Sub-windows belong to the MDI area, docks to the window; the filters
    // have no parent and go with deleteLater in the Remove operations.
    std::map<QWidget*, DisplayRecord> displays;
    std::map<QWidget*, DockRecord> docks; // histograms and line profiles alike
    QSpinBox* bufferCount = nullptr;      // child of the window
    const QString styleSheetPath = QStringLiteral(":/kivocapture/stylesheet.css");
    QWidget featureBrowserPlaceholder;
    QWidget commandLinePlaceholder;
    QWidget eventsPlaceholder;
    bool debugModeAvailable = true;
};
