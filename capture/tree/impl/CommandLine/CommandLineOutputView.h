// The register console's widget: the black text area, with the input line added below it.
#pragma once

#include "ui_CommandLineForm.h"

#include <QWidget>

class CCommandLineOutputView : public QWidget, public Ui_CommandLineForm {
    Q_OBJECT
public:
    CCommandLineOutputView();
    ~CCommandLineOutputView() override;

    // The text as plain text (never markup), a line feed, and the end scrolled into view.
    void AppendLine(const QString& text);
    void Clear();
    void SetOutputEnabled(bool enabled);
    // Adds the widget at the end of the layout, below the text area.
    void AddWidget(QWidget* widget);
};

// The console's black palette and white bold text, for the text area and the input line.
void ApplyConsoleLook(QWidget* widget);
