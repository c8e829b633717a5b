// Builds the about dialog once (the notice, the module table) and shows it on demand with the
// module table refilled.
#pragma once

#include <QObject>

#include <memory>

class CAboutDialogModel;
class CAboutDialogView;
class QWidget;

class CAboutDialogController : public QObject {
    Q_OBJECT
public:
    CAboutDialogController(QWidget* parentWidget, QObject* parent = nullptr);
    ~CAboutDialogController() override;

    CAboutDialogView* GetView() const { return m_view.get(); }
    CAboutDialogModel* GetModel() const { return m_model; }

    // Refills the module table, fits the table to its contents and runs the dialog modally.
    void ShowDialog();

private:
    // Owned until its parent widget destroys it; released then.
    std::unique_ptr<CAboutDialogView> m_view;
    CAboutDialogModel* m_model; // child of this controller
};
