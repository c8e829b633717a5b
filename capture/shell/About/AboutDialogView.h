// The about dialog: the splash picture with the notice over it, the table of loaded modules and
// an Ok button. Its size is fixed and it has no context-help button.
#pragma once

#include <QDialog>

#include <memory>

class QTableView;
class QTextBrowser;
namespace Ui {
class AboutDialog;
}

class CAboutDialogView : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialogView(QWidget* parent = nullptr);
    ~CAboutDialogView() override;

    QTableView* GetTableView() const;
    QTextBrowser* GetDescriptionText() const;

private:
    std::unique_ptr<Ui::AboutDialog> m_ui;
};
