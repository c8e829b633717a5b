// The kind texts, built once on first use.
#include "IoEditor/IoKinds.h"

namespace IoKind {
const QString& Ttl()
{
    static const QString text("TTL");
    return text;
}
const QString& Opto()
{
    static const QString text("OPTO");
    return text;
}
const QString& Rs422()
{
    static const QString text("RS422");
    return text;
}
const QString& Cc()
{
    static const QString text("CC");
    return text;
}
} // namespace IoKind
