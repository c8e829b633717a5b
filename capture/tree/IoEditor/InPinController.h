// Wires one input line's model to its row and refreshes the row's value on request.
#pragma once

#include "IoEditor/InPinModel.h"
#include "IoEditor/InPinView.h"

class CInPinController : public QObject {
    Q_OBJECT
public:
    CInPinController(GenApi::CNodeMapRef& nodeMap, const std::string& pinName, CInPinView* view,
                     QObject* parent = nullptr);

    CInPinView* GetView() const { return m_view; }

public slots:
    // Reads the line again; a failure is reported to the console and leaves the row as it was.
    void OnRefreshInputs();

signals:
    void RefreshInputsDone();

private:
    CInPinModel* m_model;
    CInPinView* m_view;
};
