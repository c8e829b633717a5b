// The event table's controller.
#include "impl/Events/EventController.h"

#include "impl/Events/EventModel.h"
#include "impl/Events/EventModelDelegate.h"
#include "impl/Events/EventTableView.h"

// Builds one event table and wires it up. The view's menu signals go to the model, and a 250 ms
// timer calls the model's Refresh, which passes on whatever arrived since the last tick. Model and
// timer are children of the controller, while the delegate is a child of the view and goes with
// it.
CEventController::CEventController()
    : m_model(new CEventModel(this)), m_view(new CEventTableView(nullptr)),
      m_delegate(new CEventModelDelegate(m_view)), m_timer(new QTimer(this))
{
    // Set before the model, because the view's setModel sizes columns and rows at once and asks
    // the delegate for their sizes.
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_model);
    connect(m_view, &CEventTableView::ToggleTimestampFormat, m_model,
            [this](bool relative) { m_model->SetTimestampRelative(relative); });
    connect(m_view, &CEventTableView::ResetAll, m_model, [this](bool) { m_model->ResetAll(); });
    connect(m_view, &CEventTableView::SetEnableAll, m_model,
            [this](bool enable) { m_model->SetEnableAll(enable); });
    connect(m_timer, &QTimer::timeout, m_model, [this] { m_model->Refresh(); });
    m_timer->start(250);
}

// The view outlives the model only when something took it over; it then shows an empty model.
CEventController::~CEventController()
{
    if (m_view && !m_view->parent())
        delete m_view;
}

QObject* CEventController::GetModel() const
{
    return m_model;
}

QWidget* CEventController::GetView() const
{
    return m_view.data();
}
