// The Feature Browser dock with its own toggle action.
#include "window/DockWidget.h"

#include <QAction>

// Keeps a checkable action and the dock's visibility in step both ways: triggering the action
// shows or hides the dock, and the dock's show and hide events set the check mark.
CDockWidget::CDockWidget(QWidget* parent) : QDockWidget(parent), m_toggleAction(new QAction(this))
{
    m_toggleAction->setCheckable(true);
    m_toggleAction->setMenuRole(QAction::NoRole);
    // setChecked does not emit triggered, so the updates from showEvent and hideEvent cannot loop
    // back into setVisible.
    connect(m_toggleAction, &QAction::triggered, this, [this](bool checked) { setVisible(checked); });
}

CDockWidget::~CDockWidget() = default;

void CDockWidget::showEvent(QShowEvent* event)
{
    m_toggleAction->setChecked(true);
    QDockWidget::showEvent(event);
}

void CDockWidget::hideEvent(QHideEvent* event)
{
    m_toggleAction->setChecked(false);
    QDockWidget::hideEvent(event);
}
