// One input line of the I/O editor: its name and its value ("1" or "0"), right-aligned.
#pragma once

#include <QLabel>
#include <QWidget>

class CInPinView : public QWidget {
    Q_OBJECT
public:
    explicit CInPinView(QWidget* parent = nullptr);

    QString GetText() const { return m_name->text(); }
    QString GetValueText() const { return m_value->text(); }

public slots:
    void SetText(QString text);
    void SetValue(bool value);

private:
    QLabel* m_value;
    QLabel* m_name;
};
