// Checks the text of a signed 64-bit number in base 10 or 16; the range is kept for the owner
// but plays no part in the check, so a number outside it is still acceptable.
#pragma once

#include <QValidator>

#include <cstdint>

class CQLongLongValidator : public QValidator {
    Q_OBJECT
    Q_PROPERTY(qlonglong bottom READ bottom WRITE setBottom NOTIFY bottomChanged)
    Q_PROPERTY(qlonglong top READ top WRITE setTop NOTIFY topChanged)
    Q_PROPERTY(quint8 base_nb READ base WRITE setBase)

public:
    explicit CQLongLongValidator(QObject* parent = nullptr);
    CQLongLongValidator(qlonglong bottom, qlonglong top, QObject* parent = nullptr);

    qlonglong bottom() const { return m_bottom; }
    qlonglong top() const { return m_top; }
    quint8 base() const { return m_base; }

    void setBottom(qlonglong bottom);
    void setTop(qlonglong top);
    // Emits bottomChanged first, then topChanged.
    void setRange(qlonglong bottom, qlonglong top);
    // Only 10 and 16 are taken; any other base leaves the current one.
    void setBase(quint8 base);

    // The position is neither used nor changed.
    State validate(QString& input, int& pos) const override;

    // A whole number as the locale writes it in base 10 (its group separators where they belong),
    // or hexadecimal digits (an optional "0x"; unsigned digits that 64 bits hold are the bit
    // pattern, as the field shows negative values); a number beyond the 64-bit range is read as the
    // nearest 64-bit limit, as the user's number bounded like any other beyond the field's range.
    static bool ReadNumber(const QString& text, const QLocale& locale, quint8 base, qlonglong* value);

signals:
    void bottomChanged(qlonglong bottom);
    void topChanged(qlonglong top);

private:
    qlonglong m_bottom = INT64_MIN;
    qlonglong m_top = INT64_MAX;
    quint8 m_base = 10;
};
