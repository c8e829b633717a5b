// The search field with its placeholder.
#include "views/QLineEditDefaultText.h"

#include <QFocusEvent>
#include <QKeyEvent>

// Keeps the placeholder as real text in the line edit and tells it from typed text by
// m_showingDefault. Text changes pass through OnTextChanged, which cuts the placeholder off or
// brings it back. Meanwhile the cursor is held at 0, so that input lands in front.
CQLineEditDefaultText::CQLineEditDefaultText(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::cursorPositionChanged, this, &CQLineEditDefaultText::OnCursorPositionChanged);
    connect(this, &QLineEdit::textChanged, this, &CQLineEditDefaultText::OnTextChanged);
    ShowDefaultText();
    setReadOnly(false);
}

void CQLineEditDefaultText::ShowDefaultText()
{
    setEchoMode(QLineEdit::Normal);
    setStyleSheet(QStringLiteral("CQLineEditDefaultText{color: gray;}"));
    // Set before setText(), which emits textChanged at once: listeners calling GetSearchText()
    // must already get an empty string.
    m_showingDefault = true;
    setText(m_DefaultText);
    setCursorPosition(0);
}

void CQLineEditDefaultText::OnTextChanged(const QString& Text)
{
    if (m_showingDefault && Text != m_DefaultText) {
        // What was typed lands in front of the placeholder (the cursor stays at 0): keep only that.
        m_showingDefault = false;
        // The last match counts: "Search" pasted in front gives "SearchSearch", cut at 6, which
        // leaves the pasted word.
        const int at = Text.lastIndexOf(m_DefaultText);
        setStyleSheet(QStringLiteral("CQLineEditDefaultText{color: black;}"));
        setText(at < 0 ? Text : Text.left(at));
        // Covers clear() on the placeholder: the text is already empty, so setText() emits nothing
        // that would bring it back.
        if (text().isEmpty())
            ShowDefaultText();
    } else if (m_showingDefault) {
        ShowDefaultText();
    } else if (Text.isEmpty()) {
        ShowDefaultText();
    }
}

void CQLineEditDefaultText::OnCursorPositionChanged(int, int newPos)
{
    if (m_showingDefault && newPos != 0)
        setCursorPosition(0);
}

void CQLineEditDefaultText::focusInEvent(QFocusEvent* event)
{
    if (event->type() == QEvent::FocusIn && text() == m_DefaultText)
        setCursorPosition(0);
    QLineEdit::focusInEvent(event);
}

void CQLineEditDefaultText::keyPressEvent(QKeyEvent* event)
{
    // Delete at 0 would leave "earch", which OnTextChanged would take for typed text.
    if (m_showingDefault && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
