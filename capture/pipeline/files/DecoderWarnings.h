// The warnings an image decoder gives on the calling thread while a file is read: libjpeg says that a
// picture's coded data was damaged or ran out only as a warning, and decodes the rest with filler.
#pragma once

#include <QString>

namespace ImagePersistence {

// Collects, from its construction to its destruction, the decoder's warnings of damage given on this
// thread; they are kept from the program's message output (the load reports them instead). Other
// messages, and those of other threads, pass on to the message handler in force.
class CDecoderWarnings {
public:
    CDecoderWarnings();
    ~CDecoderWarnings();
    CDecoderWarnings(const CDecoderWarnings&) = delete;
    CDecoderWarnings& operator=(const CDecoderWarnings&) = delete;

    // The first warning of damage, empty when there was none.
    const QString& Damage() const { return m_damage; }
    // Called by the message handler on the collecting thread.
    void Take(const QString& text)
    {
        if (m_damage.isEmpty())
            m_damage = text;
    }

private:
    QString m_damage;
    CDecoderWarnings* m_outer;
};

} // namespace ImagePersistence
