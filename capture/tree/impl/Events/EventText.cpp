// The event table's text helpers.
#include "impl/Events/EventText.h"

// Splits documentation around its warning sentence and words elapsed times for the table. The
// parts are references into the caller's string, which must outlive them.
void SplitWarning(const QString& text, QStringRef& warning, QStringRef& rest, QStringRef& tail)
{
    warning = QStringRef();
    tail = QStringRef();
    const int a = text.indexOf(QLatin1String("Warning"));
    if (a < 0) {
        rest = QStringRef(&text);
        return;
    }
    const int b = text.indexOf(QLatin1Char('.'), a);
    if (a > 0) {
        rest = text.leftRef(a);
        if (b < 0) {
            warning = text.midRef(a);
        } else {
            // Includes the full stop: "Slow. Warning: hot. Wait." gives "Slow. ", "Warning: hot."
            // and " Wait.".
            warning = text.midRef(a, b - a + 1);
            tail = text.midRef(b + 1);
        }
        return;
    }
    if (b < 0) {
        rest = QStringRef(&text);
        return;
    }
    // With the warning in front, what follows it becomes the rest and the tail stays empty.
    warning = text.midRef(0, b + 1);
    rest = text.midRef(b + 1);
}

QString FormatElapsedTime(qint64 ms)
{
    qint64 seconds = ms / 1000;
    const qint64 msec = ms % 1000;
    qint64 minutes = seconds / 60;
    seconds %= 60;
    qint64 hours = minutes / 60;
    minutes %= 60;
    const qint64 days = hours / 24;
    hours %= 24;

    QString text;
    // Once a unit is shown, the smaller ones follow even when zero: 3600000 ms gives "1 hour, 0
    // min, 0 sec, 0 msec". Zero or negative input gives an empty text.
    if (days > 0)
        text += QString::number(days) + " day" + (days > 1 ? "s" : "") + ", ";
    if (hours > 0 || !text.isEmpty())
        text += QString::number(hours) + " hour" + (hours > 1 ? "s" : "") + ", ";
    if (minutes > 0 || !text.isEmpty())
        text += QString::number(minutes) + " min, ";
    if (seconds > 0 || !text.isEmpty())
        text += QString::number(seconds) + " sec, ";
    if (msec > 0 || !text.isEmpty())
        text += QString::number(msec) + " msec";
    return text;
}
