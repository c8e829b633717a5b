// An output line's controller.
#include "IoEditor/OutPinController.h"

#include <QSignalBlocker>

COutPinController::COutPinController(GenApi::CNodeMapRef& nodeMap, const std::string& pinName,
                                     COutPinView* view, QObject* parent)
    : QObject(parent), m_model(new COutPinModel(nodeMap, pinName, "Device Name", this)), m_view(view)
{
    {
        // Showing the model and the line's current method is no choice of the operator's: the
        // combo box's index changes here must not write to the device. The producer's methods have
        // no display names, so the current one is found by its symbolic name.
        QSignalBlocker blocker(m_view->GetComboBox());
        m_view->SetModel(m_model);
        m_view->GetComboBox()->setCurrentIndex(m_model->IndexOfMethod(m_model->GetCurrentMethod()));
    }
    connect(m_view, &COutPinView::Activated, m_model, &COutPinModel::OnItemActivated);
}
