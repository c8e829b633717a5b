// The Feature Browser dock: a dock whose View-menu action mirrors its visibility and keeps its own
// text when the dock's title changes.
#pragma once

#include <QDockWidget>

class QAction;

class CDockWidget : public QDockWidget {
    Q_OBJECT
public:
    explicit CDockWidget(QWidget* parent = nullptr);
    ~CDockWidget() override;

    // Checkable; checking shows the dock, unchecking hides it.
    QAction* GetToggleAction() const { return m_toggleAction; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QAction* m_toggleAction; // child of the dock
};
