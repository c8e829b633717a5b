// The 64-bit spin box: text refresh, clamping, stepping and the edit's read-back.
#include "editors/QLongLongSpinBox.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

#include <algorithm>

CQLongLongSpinBox::CQLongLongSpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    connect(this, &QAbstractSpinBox::editingFinished, this, &CQLongLongSpinBox::onEditingFinished);
    connect(lineEdit(), &QLineEdit::textChanged, this, &CQLongLongSpinBox::onEditorTextChanged);
    // Keys reach the field through the spin box or, sent to it directly, through the field itself.
    lineEdit()->installEventFilter(this);
    m_validator.setLocale(locale());
    QTimer::singleShot(0, this, [this] { lineEdit()->setFocus(); });
}

void CQLongLongSpinBox::SetMinimum(qlonglong value)
{
    m_min = value;
    m_validator.setBottom(value);
}

void CQLongLongSpinBox::SetMaximum(qlonglong value)
{
    m_max = value;
    m_validator.setTop(value);
}

void CQLongLongSpinBox::SetSingleStep(int step)
{
    m_singleStep = step;
}

void CQLongLongSpinBox::SetBase(quint8 base)
{
    if (base == 10 || base == 16)
        m_base = base;
    m_validator.setBase(m_base);
    RefreshText();
}

void CQLongLongSpinBox::SetPrefix(const QString& prefix)
{
    m_prefix = prefix;
    RefreshText();
}

qlonglong CQLongLongSpinBox::Bound(qlonglong value) const
{
    return value < m_min ? m_min : std::min(value, m_max);
}

void CQLongLongSpinBox::SetValue(qlonglong value)
{
    const qlonglong previous = m_val;
    m_val = Bound(value);
    RefreshText();
    if (m_val != previous)
        emit valueChanged(m_val);
}

void CQLongLongSpinBox::stepBy(int steps)
{
    // Computed wide, so a step past either 64-bit limit stops at the range instead of wrapping.
    const __int128 wanted = static_cast<__int128>(m_val) + static_cast<__int128>(steps) * m_singleStep;
    const qlonglong r = wanted < m_min ? m_min : (wanted > m_max ? m_max : static_cast<qlonglong>(wanted));
    const qlonglong previous = m_val;
    m_val = r;
    RefreshText();
    if (r != previous)
        emit valueChanged(r);
}

QString CQLongLongSpinBox::GetCleanText() const
{
    const QString text = lineEdit()->text();
    return text.startsWith(m_prefix) ? text.mid(m_prefix.size()) : text;
}

bool CQLongLongSpinBox::ValueFromText(const QString& text, qlonglong* value) const
{
    QString digits = text;
    if (!m_prefix.isEmpty() && digits.startsWith(m_prefix))
        digits = digits.mid(m_prefix.size());
    digits = digits.trimmed();
    // Decimal numbers are read as the user's locale writes them (its group separators where they
    // belong); hexadecimal digits have no locale.
    return CQLongLongValidator::ReadNumber(digits, locale(), m_base, value);
}

bool CQLongLongSpinBox::HoldsNumber() const
{
    return ValueFromText(lineEdit()->text(), nullptr);
}

bool CQLongLongSpinBox::IsTextAcceptable() const
{
    QString text = lineEdit()->text();
    int pos = 0;
    return validate(text, pos) == QValidator::Acceptable;
}

QValidator::State CQLongLongSpinBox::validate(QString& input, int& pos) const
{
    // What is left of the prefix after a deletion is the bare prefix; any other edit that replaced
    // it (text pasted or dropped over the whole field) keeps it in front of what was put in, as
    // typing over it does.
    if (!m_prefix.isEmpty() && m_prefix.startsWith(input, Qt::CaseInsensitive)) {
        input = m_prefix;
        pos = m_prefix.size();
    } else if (!m_prefix.isEmpty() && !input.startsWith(m_prefix, Qt::CaseInsensitive)) {
        input.prepend(m_prefix);
        pos += m_prefix.size();
    }
    return m_validator.validate(input, pos);
}

QAbstractSpinBox::StepEnabled CQLongLongSpinBox::stepEnabled() const
{
    if (isReadOnly() || !IsTextAcceptable())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (m_val < m_max)
        enabled |= StepUpEnabled;
    if (m_val > m_min)
        enabled |= StepDownEnabled;
    return enabled;
}

void CQLongLongSpinBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        m_validator.setLocale(locale());
    QAbstractSpinBox::changeEvent(event);
}

void CQLongLongSpinBox::keyPressEvent(QKeyEvent* event)
{
    KeepPrefixOutOfTyping(*event);
    QAbstractSpinBox::keyPressEvent(event);
}

bool CQLongLongSpinBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress)
        KeepPrefixOutOfTyping(static_cast<const QKeyEvent&>(*event));
    return QAbstractSpinBox::eventFilter(watched, event);
}

void CQLongLongSpinBox::KeepPrefixOutOfTyping(const QKeyEvent& event)
{
    // Typing over a selection that holds the prefix ("0x1F" selected whole, then "2A" typed)
    // would replace it, and the field would put back the bare prefix in place of the first digit.
    QLineEdit* edit = lineEdit();
    const int prefix = m_prefix.size();
    if (prefix == 0 || event.text().isEmpty() || !event.text().at(0).isPrint() || !edit->text().startsWith(m_prefix))
        return;
    if (edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        const int end = start + edit->selectedText().size();
        if (start < prefix)
            edit->setSelection(prefix, std::max(end, prefix) - prefix);
    } else if (edit->cursorPosition() < prefix) {
        edit->setCursorPosition(prefix);
    }
}

void CQLongLongSpinBox::onEditingFinished()
{
    // The edit is taken as typed: clamping is the owner's choice (the integer editor snaps it).
    qlonglong number = 0;
    if (ValueFromText(lineEdit()->text(), &number) && number != m_val) {
        m_val = number;
        emit valueChanged(number);
    }
}

void CQLongLongSpinBox::onEditorTextChanged(const QString& text)
{
    if (text.size() < m_prefix.size()) {
        lineEdit()->setText(m_prefix);
        return;
    }
    if (m_refreshing || !keyboardTracking())
        return;
    QString copy = text;
    int pos = 0;
    qlonglong number = 0;
    if (validate(copy, pos) == QValidator::Acceptable && ValueFromText(text, &number))
        emit valueChanged(number);
}

void CQLongLongSpinBox::RefreshText()
{
    const QString digits = QString::number(m_val, m_base).toUpper();
    m_refreshing = true;
    lineEdit()->setText(m_prefix + digits);
    m_refreshing = false;
}
