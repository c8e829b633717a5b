// The register console's text area.
#include "CommandLineOutputView.h"

#include <QPalette>
#include <QTextCursor>

// Shows console output as plain text that grows at its end until cleared, in a read-only text edit
// whose look comes from a free function, so that other widgets can share it.
void ApplyConsoleLook(QWidget* widget)
{
    QPalette palette = widget->palette();
    // Covers the disabled group too, so the area stays black after SetOutputEnabled(false).
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Base, QBrush(Qt::black, Qt::SolidPattern));
    widget->setPalette(palette);
    widget->setStyleSheet("color: white; font-family: Courier; font-size: 14em; font-weight: bold");
}

CCommandLineOutputView::CCommandLineOutputView()
{
    setupUi(this);
    textEdit->setReadOnly(true);
    ApplyConsoleLook(textEdit);
}

CCommandLineOutputView::~CCommandLineOutputView() = default;

void CCommandLineOutputView::AppendLine(const QString& text)
{
    QTextCursor cursor = textEdit->textCursor();
    // Moves to the end first, or text would land wherever the user last clicked.
    cursor.movePosition(QTextCursor::End);
    // insertText takes the text as plain text: bytes read from a camera are never markup.
    cursor.insertText(text);
    cursor.insertText(QStringLiteral("\n"));
    // textCursor() returned a copy, so it must be set back before ensureCursorVisible can scroll
    // to the end.
    textEdit->setTextCursor(cursor);
    textEdit->ensureCursorVisible();
}

void CCommandLineOutputView::Clear()
{
    textEdit->clear();
}

void CCommandLineOutputView::SetOutputEnabled(bool enabled)
{
    textEdit->setEnabled(enabled);
}

void CCommandLineOutputView::AddWidget(QWidget* widget)
{
    verticalLayout_2->addWidget(widget);
}
