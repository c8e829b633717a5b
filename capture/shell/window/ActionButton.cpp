// The action-mirroring push button and the text-file reader.
#include "window/ActionButton.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

CActionButton::CActionButton(QWidget* parent) : QPushButton(parent) {}

CActionButton::~CActionButton() = default;

void CActionButton::SetAction(QAction* action)
{
    if (m_action && m_action != action) {
        disconnect(m_action, SIGNAL(changed()), this, SLOT(updateButtonStatusFromAction()));
        disconnect(this, SIGNAL(clicked()), m_action, SLOT(trigger()));
    }
    m_action = action;
    updateButtonStatusFromAction();
    // By signature, as a second binding of the same action must not double the connections.
    connect(m_action, SIGNAL(changed()), this, SLOT(updateButtonStatusFromAction()), Qt::UniqueConnection);
    connect(this, SIGNAL(clicked()), m_action, SLOT(trigger()), Qt::UniqueConnection);
}

void CActionButton::SetShowText(bool showText)
{
    m_showText = showText;
}

void CActionButton::updateButtonStatusFromAction()
{
    if (!m_action)
        return;
    setText(m_showText ? m_action->text() : QString());
    setStatusTip(m_action->statusTip());
    setToolTip(m_action->toolTip());
    setIcon(m_action->icon());
    setEnabled(m_action->isEnabled());
    setCheckable(m_action->isCheckable());
    setChecked(m_action->isChecked());
}

QString ReadTextFile(const QString& path)
{
    // Only a regular file (or a resource): opening a pipe would wait for a writer, and a device
    // may never end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text;
    QTextStream stream(&file);
    while (!stream.atEnd())
        text += stream.readLine();
    return text;
}
