// The register console's input line: Enter runs the line, Up and Down walk the command history.
#pragma once

#include <QLineEdit>

class CCommandLineController;

class CCommandLineView : public QLineEdit {
    Q_OBJECT
public:
    CCommandLineView(CCommandLineController* controller, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CCommandLineController* m_controller; // not owned
};
