// An input line's controller.
#include "IoEditor/InPinController.h"

#include "ReportError.h"

// Fills the row with the line's name and first value, then reads again on each refresh. A failure
// of the first read leaves the constructor, while later ones are only reported.
CInPinController::CInPinController(GenApi::CNodeMapRef& nodeMap, const std::string& pinName, CInPinView* view,
                                   QObject* parent)
    : QObject(parent), m_model(new CInPinModel(nodeMap, pinName, "Device Name", this)), m_view(view)
{
    m_view->SetText(m_model->GetPinName());
    m_view->SetValue(m_model->ReadValue());
}

void CInPinController::OnRefreshInputs()
{
    try {
        m_view->SetValue(m_model->ReadValue());
    } catch (...) {
        ReportQualifiedError(
            QualifyCurrentException("Failed reading input pin '" + m_model->GetPinName().toStdString() + "'",
                                    "Unknown Error.", m_model->GetSource()));
    }
    // Emitted after a failed read as well.
    emit RefreshInputsDone();
}
