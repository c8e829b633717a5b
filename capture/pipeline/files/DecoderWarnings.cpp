// Collecting an image decoder's warnings of damage on the calling thread.
#include "DecoderWarnings.h"

#include <QtGlobal>

#include <atomic>

namespace ImagePersistence {

namespace {

thread_local CDecoderWarnings* t_collector = nullptr;
std::atomic<QtMessageHandler> g_next{nullptr};

// libjpeg's warnings that leave pixels undecoded or wrong. Coded data left over before the end marker
// means the last scan does not fit its picture (a stretch of it lost). Others (stray bytes between
// segments, an unknown JFIF revision, a bad ICC profile) leave the picture whole and pass on.
bool IsDamage(const QString& text)
{
    if (text.startsWith(QLatin1String("Corrupt JPEG data: ")) &&
        text.endsWith(QLatin1String("extraneous bytes before marker 0xd9")))
        return true;
    static const char* const kDamage[] = {
        "Corrupt JPEG data: premature end of data segment",
        "Corrupt JPEG data: bad Huffman code",
        "Corrupt JPEG data: found marker",
        "Premature end of JPEG file",
        "Inconsistent progression sequence",
        "Invalid SOS parameters for sequential JPEG",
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
