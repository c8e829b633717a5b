// Wires one output line's model to its row: the row shows the line's current method, and only the
// operator's choices write.
#pragma once

#include "IoEditor/OutPinModel.h"
#include "IoEditor/OutPinView.h"

class COutPinController : public QObject {
    Q_OBJECT
public:
    COutPinController(GenApi::CNodeMapRef& nodeMap, const std::string& pinName, COutPinView* view,
                      QObject* parent = nullptr);

    COutPinView* GetView() const { return m_view; }
    COutPinModel* GetModel() const { return m_model; }

private:
    COutPinModel* m_model;
    COutPinView* m_view;
};
