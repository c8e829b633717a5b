// A hexadecimal editor for a fixed-length block of bytes: a hex column edited in overwrite mode
// beside a read-only character column. Editing never changes the block's length.
#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class QLineEdit;

class QHexEdit : public QWidget {
    Q_OBJECT

public:
    explicit QHexEdit(QWidget* parent = nullptr);

    void setData(const QByteArray& data);
    // The edited bytes, as many as setData gave; a digit left blank counts as 0.
    QByteArray data() const;

signals:
    void dataChanged();

private:
    void ShowCharacters();

    int m_size = 0;
    QLineEdit* m_hex = nullptr;
    QLabel* m_characters = nullptr;
};
