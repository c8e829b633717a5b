// The separate-tabs layout.
#include "IoEditor/StrixonIoViewInsTabOutsTab.h"

#include "IoEditor/IoKinds.h"

// Sorts the lines by direction: each add operation puts its output group on one tab and its input
// group on another, and records both in m_groups for the inherited getters. The relative getters
// read the third tab's groups through m_relative.
CStrixonIoViewInsTabOutsTab::CStrixonIoViewInsTabOutsTab(QWidget* parent)
    : CStrixonIoView(parent), m_outputsPage(new QWidget), m_inputsPage(new QWidget),
      m_relativePage(new CStrixonIoViewRelativeVertical)
{
    // Each layout installs itself on its page, which then owns it; the add operations need it
    // there, as they reach it through layout().
    new QVBoxLayout(m_outputsPage);
    new QVBoxLayout(m_inputsPage);
    GetTabWidget()->addTab(m_outputsPage, "Outputs");
    GetTabWidget()->addTab(m_inputsPage, "Inputs");
    GetTabWidget()->addTab(m_relativePage, "Relative Inputs and Outputs");
    m_relative = &m_relativePage->Groups();
}

// Groups stack in the order of the add calls.
void CStrixonIoViewInsTabOutsTab::AddKind(COutPinGroup*& outputs, CInPinGroup*& inputs, const QString& kind,
                                          int inputCount, int outputCount)
{
    outputs = new COutPinGroup(outputCount, kind, m_outputsPage);
    m_outputsPage->layout()->addWidget(outputs);
    inputs = new CInPinGroup(inputCount, kind, m_inputsPage);
    m_inputsPage->layout()->addWidget(inputs);
}

void CStrixonIoViewInsTabOutsTab::AddTtlPins(int inputs, int outputs)
{
    AddKind(m_groups.ttlOut, m_groups.ttlIn, IoKind::Ttl(), inputs, outputs);
}

void CStrixonIoViewInsTabOutsTab::AddOptoPins(int inputs, int outputs)
{
    AddKind(m_groups.optoOut, m_groups.optoIn, IoKind::Opto(), inputs, outputs);
}

void CStrixonIoViewInsTabOutsTab::AddRs422Pins(int inputs, int outputs)
{
    AddKind(m_groups.rs422Out, m_groups.rs422In, IoKind::Rs422(), inputs, outputs);
}

// The relative page has no such group, so GetRelativeCcOutPin returns null in this layout.
void CStrixonIoViewInsTabOutsTab::AddCcPins(int outputs)
{
    m_groups.ccOut = new COutPinGroup(outputs, IoKind::Cc(), m_outputsPage);
    m_outputsPage->layout()->addWidget(m_groups.ccOut);
}
