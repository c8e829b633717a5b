// Wires the board information model to its dialog and offers the copy action in a context menu.
#pragma once

#include "DeviceLocation.h"

#include <QAction>
#include <QObject>
#include <QPoint>

#include <list>

class CBoardInfoModel;
class CBoardInfoView;

class CBoardInfoController : public QObject {
    Q_OBJECT
public:
    CBoardInfoController(const std::list<DeviceLocation>& devices, CBoardInfoView* view,
                         QObject* parent = nullptr);

    CBoardInfoModel* GetModel() const { return m_model; }
    QAction* GetCopyAction() const { return m_copyAction; }

public slots:
    void OnCopyToClipboard();
    void OnCustomContextMenuRequested(const QPoint& position);

private:
    CBoardInfoModel* m_model;
    CBoardInfoView* m_view;
    QAction* m_copyAction;
};
