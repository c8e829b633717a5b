// The hexadecimal editor: an input mask of two hex digits per byte keeps the length fixed and
// makes typing overwrite.
#include "QHexEdit.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

// The line edit holds the bytes as text, and the label is redrawn from it after each change.
// textEdited fires for the user's typing but not for setText, so setData does not emit
// dataChanged.
QHexEdit::QHexEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    m_hex = new QLineEdit(this);
    m_characters = new QLabel(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_hex->setFont(fixed);
    m_characters->setFont(fixed);
    m_characters->setTextFormat(Qt::PlainText);
    layout->addWidget(m_hex, 3);
    layout->addWidget(m_characters, 1);
    connect(m_hex, &QLineEdit::textEdited, this, [this] {
        ShowCharacters();
        emit dataChanged();
    });
}

void QHexEdit::setData(const QByteArray& data)
{
    m_size = data.size();
    QStringList pairs;
    for (const char byte : data)
        pairs << QString("%1").arg(static_cast<uint8_t>(byte), 2, 16, QChar('0')).toUpper();
    // The mask goes in before the text, which is fitted to it: two bytes give "HH HH;_", with _
    // marking a blank. No bytes clear the mask.
    m_hex->setInputMask(m_size ? QStringLiteral("HH ").repeated(m_size).trimmed() + ";_" : QString());
    m_hex->setText(pairs.join(' '));
    ShowCharacters();
}

QByteArray QHexEdit::data() const
{
    QByteArray bytes(m_size, '\0');
    const QString text = m_hex->displayText(); // keeps blanks in place
    // Each byte takes three columns, so byte 1 starts at column 3; "4_" reads as 0x40.
    for (int i = 0; i < m_size; ++i) {
        QString pair = text.mid(i * 3, 2).trimmed();
        pair.replace('_', '0');
        bytes[i] = static_cast<char>(pair.toUInt(nullptr, 16));
    }
    return bytes;
}

void QHexEdit::ShowCharacters()
{
    QString shown;
    // Bytes outside printable ASCII show as dots: 41 0A gives "A.".
    for (const char byte : data())
        shown += (byte >= 0x20 && byte < 0x7f) ? QChar(byte) : QChar('.');
    m_characters->setText(shown);
}
