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

bool CQLongLongValidator::ReadNumber(const QString& input, const QLocale& locale, quint8 base, qlonglong* value)
{
    const QString text = input.trimmed();
    bool ok = false;
    const qlonglong parsed = base == 10 ? locale.toLongLong(text, &ok) : text.toLongLong(&ok, base);
    if (ok) {
        if (value)
            *value = parsed;
        return true;
    }
    // Unsigned hexadecimal digits that 64 bits hold are the value's bit pattern, as the field shows
    // a negative value ("0xFFFFFFFFFFFFFFE1" of -31) and as the run time reads hexadecimal text.
    if (base == 16) {
        const qulonglong pattern = text.toULongLong(&ok, 16);
        if (ok) {
            if (value)
                *value = static_cast<qlonglong>(pattern);
            return true;
        }
    }
    // Only digits beyond what 64 bits hold are a number beyond the range; the sign says which
    // limit it lies beyond.
    QString digits = text;
    const bool negative = digits.startsWith(QLatin1Char('-')) || digits.startsWith(locale.negativeSign());
    if (negative || digits.startsWith(QLatin1Char('+')) || digits.startsWith(locale.positiveSign()))
        digits.remove(0, 1);
    if (base == 16 && digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits.remove(0, 2);
    if (base == 10)
        digits.remove(locale.groupSeparator());
    if (digits.size() < (base == 16 ? 16 : 19)) // fewer digits always fit
        return false;
    for (const QChar c : digits) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter = base == 16 && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                              (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
        if (!digit && !hexLetter)
            return false;
    }
    // Group separators where the locale puts them: the locale's own reading (of a double, which
    // holds any count of digits) judges their places as the 64-bit reading does.
    bool wellFormed = true;
    if (base == 10)
        locale.toDouble(text, &wellFormed);
    if (!wellFormed)
        return false;
    if (value)
        *value = negative ? INT64_MIN : INT64_MAX;
    return true;
}

QValidator::State CQLongLongValidator::validate(QString& input, int&) const
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return Intermediate;
    // Decimal numbers as the validator's locale writes them (the spin box gives it its own).
    if (ReadNumber(text, locale(), m_base, nullptr))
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
