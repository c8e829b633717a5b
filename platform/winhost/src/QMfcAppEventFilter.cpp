// The plug-in's native event filter: nothing to translate on X11.
#include "QMfcAppEventFilter.h"

QMfcAppEventFilter::QMfcAppEventFilter() = default;

QMfcAppEventFilter::~QMfcAppEventFilter() = default;

bool QMfcAppEventFilter::nativeEventFilter(const QByteArray&, void*, long*)
{
    return false;
}
