// One output line of the I/O editor: its name and a combo box of the methods that can drive it.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QWidget>

class COutPinModel;

class COutPinView : public QWidget {
    Q_OBJECT
public:
    explicit COutPinView(QWidget* parent = nullptr);

    // Name label and tool tip from the model; the model becomes the combo box's model.
    void SetModel(COutPinModel* model);
    void SetCurrentText(const QString& text);
    QComboBox* GetComboBox() const { return m_methods; }
    QLabel* GetNameLabel() const { return m_name; }

signals:
    void Activated(int index);

private:
    QComboBox* m_methods;
    QLabel* m_name;
};
