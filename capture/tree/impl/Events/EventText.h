// Texts of the event table: the warning sentence of a documentation text and the age of an event.
#pragma once

#include <QString>
#include <QStringRef>

// Splits at the first "Warning" up to the next "." (inclusive): `rest` is the text before it (or,
// for a text that starts with the warning, the text after it), `tail` the text after the warning
// sentence when something precedes it.
void SplitWarning(const QString& text, QStringRef& warning, QStringRef& rest, QStringRef& tail);

// "1 day, 1 hour, 1 min, 1 sec, 1 msec" style; leading zero parts are left out, 0 gives "".
QString FormatElapsedTime(qint64 milliseconds);
