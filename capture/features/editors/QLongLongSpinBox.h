// A spin box for a signed 64-bit value in base 10 or 16 with an optional fixed prefix ("0x"
// for hexadecimal values); Qt's own integer spin box stops at 32 bits.
#pragma once

#include "editors/QLongLongValidator.h"

#include <QAbstractSpinBox>

class CQLongLongSpinBox : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(qlonglong m_min READ GetMinimum WRITE SetMinimum)
    Q_PROPERTY(qlonglong m_max READ GetMaximum WRITE SetMaximum)
    Q_PROPERTY(qlonglong m_val READ GetValue WRITE SetValue)
    Q_PROPERTY(int m_singleStep READ GetSingleStep WRITE SetSingleStep)
    Q_PROPERTY(quint8 m_base READ GetBase WRITE SetBase)

public:
    explicit CQLongLongSpinBox(QWidget* parent = nullptr);

    void SetMinimum(qlonglong value);
    void SetMaximum(qlonglong value);
    void SetSingleStep(int step);
    // Only 10 and 16 are taken.
    void SetBase(quint8 base);
    void SetPrefix(const QString& prefix);
    // Clamps to the range; valueChanged only when the value changed.
    void SetValue(qlonglong value);

    qlonglong GetMinimum() const { return m_min; }
    qlonglong GetMaximum() const { return m_max; }
    qlonglong GetValue() const { return m_val; }
    int GetSingleStep() const { return m_singleStep; }
    quint8 GetBase() const { return m_base; }
    QString GetPrefix() const { return m_prefix; }
    // The editor's text without the prefix.
    QString GetCleanText() const;
    // The number in a text in the current base, the prefix dropped; a decimal one as the spin box's
    // locale writes it, group separators included.
    bool ValueFromText(const QString& text, qlonglong* value) const;
    // False when the field holds no whole number (the user cleared it, or left a sign).
    bool HoldsNumber() const;
    qlonglong Bound(qlonglong value) const;
    bool IsTextAcceptable() const;

    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;

signals:
    void valueChanged(qlonglong value);

protected:
    StepEnabled stepEnabled() const override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onEditingFinished();
    void onEditorTextChanged(const QString& text);

private:
    void RefreshText();
    // A key that types text goes after the prefix, whatever the selection or cursor held of it.
    void KeepPrefixOutOfTyping(const QKeyEvent& event);

    CQLongLongValidator m_validator;
    qlonglong m_min = INT64_MIN;
    qlonglong m_max = INT64_MAX;
    qlonglong m_val = 0;
    int m_singleStep = 1;
    quint8 m_base = 10;
    QString m_prefix;
    // Set while the spin box writes its own text, which is no edit of the user's.
    bool m_refreshing = false;
};
