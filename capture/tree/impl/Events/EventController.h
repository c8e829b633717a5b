// One data stream's event table: the model over its event managers, the view and delegate, and the
// timer that refreshes the table four times a second when events arrived.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class CEventModel;
class CEventTableView;
class CEventModelDelegate;

class CEventController : public QObject {
    Q_OBJECT
public:
    CEventController();
    ~CEventController() override;

    QObject* GetModel() const;
    CEventModel* GetEventModel() const { return m_model; }
    // Created without a parent: the main window's stacked widget takes it over.
    QWidget* GetView() const;

private:
    CEventModel* m_model;
    // Watched: the widget that took the view over may delete it first.
    QPointer<CEventTableView> m_view;
    CEventModelDelegate* m_delegate;
    QTimer* m_timer;
};
