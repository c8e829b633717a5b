// The editor dialog.
#include "editors/EditorDialog.h"

#include <QVBoxLayout>

// Wraps an editor widget in a titled dialog; the layout reparents it, so both are destroyed
// together.
CEditorDialog::CEditorDialog(QWidget* inner, QWidget* parent, const QString& title)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_inner(inner)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(inner);
}
