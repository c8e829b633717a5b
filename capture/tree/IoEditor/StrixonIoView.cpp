// The I/O editor's dialog frame and the base layout.
#include "IoEditor/StrixonIoView.h"

#include "IoEditor/IoKinds.h"

#include "VHLExceptions.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// Frames the editor as a dialog of tabs with a refresh button and, in the base layout, gives each
// kind of line its own tab. An add operation builds the page and stores its groups in m_groups.
// The row getters read m_groups alone, so they also serve derived layouts that fill it
// differently. The add operation of a kind must run before its getter, which throws a
// RuntimeException otherwise.
template <class Row> std::vector<Row*>& RowsOf(CStrixonIoGroup<Row>* group, const char* function)
{
    if (!group)
        throw Varnholt::RuntimeException("The I/O lines of this kind were not added.", function, __FILE__,
                                         __LINE__, "RuntimeException");
    return group->GetRows();
}
// The template's body is in this source file, so other sources can link only against the row types
// instantiated here.
template std::vector<COutPinView*>& RowsOf(CStrixonIoGroup<COutPinView>*, const char*);
template std::vector<CInPinView*>& RowsOf(CStrixonIoGroup<CInPinView>*, const char*);

CStrixonIoView::CStrixonIoView(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags()), m_tabs(new QTabWidget(this))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    auto* row = new QHBoxLayout;
    row->addItem(new QSpacerItem(350, 2, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* refresh = new QPushButton("Refresh Inputs", this);
    row->addWidget(refresh, 2);
    layout->addLayout(row);
    // Signal to signal: the click goes out as RefreshInputs, and whoever is connected does the
    // reading.
    connect(refresh, &QPushButton::clicked, this, &CStrixonIoView::RefreshInputs);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CStrixonIoView::closeEvent(QCloseEvent* event)
{
    // Once per dialog: the opener deletes the editor on it.
    if (!m_closed) {
        // Set before the signal goes out, so a slot that closes the dialog again causes no second
        // Closed.
        m_closed = true;
        emit Closed();
    }
    // The base handler is not called: QDialog's would call reject(), which here leads back to
    // close().
    event->accept();
}

void CStrixonIoView::reject()
{
    // Goes through closeEvent, because Closed is emitted there and the opener depends on it.
    close();
}

// Stores the new page through the reference in the caller's member. Each call makes another page
// and tab, so call it once per kind.
CStrixonIoWidget* CStrixonIoView::AddPage(CStrixonIoWidget*& page, const QString& kind, int inputs,
                                          int outputs, bool withInputs)
{
    page = new CStrixonIoWidget(inputs, outputs, withInputs, m_tabs);
    m_tabs->addTab(page, kind + " I/Os");
    return page;
}

void CStrixonIoView::AddTtlPins(int inputs, int outputs)
{
    AddPage(m_ttlPage, IoKind::Ttl(), inputs, outputs, true);
    m_groups.ttlOut = m_ttlPage->GetOutputs();
    m_groups.ttlIn = m_ttlPage->GetInputs();
}

void CStrixonIoView::AddOptoPins(int inputs, int outputs)
{
    AddPage(m_optoPage, IoKind::Opto(), inputs, outputs, true);
    m_groups.optoOut = m_optoPage->GetOutputs();
    m_groups.optoIn = m_optoPage->GetInputs();
}

void CStrixonIoView::AddRs422Pins(int inputs, int outputs)
{
    AddPage(m_rs422Page, IoKind::Rs422(), inputs, outputs, true);
    m_groups.rs422Out = m_rs422Page->GetOutputs();
    m_groups.rs422In = m_rs422Page->GetInputs();
}

void CStrixonIoView::AddCcPins(int outputs)
{
    // The input count of 0 is unused here: with withInputs false the page makes no input group.
    AddPage(m_ccPage, IoKind::Cc(), 0, outputs, false);
    m_groups.ccOut = m_ccPage->GetOutputs();
}

std::vector<COutPinView*>& CStrixonIoView::GetTtlOutPins()
{
    return RowsOf(m_groups.ttlOut, "CStrixonIoView::GetTtlOutPins");
}
std::vector<CInPinView*>& CStrixonIoView::GetTtlInPins()
{
    return RowsOf(m_groups.ttlIn, "CStrixonIoView::GetTtlInPins");
}
std::vector<COutPinView*>& CStrixonIoView::GetOptoOutPins()
{
    return RowsOf(m_groups.optoOut, "CStrixonIoView::GetOptoOutPins");
}
std::vector<CInPinView*>& CStrixonIoView::GetOptoInPins()
{
    return RowsOf(m_groups.optoIn, "CStrixonIoView::GetOptoInPins");
}
std::vector<COutPinView*>& CStrixonIoView::GetRs422OutPins()
{
    return RowsOf(m_groups.rs422Out, "CStrixonIoView::GetRs422OutPins");
}
std::vector<CInPinView*>& CStrixonIoView::GetRs422InPins()
{
    return RowsOf(m_groups.rs422In, "CStrixonIoView::GetRs422InPins");
}
std::vector<COutPinView*>& CStrixonIoView::GetCcOutPins()
{
    return RowsOf(m_groups.ccOut, "CStrixonIoView::GetCcOutPins");
}
