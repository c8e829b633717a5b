// Text check of the 64-bit spin box.
#include "editors/QLongLongValidator.h"

CQLongLongValidator::CQLongLongValidator(QObject* parent) : QValidator(parent) {}

CQLongLongValidator::CQLongLongValidator(qlonglong bottom, qlonglong top, QObject* parent)
    : QValidator(parent), m_bottom(bottom), m_top(top)
{
}

void CQLongLongValidator::setBottom(qlonglong bottom)
{
    m_bottom = bottom;
    emit bottomChanged(bottom);
}

void CQLongLongValidator::setTop(qlonglong top)
{
    m_top = top;
    emit topChanged(top);
}

void CQLongLongValidator::setRange(qlonglong bottom, qlonglong top)
{
    setBottom(bottom);
    setTop(top);
}

void CQLongLongValidator::setBase(quint8 base)
{
    if (base == 10 || base == 16)
        m_base = base;
}

QValidator::State CQLongLongValidator::validate(QString& input, int&) const
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return Intermediate;
    bool ok = false;
    text.toLongLong(&ok, m_base);
    if (ok)
        return Acceptable;
    // A sign or a bare hexadecimal prefix is the start of a number still being typed.
    if (text.size() == 1)
        return (text == QLatin1String("+") || text == QLatin1String("-")) ? Intermediate : Invalid;
    if (text.size() == 2)
        return text.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0 ? Intermediate : Invalid;
    return Invalid;
}
