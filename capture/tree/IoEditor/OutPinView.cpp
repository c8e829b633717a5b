// An output line's row.
#include "IoEditor/OutPinView.h"

#include "IoEditor/OutPinModel.h"

#include <QHBoxLayout>

// Shows the line's name beside its method list and passes index changes on as Activated.
COutPinView::COutPinView(QWidget* parent)
    : QWidget(parent), m_methods(new QComboBox(this)), m_name(new QLabel(this))
{
    // Fires for changes made by code too, so filling the row without writing to the device needs
    // the combo box's signals blocked.
    connect(m_methods, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &COutPinView::Activated);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_methods);
}

void COutPinView::SetModel(COutPinModel* model)
{
    m_name->setText(model->GetPinName());
    m_name->setToolTip(model->GetMethodToolTip());
    m_methods->setModel(model);
}

void COutPinView::SetCurrentText(const QString& text)
{
    m_methods->setCurrentText(text);
}
