// Building the I/O editor.
#include "IoEditor/StrixonIoController.h"

#include "IoEditor/InPinController.h"
#include "IoEditor/IoKinds.h"
#include "IoEditor/OutPinController.h"
#include "IoEditor/StrixonIoViewInsOutsSameTab.h"

#include <memory>

using namespace IoKind;

// Builds the I/O editor in a fixed order: the model counts the device's lines of each kind, the
// view creates that many rows, and each row gets a controller that binds it to a line by name.
// Refresh requests from the view go straight to the input controllers and are also repeated as
// this object's own signal. An exception from a line ends the construction.
CStrixonIoController::CStrixonIoController(GenApi::CNodeMapRef nodeMap, QWidget* dialogParent,
                                           QObject* parent)
    : QObject(parent), m_model(new CStrixonIoModel(std::move(nodeMap), this))
{
    // Held until the editor is complete, so that a failing line leaves no dialog behind.
    auto view = std::make_unique<CStrixonIoViewInsOutsSameTab>(dialogParent);
    m_view = view.get();
    connect(m_view, &CStrixonIoView::RefreshInputs, this, &CStrixonIoController::RefreshInputs);

    // The rows have to exist before AddLines runs, since it creates one controller per row it
    // finds.
    m_view->AddTtlPins(int(m_model->GetPinCount("ZNX_IO_IN_PORT", kTtlIn)),
                       int(m_model->GetPinCount("ZNX_IO_OUT_PORT", kTtlOut)));
    m_view->AddOptoPins(int(m_model->GetPinCount("ZNX_IO_IN_PORT", kOptoIn)),
                        int(m_model->GetPinCount("ZNX_IO_OUT_PORT", kOptoOut)));
    m_view->AddRs422Pins(int(m_model->GetPinCount("ZNX_IO_IN_PORT", kRs422In)),
                         int(m_model->GetPinCount("ZNX_IO_OUT_PORT", kRs422Out)));

    AddLines(m_view->GetTtlOutPins(), kTtlOut);
    AddLines(m_view->GetTtlInPins(), kTtlIn);
    AddLines(m_view->GetOptoOutPins(), kOptoOut);
    AddLines(m_view->GetOptoInPins(), kOptoIn);
    AddLines(m_view->GetRs422OutPins(), kRs422Out);
    AddLines(m_view->GetRs422InPins(), kRs422In);

    // CC lines exist as outputs only, and their rows are added just when the device reports some.
    const unsigned ccOutputs = m_model->GetPinCount("ZNX_IO_OUT_PORT", kCcOut);
    if (ccOutputs > 0) {
        m_view->AddCcPins(int(ccOutputs));
        AddLines(m_view->GetCcOutPins(), kCcOut);
    }

    // Besides the numbered lines, each kind has one named with "X" in place of the number, such as
    // ZNX_IO_TTLOUT_CHX.
    AddLine(m_view->GetRelativeTtlOutPin(), std::string(kTtlOut) + "X");
    AddLine(m_view->GetRelativeTtlInPin(), std::string(kTtlIn) + "X");
    AddLine(m_view->GetRelativeOptoOutPin(), std::string(kOptoOut) + "X");
    AddLine(m_view->GetRelativeOptoInPin(), std::string(kOptoIn) + "X");
    AddLine(m_view->GetRelativeRs422OutPin(), std::string(kRs422Out) + "X");
    AddLine(m_view->GetRelativeRs422InPin(), std::string(kRs422In) + "X");
    if (ccOutputs > 0)
        AddLine(m_view->GetRelativeCcOutPin(), std::string(kCcOut) + "X");
    // Nothing can throw from here on, so the dialog is let go and now belongs to whoever opens it.
    view.release();
}

template <class Row> void CStrixonIoController::AddLines(std::vector<Row*>& rows, const char* prefix)
{
    // Line names count from 1: rows[0] with kTtlOut is bound to ZNX_IO_TTLOUT_CH1. The row type
    // picks the AddLine overload.
    for (size_t i = 0; i < rows.size(); ++i)
        AddLine(rows[i], prefix + std::to_string(i + 1));
}

void CStrixonIoController::AddLine(COutPinView* row, const std::string& name)
{
    // Not stored, because the parent given here owns it.
    new COutPinController(m_model->GetNodeMap(), name, row, this);
}

void CStrixonIoController::AddLine(CInPinView* row, const std::string& name)
{
    auto* line = new CInPinController(m_model->GetNodeMap(), name, row, this);
    // Only input rows are refreshed; an output row reads its method once, when its controller is
    // built.
    connect(m_view, &CStrixonIoView::RefreshInputs, line, &CInPinController::OnRefreshInputs);
}
