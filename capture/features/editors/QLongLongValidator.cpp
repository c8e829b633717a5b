// Text check of the 64-bit spin box.
#include "editors/QLongLongValidator.h"

#include <QLocale>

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
    // Decimal numbers as the validator's locale writes them (the spin box gives it its own).
    bool ok = false;
    if (m_base == 10)
        locale().toLongLong(text, &ok);
    else
        text.toLongLong(&ok, m_base);
    if (ok)
        return Acceptable;
    // Digits with a group separator out of place ("1.00" of "1.000") or with a decimal mark ("2,5"
    // in German, "2.5" in English) are a number the user is still shaping: kept, the field holds
    // no whole number and writes nothing, where a refused mark would have made it another number
    // ("25").
    const QLocale l = locale();
    if (m_base == 10 && (text.contains(l.groupSeparator()) || text.contains(l.decimalPoint()))) {
        QString digits = text;
        if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')) ||
            digits.startsWith(l.negativeSign()))
            digits.remove(0, 1);
        digits.remove(l.groupSeparator());
        const int point = digits.indexOf(l.decimalPoint());
        if (point >= 0)
            digits.remove(point, 1);
        bool onlyDigits = !digits.isEmpty();
        for (const QChar c : digits)
            onlyDigits = onlyDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (onlyDigits)
            return Intermediate;
    }
    // A sign or a bare hexadecimal prefix is the start of a number still being typed.
    if (text.size() == 1)
        return (text == QLatin1String("+") || text == QLatin1String("-")) ? Intermediate : Invalid;
    if (text.size() == 2)
        return text.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0 ? Intermediate : Invalid;
    return Invalid;
}
