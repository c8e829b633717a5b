// The native event filter that the plug-in application object installs. On X11 nothing of the
// host needs translating for Qt, so every event passes on unchanged.
#pragma once

#include "WinHostExport.h"

#include <QAbstractNativeEventFilter>

class WINHOST_API QMfcAppEventFilter : public QAbstractNativeEventFilter {
public:
    QMfcAppEventFilter();
    ~QMfcAppEventFilter() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
};
