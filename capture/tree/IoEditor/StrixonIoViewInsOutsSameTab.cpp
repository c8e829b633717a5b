// The editor's same-tab layout.
#include "IoEditor/StrixonIoViewInsOutsSameTab.h"

#include "IoEditor/IoKinds.h"

// Replaces the tab per kind with two fixed tabs, one for absolute and one for relative lines. The
// add operations create their groups on the absolute page and record them in m_groups, so the
// inherited getters work unchanged. Pointing m_relative at the second page's groups does the same
// for the relative getters.
CStrixonIoViewInsOutsSameTab::CStrixonIoViewInsOutsSameTab(QWidget* parent)
    : CStrixonIoView(parent), m_absolutePage(new QWidget), m_absoluteGrid(new QGridLayout(m_absolutePage)),
      m_relativePage(new CStrixonIoViewRelativeGrid)
{
    GetTabWidget()->addTab(m_absolutePage, "Absolute Inputs and Outputs");
    GetTabWidget()->addTab(m_relativePage, "Relative Inputs and Outputs");
    m_relative = &m_relativePage->Groups();
}

// The grid row belongs to the kind, not to the order of calls: opto lines land in row 1 even when
// added first.
void CStrixonIoViewInsOutsSameTab::AddKind(COutPinGroup*& outputs, CInPinGroup*& inputs, const QString& kind,
                                           int row, int inputCount, int outputCount)
{
    outputs = new COutPinGroup(outputCount, kind + " Outputs", m_absolutePage);
    inputs = new CInPinGroup(inputCount, kind + " Inputs", m_absolutePage);
    m_absoluteGrid->addWidget(outputs, row, 0);
    m_absoluteGrid->addWidget(inputs, row, 1);
}

void CStrixonIoViewInsOutsSameTab::AddTtlPins(int inputs, int outputs)
{
    AddKind(m_groups.ttlOut, m_groups.ttlIn, IoKind::Ttl(), 0, inputs, outputs);
}

void CStrixonIoViewInsOutsSameTab::AddOptoPins(int inputs, int outputs)
{
    AddKind(m_groups.optoOut, m_groups.optoIn, IoKind::Opto(), 1, inputs, outputs);
}

void CStrixonIoViewInsOutsSameTab::AddRs422Pins(int inputs, int outputs)
{
    AddKind(m_groups.rs422Out, m_groups.rs422In, IoKind::Rs422(), 2, inputs, outputs);
}

void CStrixonIoViewInsOutsSameTab::AddCcPins(int outputs)
{
    m_groups.ccOut = new COutPinGroup(outputs, IoKind::Cc() + " Outputs", m_absolutePage);
    m_absoluteGrid->addWidget(m_groups.ccOut, 3, 0);
    // The relative page already has this group, hidden until now.
    m_relativePage->PlaceCcGroup();
}
