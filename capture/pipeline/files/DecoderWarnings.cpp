// Collecting an image decoder's warnings of damage on the calling thread.
#include "DecoderWarnings.h"

#include <QtGlobal>

#include <atomic>

namespace ImagePersistence {

namespace {

thread_local CDecoderWarnings* t_collector = nullptr;
std::atomic<QtMessageHandler> g_next{nullptr};

// libjpeg's warnings that leave pixels undecoded or wrong. Every corrupt-data warning is one: coded data
// left over before a marker means a scan, or a restart interval, did not fit its part of the picture (a
// stretch of it lost or shifted), whichever marker follows (the end of the image, a restart marker, the
// tables or the next scan of a progressive picture). libjpeg prints only the first warning of a picture:
// after one that leaves the picture whole (an unknown JFIF revision, an unknown Adobe transform) the damage
// that follows goes unsaid, so such a picture cannot be vouched for and is refused too.
bool IsDamage(const QString& text)
{
    static const char* const kDamage[] = {
        "Corrupt JPEG data",
        "Premature end of JPEG file",
        "Inconsistent progression sequence",
        "Invalid SOS parameters for sequential JPEG",
        "Warning: unknown JFIF revision number",
        "Unknown Adobe color transform code",
    };
    for (const char* damage : kDamage)
        if (text.startsWith(QLatin1String(damage)))
            return true;
    return false;
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (t_collector != nullptr && type == QtWarningMsg && IsDamage(text)) {
        t_collector->Take(text);
        return;
    }
    if (QtMessageHandler next = g_next.load())
        next(type, context, text);
}

} // namespace

CDecoderWarnings::CDecoderWarnings() : m_outer(t_collector)
{
    // Installed for every read, so that a handler the program installed since is passed on to.
    const QtMessageHandler previous = qInstallMessageHandler(&Handle);
    if (previous != &Handle)
        g_next = previous;
    t_collector = this;
}

CDecoderWarnings::~CDecoderWarnings()
{
    t_collector = m_outer;
}

} // namespace ImagePersistence
