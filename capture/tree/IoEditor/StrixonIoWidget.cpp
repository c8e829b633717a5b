// A kind's page of the base layout.
#include "IoEditor/StrixonIoWidget.h"

// Stacks a kind's outputs above its inputs; with withInputs false, the inputs count is ignored and
// GetInputs returns null.
CStrixonIoWidget::CStrixonIoWidget(int inputs, int outputs, bool withInputs, QWidget* parent)
    : QWidget(parent), m_outputs(new COutPinGroup(outputs, "Outputs", this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_outputs);
    if (withInputs) {
        m_inputs = new CInPinGroup(inputs, "Inputs", this);
        layout->addWidget(m_inputs);
    }
}
