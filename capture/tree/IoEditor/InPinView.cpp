// An input line's row.
#include "IoEditor/InPinView.h"

#include <QHBoxLayout>

// Puts the name before the value in one horizontal row; both labels are children of the row and
// are deleted with it.
CInPinView::CInPinView(QWidget* parent) : QWidget(parent), m_value(new QLabel(this)), m_name(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_value, 0, Qt::AlignRight);
}

void CInPinView::SetText(QString text)
{
    m_name->setText(text);
}

void CInPinView::SetValue(bool value)
{
    m_value->setText(value ? "1" : "0");
}
